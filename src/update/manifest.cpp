/*
 * Turns the manifest document into an UpdateManifest, refusing it at the first bad field with a
 * "manifest: " error. parse_manifest parses the JSON once and checks the version and the files
 * array. It then checks each item's name, url, size and digest in turn through read_size and
 * read_digest, and reads the optional notes last.
 */
#include "update/manifest.h"

#include "json/json.h"
#include "sys/text.h"
#include "update/source.h"

#include <fmt/format.h>

namespace update {

namespace {

using Result = std::expected<UpdateManifest, std::string>;

// Every error of this file goes through here, so each one carries the "manifest: " prefix.
std::unexpected<std::string> fault(std::string text) { return std::unexpected("manifest: " + std::move(text)); }

std::optional<uint64_t> read_size(const json::JsonValue* member) {
  const double* number = member ? member->as_number() : nullptr;
  // Refuses a missing or non-number member, negatives and NaN (for which >= 0 is false), anything
  // above the cap, and fractions: 12.5 becomes 12 when cast, so it no longer equals itself. The
  // cap is checked first, so the cast only sees values that fit.
  if (!number || !(*number >= 0) || *number > static_cast<double>(MAX_MANIFEST_FILE_SIZE) ||
      *number != static_cast<double>(static_cast<uint64_t>(*number)))
    return std::nullopt;
  return static_cast<uint64_t>(*number);
}

std::optional<std::array<uint8_t, 32>> read_digest(const json::JsonValue* member) {
  const std::string* text = member ? member->as_string() : nullptr;
  std::array<uint8_t, 32> digest{};
  if (!text || !parse_hex_bytes(*text, digest)) return std::nullopt;
  return digest;
}

// Missing notes, or notes without this language, give an empty text, never an error.
std::string note(const json::JsonValue* notes, std::string_view language) {
  if (!notes) return {};
  return json::json_get_string(*notes, language).value_or(std::string());
}

}  // namespace

Result parse_manifest(std::string_view text) {
  auto value = json::parse_json(text);
  if (!value) return fault(json::json_error_text(value.error()));
  auto version_text = json::json_get_string(*value, "version");
  auto version = version_text ? parse_version(*version_text) : std::nullopt;
  if (!version) return fault("missing or invalid version");
  const json::JsonValue* files = json::json_get(*value, "files");
  if (!files || !files->as_array()) return fault("missing files");
  if (files->as_array()->empty()) return fault("no files");

  UpdateManifest manifest{.version = *version};
  for (const json::JsonValue& item : *files->as_array()) {
    const json::JsonObject* object = item.as_object();
    auto name = object && !object->empty() ? json::json_get_string(item, "name") : std::nullopt;
    if (!name || !is_safe_file_name(*name)) return fault("missing or unsafe file name");
    // Names are compared ignoring ASCII case, so "App.bin" after "app.bin" counts as listed twice.
    for (const ManifestFile& earlier : manifest.files)
      if (sys::equal_ascii_case(earlier.name, *name)) return fault(fmt::format("{} is listed twice", *name));
    auto url = json::json_get_string(item, "url");
    if (!url || url->empty()) return fault(fmt::format("{} has no url", *name));
    auto size = read_size(json::json_get(item, "size"));
    if (!size) return fault(fmt::format("{} has no valid size", *name));
    auto digest = read_digest(json::json_get(item, "sha256"));
    if (!digest) return fault(fmt::format("{} has no valid sha256", *name));
    manifest.files.push_back(ManifestFile{std::move(*name), std::move(*url), *size, *digest});
  }
  const json::JsonValue* notes = json::json_get(*value, "notes");
  manifest.notes_tr = note(notes, "tr");
  manifest.notes_en = note(notes, "en");
  return manifest;
}

}  // namespace update
