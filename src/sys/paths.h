#pragma once
// Small questions about paths that many callers ask.
#include <filesystem>
#include <string>

namespace sys {

// The path as UTF-8 text for messages and stored texts; bytes that are not UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& path);

// Whether anything at all is there, a dangling link included.
bool exists_at(const std::filesystem::path& path);

// Whether a regular file is there (links followed); errors count as no.
bool is_file(const std::filesystem::path& path);

}  // namespace sys
