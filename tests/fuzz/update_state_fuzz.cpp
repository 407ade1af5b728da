// update.json: an accepted state keeps only safe names, never calls the program or the installer's
// files added, and its written text reads back the same.
#include <cstdint>
#include <string_view>

#include "update/apply.h"
#include "update/state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto state = update::parse_update_state(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!state) return 0;
  for (const auto* names : {&state->files, &state->added})
    for (const std::string& name : *names)
      if (!update::is_safe_file_name(name)) __builtin_trap();
  for (const std::string& name : state->added)
    if (update::is_never_added(name)) __builtin_trap();
  const std::string text = update::update_state_text(*state);
  if (update::parse_update_state(text) != state || update::update_state_text(*update::parse_update_state(text)) != text)
    __builtin_trap();
  return 0;
}
