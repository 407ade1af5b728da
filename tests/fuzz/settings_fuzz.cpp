// settings.json: any bytes read without a fault, and whatever a read keeps writes a document
// that reads back to the same settings and the same bytes.
#include <cstdint>
#include <string_view>

#include "gui/settings/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto read = settings::read_settings(text, 8);
  if (read.malformed) return 0;
  const std::string first = settings::settings_text(read.settings);
  const auto again = settings::read_settings(first, 8);
  if (again.malformed) __builtin_trap();
  if (settings::settings_text(again.settings) != first) __builtin_trap();
  if (again.settings.engines != read.settings.engines) __builtin_trap();
  return 0;
}
