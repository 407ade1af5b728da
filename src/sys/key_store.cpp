#include "sys/key_store.h"

#include "json/json.h"
#include "sys/file_lock.h"
#include "sys/files.h"
#include "sys/process.h"
#include "sys/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

namespace sys {

namespace {

using json::JsonMember;
using json::JsonObject;
using json::JsonValue;

constexpr std::string_view TEXT_TYPE = "REG_SZ";
constexpr std::string_view NUMBER_TYPE = "REG_DWORD";

// A store holds a few keys of a few hundred bytes each; anything near this is not one.
constexpr size_t STORE_LIMIT = size_t{1} << 20;

// The store's document: none when the file is missing, an error when it is not a key store. Read
// without waiting and only as a regular file of a store's size: a FIFO or /dev/zero there must not
// hold the lock, and every setup waiting for it, for ever.
std::expected<std::optional<JsonValue>, std::string> load(const std::filesystem::path& store) {
  if (!exists_at(store)) return std::nullopt;
  auto bytes = read_small_regular_file(store, STORE_LIMIT);
  if (!bytes) return std::unexpected(bytes.error());
  // A link to nowhere: the first write makes its target.
  if (!*bytes) return std::nullopt;
  auto document = json::parse_json(**bytes);
  if (!document) return std::unexpected(fmt::format("{}: {}", path_text(store), json::json_error_text(document.error())));
  if (!document->as_object()) return std::unexpected(fmt::format("{}: not a key store", path_text(store)));
  for (const JsonMember& key : *document->as_object())
    if (!key.value.as_object()) return std::unexpected(fmt::format("{}: not a key store", path_text(store)));
  return std::optional<JsonValue>(std::move(*document));
}

std::filesystem::path lock_path(const std::filesystem::path& store) {
  std::filesystem::path path = store;
  path += ".lock";
  return path;
}

std::expected<void, std::string> save(const std::filesystem::path& store, const JsonValue& document) {
  std::string text;
  json::write_value(document, text, 0);
  text += '\n';
  return write_file_atomically(store, text, 0600);
}

JsonValue typed(const KeyValue& value) {
  if (const auto* text = std::get_if<std::string>(&value.data))
    return JsonObject{{"type", TEXT_TYPE}, {"data", *text}};
  return JsonObject{{"type", NUMBER_TYPE}, {"data", std::get<uint32_t>(value.data)}};
}

JsonValue* find_member(JsonObject& object, std::string_view name) {
  for (JsonMember& member : object)
    if (member.key == name) return &member.value;
  return nullptr;
}

// The text value `name` of the key, none when it is missing or of another type.
std::optional<std::string> text_value(const JsonValue& document, std::string_view key, std::string_view name) {
  const JsonValue* entry = json::json_get(document, key);
  const JsonValue* value = entry ? json::json_get(*entry, name) : nullptr;
  if (value == nullptr || json::json_get_string(*value, "type") != TEXT_TYPE) return std::nullopt;
  return json::json_get_string(*value, "data");
}

}  // namespace

std::expected<std::optional<LockedKeyStore>, std::string> LockedKeyStore::lock(
    const std::filesystem::path& store, std::optional<std::chrono::milliseconds> wait) {
  auto lock = FileLock::take(lock_path(store), true, wait);
  if (!lock) return std::unexpected(fmt::format("{}: {}", path_text(lock_path(store)), os_error_text(lock.error())));
  if (!*lock) return std::optional<LockedKeyStore>();
  return std::optional<LockedKeyStore>(LockedKeyStore(store, std::move(**lock)));
}

LockedKeyStore::~LockedKeyStore() {
  if (store_.empty()) return;
  remove_dead_writers_files(store_);
  struct stat info {};
  if (::lstat(store_.c_str(), &info) == 0 || errno != ENOENT) return;
  // No store: nothing of it is left behind, its lock file and folder included.
  lock_->remove_file();
  ::rmdir(store_.parent_path().c_str());
}

std::expected<void, std::string> LockedKeyStore::write_values(std::string_view key, std::span<const KeyValue> values) {
  auto loaded = load(store_);
  if (!loaded) return std::unexpected(loaded.error());
  JsonValue document = loaded->value_or(JsonValue(JsonObject{}));
  JsonObject& keys = *document.as_object();
  JsonValue* entry = find_member(keys, key);
  if (entry == nullptr) {
    keys.push_back({std::string(key), JsonObject{}});
    entry = &keys.back().value;
  }
  JsonObject& named = *entry->as_object();
  for (const KeyValue& value : values) {
    if (JsonValue* old = find_member(named, value.name))
      *old = typed(value);
    else
      named.push_back({value.name, typed(value)});
  }
  return save(store_, document);
}

std::expected<std::optional<std::string>, std::string> LockedKeyStore::read_text(std::string_view key,
                                                                                 std::string_view name) const {
  auto loaded = load(store_);
  if (!loaded) return std::unexpected(loaded.error());
  if (!*loaded) return std::nullopt;
  return text_value(**loaded, key, name);
}

std::expected<void, std::string> LockedKeyStore::delete_tree(std::string_view key) {
  auto loaded = load(store_);
  if (!loaded) return std::unexpected(loaded.error());
  if (!*loaded) return {};
  JsonObject& keys = *(*loaded)->as_object();
  const std::string below = fmt::format("{}\\", key);
  const size_t before = keys.size();
  std::erase_if(keys, [&](const JsonMember& m) { return m.key == key || m.key.starts_with(below); });
  if (keys.size() == before) return {};
  // A store that is a link is the user's arrangement: the key leaves the file it names, the link stays.
  if (!keys.empty() || std::filesystem::is_symlink(std::filesystem::symlink_status(store_))) return save(store_, **loaded);
  // The last key gone: no empty store is left behind (its lock file and folder go when it is let go).
  if (::unlink(store_.c_str()) != 0 && errno != ENOENT)
    return std::unexpected(fmt::format("unlink {}: {}", path_text(store_), os_error_text(errno)));
  return {};
}

std::expected<void, std::string> write_key_values(const std::filesystem::path& store, std::string_view key,
                                                  std::span<const KeyValue> values) {
  auto locked = LockedKeyStore::lock(store, std::nullopt);
  if (!locked) return std::unexpected(locked.error());
  return (*locked)->write_values(key, values);
}

std::optional<std::string> read_key_text(const std::filesystem::path& store, std::string_view key,
                                         std::string_view name) {
  auto loaded = load(store);
  if (!loaded || !*loaded) return std::nullopt;
  return text_value(**loaded, key, name);
}

std::expected<void, std::string> delete_key_tree(const std::filesystem::path& store, std::string_view key) {
  auto locked = LockedKeyStore::lock(store, std::nullopt);
  if (!locked) return std::unexpected(locked.error());
  return (*locked)->delete_tree(key);
}

}  // namespace sys
