#pragma once
// Broken internal invariants: print where and what, and end the process at once, without
// unwinding.
#include <source_location>
#include <string_view>

namespace sys {

// Writes "{file}:{line}:{column}" and the text on two lines to standard error, calls the hook with
// the same two lines, and ends the process.
[[noreturn]] void fatal(std::string_view text, std::source_location where = std::source_location::current());

// Called by fatal after the text went to standard error, before the process ends (for example to
// show it in an error box). One per process; set it before anything can fail.
using FatalHook = void (*)(std::string_view text);
void set_fatal_hook(FatalHook hook);

}  // namespace sys
