#pragma once
// Broken internal invariants: print the text and end the process at once, without unwinding.
#include <string_view>

namespace sys {

[[noreturn]] void fatal(std::string_view text);

}  // namespace sys
