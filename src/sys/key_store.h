#pragma once
// A small per-user key store standing in for the system registry: one JSON file of keys, each
// key a set of named values, a value either text or a 32-bit number. Writers hold a lock beside
// the store and replace it whole through a renamed temporary file; keys and values they do not
// name are kept. A store that cannot be read as one is never rewritten.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "sys/file_lock.h"

namespace sys {

struct KeyValue {
  std::string name;
  std::variant<std::string, uint32_t> data;  // REG_SZ or REG_DWORD
};

// The store held under its lock, so that a caller can read, decide and change (and change files
// that belong with a key) without another writer in between. When it is let go and no store file
// remains, its lock file, the temporary files of writers that died and its folder go too.
class LockedKeyStore {
 public:
  // Creates the store's folder when missing. Without a wait limit it waits as long as another
  // holder keeps the lock; with one, none comes back when that was longer. Errors name the lock file.
  static std::expected<std::optional<LockedKeyStore>, std::string> lock(const std::filesystem::path& store,
                                                                        std::optional<std::chrono::milliseconds> wait);
  LockedKeyStore(LockedKeyStore&& other) noexcept
      : store_(std::exchange(other.store_, {})), lock_(std::move(other.lock_)) {}
  LockedKeyStore& operator=(LockedKeyStore&&) = delete;
  ~LockedKeyStore();

  // Creates the key when missing and sets the values in order. Errors name the store's path.
  std::expected<void, std::string> write_values(std::string_view key, std::span<const KeyValue> values);
  // The text value; none when the store, the key or a text value of that name is missing; an
  // error when the store cannot be read as one.
  std::expected<std::optional<std::string>, std::string> read_text(std::string_view key, std::string_view name) const;
  // Removes the key and every key below it ("key\..."). A missing store or key is no error. When no
  // key remains, the store goes (a store that is a link stays, and so does its file, now without keys).
  std::expected<void, std::string> delete_tree(std::string_view key);

 private:
  LockedKeyStore(std::filesystem::path store, FileLock lock) : store_(std::move(store)), lock_(std::move(lock)) {}
  std::filesystem::path store_;
  std::optional<FileLock> lock_;
};

// write_values under the lock.
std::expected<void, std::string> write_key_values(const std::filesystem::path& store, std::string_view key,
                                                  std::span<const KeyValue> values);

// The text value, or none when the store, the key or a text value of that name is missing.
std::optional<std::string> read_key_text(const std::filesystem::path& store, std::string_view key,
                                         std::string_view name);

// delete_tree under the lock: when no key remains, the store and its lock file are removed, and
// their folder when nothing else is in it.
std::expected<void, std::string> delete_key_tree(const std::filesystem::path& store, std::string_view key);

}  // namespace sys
