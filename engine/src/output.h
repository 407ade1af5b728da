#pragma once
// The engine's one writer of standard output: every line is written whole under one lock and
// reaches the pipe at once (a controller waiting for "bestmove" must never wait on a buffer).
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace korvane {

// Writes `line` followed by "\n"; the error is the failed call's text. SIGPIPE is ignored from the
// first line on, so a vanished controller gives an error rather than killing the engine.
std::expected<void, std::string> write_line(std::string_view line);

// Where lines go instead of standard output (tests); an empty function restores standard output.
// The sink is called under the same lock, one whole line (without "\n") at a time.
using LineSink = std::function<void(std::string_view)>;
void set_line_sink(LineSink sink);

}  // namespace korvane
