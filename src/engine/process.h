#pragma once
// One running engine child: its standard input, and its output as time-stamped lines.
#include <chrono>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/error.h"
#include "engine/line_queue.h"
#include "sys/process.h"

namespace engine {

using Duration = std::chrono::milliseconds;

// What to start. The child inherits this program's environment unchanged.
struct EngineCommand {
  std::string path;  // a bare file name is looked up on PATH
  std::vector<std::string> args;
  std::optional<std::string> dir;  // absent: this program's working folder
};

// Longer lines are cut there; the rest of such a line, up to its line feed, is dropped.
inline constexpr size_t MAX_LINE_BYTES = size_t{1} << 20;

struct EngineProcess {
  // Fed by the process's reader thread; closed after the last line once the output ends.
  LineReceiver lines;
  // The bytes of the commands being written, kept so that their memory is reused.
  std::string output;
  // Declared last so that it goes first: dropping kills the child before the lines go.
  sys::ChildProcess child;
};

std::expected<EngineProcess, EngineError> spawn_engine_process(const EngineCommand& command);

// Writes the text and a line feed. A text holding CR or LF is refused unwritten: it would
// smuggle further commands into the engine.
std::expected<void, EngineError> send_line(EngineProcess& process, std::string_view text);

// Writes each text with its line feed, all in one write; nothing is written when any text holds
// CR or LF.
std::expected<void, EngineError> send_lines(EngineProcess& process, std::initializer_list<std::string_view> texts);

// True when the child is gone before the timeout passes (a failed query counts as gone).
bool wait_for_exit(EngineProcess& process, Duration timeout);

// Closes standard input, kills the child's process group and waits until the child is gone.
void kill_engine(EngineProcess& process);

bool child_running(EngineProcess& process);

std::expected<void, std::string> set_process_affinity(EngineProcess& process, std::span<const uint64_t> processors);

}  // namespace engine
