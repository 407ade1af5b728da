#pragma once
// The engine's own system services. It links nothing of the other programs, so it keeps its own
// fatal-error path.
#include <string>
#include <string_view>

namespace korvane {

// A broken internal invariant: print the (Turkish) text on standard error and end the process at
// once, in whichever thread, without unwinding.
[[noreturn]] void fatal(std::string_view text);

// A failed system call as "{call}: {system text} (os error {code})".
std::string system_error_text(std::string_view call, int error);

}  // namespace korvane
