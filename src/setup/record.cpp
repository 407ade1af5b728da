/*
 * Turns install.json text into an InstallRecord and back. read_install_record loads the file from
 * an install folder and hands its bytes to parse_install_record. install_record_text writes the
 * version and the file list as a JSON object and ends the text with a newline.
 */
#include "setup/record.h"

#include "json/json.h"
#include "setup/names.h"
#include "sys/files.h"
#include "sys/text.h"
#include "update/version.h"

namespace setup {

std::optional<InstallRecord> parse_install_record(std::string_view text) {
  if (!sys::is_valid_utf8(text)) return std::nullopt;
  auto document = json::parse_json(text);
  if (!document || !document->as_object()) return std::nullopt;
  const json::JsonValue* files = json::json_get(*document, "files");
  const json::JsonValue* version = json::json_get(*document, "version");
  if (files == nullptr || !files->as_array() || version == nullptr || !version->as_string()) return std::nullopt;
  InstallRecord record{*version->as_string(), {}};
  // Text that is not UTF-8, is not a JSON object, or lacks a string "version" and an array "files"
  // gives none. Items in the array that are not strings, or that fail is_safe_file_name, are
  // dropped without failing the record: a 5 among names is skipped and the other names stay.
  for (const json::JsonValue& item : *files->as_array())
    if (const std::string* name = item.as_string(); name && update::is_safe_file_name(*name))
      record.files.push_back(*name);
  return record;
}

std::optional<InstallRecord> read_install_record(const std::filesystem::path& folder) {
  auto bytes = sys::read_file(folder / INSTALL_RECORD_FILE);
  if (!bytes) return std::nullopt;
  return parse_install_record(*bytes);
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

}  // namespace setup
