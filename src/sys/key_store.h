#pragma once
// A small per-user key store standing in for the system registry: one JSON file of keys, each
// key a set of named values, a value either text or a 32-bit number. Writers hold a lock beside
// the store and replace it whole through a renamed temporary file; keys and values they do not
// name are kept. A store that cannot be read as one is never rewritten.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace sys {

struct KeyValue {
  std::string name;
  std::variant<std::string, uint32_t> data;  // REG_SZ or REG_DWORD
};

// Creates the key when missing and sets the values in order. Errors name the store's path.
std::expected<void, std::string> write_key_values(const std::filesystem::path& store, std::string_view key,
                                                  std::span<const KeyValue> values);

// The text value, or none when the store, the key or a text value of that name is missing.
std::optional<std::string> read_key_text(const std::filesystem::path& store, std::string_view key,
                                         std::string_view name);

// Removes the key and every key below it ("key\..."). A missing store or key is no error. When no
// key remains, the store and its lock file are removed, and their folder when nothing else is in it.
std::expected<void, std::string> delete_key_tree(const std::filesystem::path& store, std::string_view key);

}  // namespace sys
