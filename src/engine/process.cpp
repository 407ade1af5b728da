/*
 * Starts an engine child and turns its standard output into trimmed, time-stamped lines on a
 * detached reader thread, which feeds a line channel whose receiver the EngineProcess holds.
 * Commands go the other way: send_lines joins the texts into the process's reused buffer and makes
 * one write to standard input. The remaining functions poll the child's status, kill it, pin it to
 * processors, and turn an EngineError into readable text.
 */
#include "engine/process.h"

#include <cerrno>
#include <thread>

#include <fmt/format.h>

#include "sys/text.h"

namespace engine {

std::string error_text(const EngineError& error) {
  switch (error.kind) {
    case EngineError::Start: return fmt::format("could not start the engine: {}", error.detail);
    case EngineError::Write: return fmt::format("could not write to the engine: {}", error.detail);
    case EngineError::Timeout: return fmt::format("the engine did not send '{}' in time", error.detail);
    case EngineError::Exited: return "the engine exited unexpectedly";
    case EngineError::Resigned: return "the engine resigned";
  }
  // Reached only for a kind outside the enumeration.
  return {};
}

namespace {

// Adds the line to the batch when it holds more than white space.
void collect(std::vector<EngineLine>& batch, std::string_view bytes, Instant time) {
  std::string_view text;
  std::string decoded;
  // Valid UTF-8 is trimmed in place without a copy. Otherwise a lossily decoded copy is trimmed,
  // and the view points into that copy.
  if (sys::is_valid_utf8(bytes)) {
    text = sys::trim(bytes);
  } else {
    decoded = sys::decode_utf8_lossy(bytes);
    text = sys::trim(decoded);
  }
  if (!text.empty()) batch.push_back(EngineLine{std::string(text), time});
}

// Appends as much of the piece as a line may hold.
void append_capped(std::string& line, std::string_view piece) {
  // Example: with the line MAX_LINE_BYTES - 10 bytes long, only the first 10 bytes of a 30-byte
  // piece are kept. Once the line is full, the rest up to its LF is dropped.
  if (line.size() < MAX_LINE_BYTES) line.append(piece.substr(0, MAX_LINE_BYTES - line.size()));
}

// The body of an engine's reader thread: lines are cut at LF alone; a read error ends the
// stream like its end, dropping an unfinished line; a last line without LF is delivered. The
// lines of one read go over together, with one wake-up of the waiting thread.
void read_engine_output(sys::Fd output, LineSender sender) {
  constexpr size_t BUFFER_SIZE = 8192;
  // Reused for every read. `line` keeps the unfinished tail of a line across reads.
  std::string buffer(BUFFER_SIZE, '\0');
  std::string line;
  std::vector<EngineLine> batch;
  for (;;) {
    auto n = sys::read_some(output.get(), buffer.data(), BUFFER_SIZE);
    // A read error returns here, dropping any unfinished line. The batch is always empty at this
    // point because send_all clears it, and the sender's destructor then reports the end of
    // output.
    if (!n) return;
    if (*n == 0) break;
    // One stamp for every line cut from this read.
    const Instant time = std::chrono::steady_clock::now();
    std::string_view chunk(buffer.data(), *n);
    for (;;) {
      size_t lf = chunk.find('\n');
      if (lf == std::string_view::npos) {
        append_capped(line, chunk);
        break;
      }
      // A line that lies wholly inside this read is taken straight from the buffer. Otherwise the
      // pieces held from earlier reads are joined with this one first.
      if (line.empty()) {
        collect(batch, chunk.substr(0, lf), time);
      } else {
        append_capped(line, chunk.substr(0, lf));
        collect(batch, line, time);
        line.clear();
      }
      chunk.remove_prefix(lf + 1);
    }
    // False once the receiver is gone. The thread then stops reading, and its descriptor and
    // sender go with it.
    if (!sender.send_all(batch)) return;
  }
  // A final line without LF is still delivered, stamped at the end of the stream.
  if (!line.empty()) collect(batch, line, std::chrono::steady_clock::now());
  sender.send_all(batch);
}

}  // namespace

std::expected<EngineProcess, EngineError> spawn_engine_process(const EngineCommand& command) {
  auto child = sys::ChildProcess::spawn(command.path, command.args, command.dir);
  if (!child) return std::unexpected(EngineError::start(fmt::format("{}: {}", command.path, child.error())));
  auto channel = make_line_channel();
  // The thread owns the stdout descriptor and the sender. It is detached, so it lives until the
  // output ends, a read fails or the receiver is dropped.
  std::thread(read_engine_output, child->take_stdout(), std::move(channel.sender)).detach();
  return EngineProcess{std::move(channel.receiver), {}, std::move(*child)};
}

std::expected<void, EngineError> send_line(EngineProcess& process, std::string_view text) {
  return send_lines(process, {text});
}

std::expected<void, EngineError> send_lines(EngineProcess& process, std::initializer_list<std::string_view> texts) {
  // A closed standard input is reported as the engine having exited.
  if (!process.child.stdin_pipe().valid()) return std::unexpected(EngineError::exited());
  for (std::string_view text : texts)
    if (text.find('\n') != std::string_view::npos || text.find('\r') != std::string_view::npos)
      return std::unexpected(EngineError::write("the command holds a line break"));
  // Every text goes into one buffer, so the whole group leaves in a single write. Example:
  // {"position startpos", "go"} becomes "position startpos\ngo\n".
  std::string& bytes = process.output;
  bytes.clear();
  for (std::string_view text : texts) {
    bytes += text;
    bytes += '\n';
  }
  auto written = sys::write_all(process.child.stdin_pipe().get(), bytes);
  if (!written) return std::unexpected(EngineError::write(written.error()));
  return {};
}

bool wait_for_exit(EngineProcess& process, Duration timeout) {
  // Polls every 2 ms. Any status other than Running ends the wait as gone.
  Instant deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (process.child.status().kind != sys::ChildStatus::Running) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void kill_engine(EngineProcess& process) { process.child.kill(); }

bool child_running(EngineProcess& process) { return process.child.status().kind == sys::ChildStatus::Running; }

std::expected<void, std::string> set_process_affinity(EngineProcess& process, std::span<const uint64_t> processors) {
  // Each processor is one bit of a 64-bit mask. Example: processors {0, 2} give mask 5, and
  // processor 64 is refused.
  constexpr uint64_t LIMIT = 64;
  uint64_t mask = 0;
  for (uint64_t cpu : processors) {
    if (cpu >= LIMIT)
      return std::unexpected(fmt::format("cpu {} cannot be used: only the first {} are supported", cpu, LIMIT));
    mask |= uint64_t{1} << cpu;
  }
  // An empty span, or one that sets no bit, is refused before the system is asked.
  if (mask == 0) return std::unexpected(std::string("could not set cpu affinity: no processor was given"));
  auto set = sys::set_process_cpu_mask(process.child.pid(), mask);
  if (!set) return std::unexpected(fmt::format("could not set cpu affinity: {}", set.error()));
  return {};
}

}  // namespace engine
