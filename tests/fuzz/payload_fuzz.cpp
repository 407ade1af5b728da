// Installer files: the trailer test and the payload reader never fail but with the one damaged
// text, an accepted payload rebuilds to the same bytes, and a file without a trailer is judged
// by its program image without a crash; the identity note is looked up in any file without one.
#include <cstdint>
#include <string_view>

#include "setup/payload.h"
#include "sys/folders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  (void)sys::file_build_id(file);
  const auto offset = setup::find_payload(file);
  if (!offset) {
    (void)setup::is_cut_installer(file);
    return 0;
  }
  auto payload = setup::read_payload(file, *offset);
  if (!payload) {
    if (payload.error() != setup::DAMAGED_INSTALLER) __builtin_trap();
    return 0;
  }
  if (setup::append_payload(file.substr(0, *offset), payload->version, payload->entries) != file) __builtin_trap();
  return 0;
}
