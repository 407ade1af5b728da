#pragma once
// Broken internal invariants: print the text and end the process at once, without unwinding.
#include <string_view>

namespace sys {

[[noreturn]] void fatal(std::string_view text);

// Called by fatal after the text went to standard error, before the process ends (for example to
// show it in an error box). One per process; set it before anything can fail.
using FatalHook = void (*)(std::string_view text);
void set_fatal_hook(FatalHook hook);

}  // namespace sys
