// JSON text: an accepted document is written in the fixed layout, and that text reads back and
// writes to the same bytes.
#include <cstdint>
#include <string_view>

#include "json/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto value = json::parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!value) return 0;
  std::string first;
  json::write_value(*value, first, 0);
  auto again = json::parse_json(first);
  if (!again) __builtin_trap();
  std::string second;
  json::write_value(*again, second, 0);
  if (first != second) __builtin_trap();
  return 0;
}
