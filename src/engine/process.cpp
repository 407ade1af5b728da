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
  return {};
}

namespace {

// Sends the line when it holds more than white space; false once the receiver is gone.
bool deliver(const sys::Sender<EngineLine>& sender, std::string_view bytes) {
  Instant time = std::chrono::steady_clock::now();
  // Valid text, the usual case, is trimmed in place: one allocation per line.
  std::string text;
  if (sys::is_valid_utf8(bytes)) {
    text = sys::trim(bytes);
  } else {
    std::string decoded = sys::decode_utf8_lossy(bytes);
    text = sys::trim(decoded);
  }
  if (text.empty()) return true;
  return sender.send(EngineLine{std::move(text), time});
}

// The body of an engine's reader thread: lines are cut at LF alone; a read error ends the
// stream like its end, dropping an unfinished line; a last line without LF is delivered.
void read_engine_output(sys::Fd output, sys::Sender<EngineLine> sender) {
  constexpr size_t BUFFER_SIZE = 8192;
  std::string buffer(BUFFER_SIZE, '\0');
  std::string line;
  for (;;) {
    auto n = sys::read_some(output.get(), buffer.data(), BUFFER_SIZE);
    if (!n) return;
    if (*n == 0) break;
    std::string_view chunk(buffer.data(), *n);
    for (;;) {
      size_t lf = chunk.find('\n');
      if (lf == std::string_view::npos) {
        line.append(chunk);
        break;
      }
      line.append(chunk.substr(0, lf));
      chunk.remove_prefix(lf + 1);
      if (!deliver(sender, line)) return;
      line.clear();
    }
  }
  if (!line.empty()) deliver(sender, line);
}

}  // namespace

std::expected<EngineProcess, EngineError> spawn_engine_process(const EngineCommand& command) {
  auto child = sys::ChildProcess::spawn(command.path, command.args, command.dir);
  if (!child) return std::unexpected(EngineError::start(fmt::format("{}: {}", command.path, child.error())));
  auto channel = sys::make_channel<EngineLine>();
  std::thread(read_engine_output, child->take_stdout(), std::move(channel.sender)).detach();
  return EngineProcess{std::move(channel.receiver), std::move(*child)};
}

std::expected<void, EngineError> send_line(EngineProcess& process, std::string_view text) {
  if (!process.child.stdin_pipe().valid()) return std::unexpected(EngineError::exited());
  if (text.find_first_of("\r\n") != std::string_view::npos)
    return std::unexpected(EngineError::write("the command holds a line break"));
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text);
  line.push_back('\n');
  auto written = sys::write_all(process.child.stdin_pipe().get(), line);
  if (!written) return std::unexpected(EngineError::write(written.error()));
  return {};
}

bool wait_for_exit(EngineProcess& process, Duration timeout) {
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
  constexpr uint64_t LIMIT = 64;
  uint64_t mask = 0;
  for (uint64_t cpu : processors) {
    if (cpu >= LIMIT)
      return std::unexpected(fmt::format("cpu {} cannot be used: only the first {} are supported", cpu, LIMIT));
    mask |= uint64_t{1} << cpu;
  }
  if (mask == 0) return std::unexpected(std::string("could not set cpu affinity: no processor was given"));
  auto set = sys::set_process_cpu_mask(process.child.pid(), mask);
  if (!set) return std::unexpected(fmt::format("could not set cpu affinity: {}", set.error()));
  return {};
}

}  // namespace engine
