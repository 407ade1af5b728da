#pragma once
// Broken internal invariants, and failures nothing caught (an exception, an allocation that
// failed): print what, and end the process at once with exit code 1, without unwinding.
#include <string_view>

namespace sys {

// Writes the text as one line to standard error (led by "{program}: " once the handlers are
// installed: "velmora: out of memory"), calls the hook with that line, and ends the process with
// exit code 1.
[[noreturn]] void fatal(std::string_view text);

// Called by fatal after the text went to standard error, before the process ends (for example to
// show it in an error box). One per process; set it before anything can fail.
using FatalHook = void (*)(std::string_view text);
void set_fatal_hook(FatalHook hook);

// Sends the failures that would otherwise end the process without a word through fatal: an
// exception that nothing catches, in any thread (std::bad_alloc reads "out of memory"), and any
// other call of std::terminate. Call it first in main; the name must live as long as the process.
void install_fatal_handlers(const char* program);

}  // namespace sys
