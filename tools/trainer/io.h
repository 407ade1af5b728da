#pragma once
// Whole-file reads and writes of the trainer's binary files, with the system's error text.
#include <cstddef>
#include <expected>
#include <initializer_list>
#include <span>
#include <string>

namespace trainer {

// "{text} (os error {n})" for an errno value.
std::string system_error(int error);

// Writes the parts one after another into a file beside `path`, then renames it into place, so an
// older file of that name is replaced whole or not at all.
std::expected<void, std::string> write_file(const std::string& path,
                                            std::initializer_list<std::span<const std::byte>> parts);

// The whole file's bytes.
std::expected<std::string, std::string> read_file(const std::string& path);

template <typename T>
std::span<const std::byte> bytes_of(const T* data, size_t count) {
  return std::as_bytes(std::span<const T>(data, count));
}

}  // namespace trainer
