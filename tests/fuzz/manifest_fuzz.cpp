// Update manifests: an accepted manifest keeps only safe, distinct names, sizes within the limit,
// and every file address either resolves or is refused without a fault.
#include <cstdint>
#include <string_view>

#include "sys/text.h"
#include "update/manifest.h"
#include "update/source.h"
#include "update/staging.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)update::parse_update_url(text);
  (void)update::parse_hex_64(text);
  auto manifest = update::parse_manifest(text);
  if (!manifest) {
    if (!manifest.error().starts_with("manifest: ")) __builtin_trap();
    return 0;
  }
  if (manifest->files.empty()) __builtin_trap();
  const update::UpdateUrl base{"h", "/rel/latest.json", 443, true};
  for (size_t i = 0; i < manifest->files.size(); ++i) {
    const update::ManifestFile& file = manifest->files[i];
    if (!update::is_safe_file_name(file.name) || file.url.empty() || file.size > update::MAX_MANIFEST_FILE_SIZE)
      __builtin_trap();
    for (size_t j = 0; j < i; ++j)
      if (sys::equal_ascii_case(manifest->files[j].name, file.name)) __builtin_trap();
    auto url = update::resolve_file_url(base, file.url);
    if (url && !url->https) __builtin_trap();
  }
  return 0;
}
