/*
 * Reads and writes install.json, a JSON object holding the installed version text and the files
 * that updates brought. Parsing rejects the whole record on bad UTF-8 or a wrong shape, but drops
 * only the file names that are not strings or not safe. updated_install_record merges an apply's
 * names into a previous record, and set_install_version rewrites only the version; both write
 * through write_install_record.
 */
#include "update/install_record.h"

#include <algorithm>
#include <system_error>

#include "json/json.h"
#include "sys/files.h"
#include "sys/text.h"

namespace update {

std::optional<InstallRecord> parse_install_record(std::string_view text) {
  if (!sys::is_valid_utf8(text)) return std::nullopt;
  auto document = json::parse_json(text);
  if (!document || !document->as_object()) return std::nullopt;
  const json::JsonValue* files = json::json_get(*document, "files");
  const json::JsonValue* version = json::json_get(*document, "version");
  // Both keys are required with these types; otherwise there is no record at all.
  if (files == nullptr || !files->as_array() || version == nullptr || !version->as_string()) return std::nullopt;
  InstallRecord record{*version->as_string(), {}};
  for (const json::JsonValue& item : *files->as_array())
    if (const std::string* name = item.as_string(); name && is_safe_file_name(*name)) record.files.push_back(*name);
  return record;
}

std::optional<InstallRecord> read_install_record(const std::filesystem::path& folder) {
  // Without blocking, and only a regular file: a FIFO under the name would hold every start. A
  // record names a few dozen files; a huge file is none, rather than one read into memory whole.
  constexpr size_t RECORD_LIMIT = 1 << 20;
  auto bytes = sys::read_small_regular_file(folder / INSTALL_RECORD_FILE, RECORD_LIMIT);
  // A failed read and an empty result both give no record.
  if (!bytes || !*bytes) return std::nullopt;
  return parse_install_record(**bytes);
}

std::string install_record_text(const InstallRecord& record) {
  json::JsonArray files;
  files.reserve(record.files.size());
  for (const std::string& name : record.files) files.emplace_back(name);
  std::string text;
  json::write_value(json::JsonObject{{"version", record.version}, {"files", std::move(files)}}, text, 0);
  text += '\n';
  return text;
}

std::expected<void, std::string> write_install_record(const std::filesystem::path& folder, const InstallRecord& record) {
  // Mode 0644: the owner reads and writes, others only read.
  return sys::write_file_atomically(folder / INSTALL_RECORD_FILE, install_record_text(record), 0644);
}

InstallRecord updated_install_record(std::optional<InstallRecord> previous, std::span<const std::string> staged,
                                     const Version& version) {
  InstallRecord record{version_text(version), previous ? std::move(previous->files) : std::vector<std::string>{}};
  const size_t listed = record.files.size();
  // Each staged name is compared only with the previous record's names, so previous ["a","b"] and
  // staged ["b","c"] give ["a","b","c"]; the new version text replaces the old.
  for (const std::string& name : staged)
    if (std::find(record.files.begin(), record.files.begin() + static_cast<ptrdiff_t>(listed), name) ==
        record.files.begin() + static_cast<ptrdiff_t>(listed))
      record.files.push_back(name);
  return record;
}

std::expected<void, std::string> set_install_version(const std::filesystem::path& folder, const Version& version) {
  auto record = read_install_record(folder);
  // With no readable record nothing is written and the call succeeds; an unchanged version also
  // writes nothing.
  if (!record) return {};
  const std::string text = version_text(version);
  if (record->version == text) return {};
  record->version = text;
  return write_install_record(folder, *record);
}

void remove_write_leftovers(const std::filesystem::path& folder) {
  sys::remove_dead_writers_files(folder / INSTALL_RECORD_FILE);
  sys::remove_dead_writers_files(folder / "update.json");
}

}  // namespace update
