// install.json: an accepted record holds only safe names and reads back the same from its own text.
#include <cstdint>
#include <string_view>

#include "setup/record.h"
#include "update/version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto record = setup::parse_install_record(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!record) return 0;
  for (const auto& name : record->files)
    if (!update::is_safe_file_name(name)) __builtin_trap();
  auto again = setup::parse_install_record(setup::install_record_text(*record));
  if (!again || again->version != record->version || again->files != record->files) __builtin_trap();
  return 0;
}
