#pragma once
// Whole-file reads and writes. A write goes to a temporary file in the same folder, is flushed to
// disk and renamed over the target, so a crash or a full disk leaves the old file or the new one,
// never half of either. A symbolic link is written through: its target gets the bytes, the
// link stays. Only a regular file or a missing name is renamed over: a character device or a
// FIFO (a link to /dev/null) is written into, other kinds are refused.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace sys {

// The file's bytes, or "{path}: {system text} (os error {n})".
std::expected<std::string, std::string> read_file(const std::filesystem::path& path);

// As read_file, for a path that outside input names: only a regular file is read, so a FIFO or a
// device (/dev/zero) gives "{path}: not a regular file" instead of a stalled or endless read.
std::expected<std::string, std::string> read_regular_file(const std::filesystem::path& path);

// As read_regular_file, but a missing file (ENOENT) is none rather than an error, so that "no
// file" can be told from a file that exists and cannot be read.
std::expected<std::optional<std::string>, std::string> read_regular_file_if_present(
    const std::filesystem::path& path);

// As read_regular_file_if_present, for a small file: one larger than `limit` bytes gives
// "{path}: larger than {limit} bytes" at once, before its bytes are read.
std::expected<std::optional<std::string>, std::string> read_small_regular_file(const std::filesystem::path& path,
                                                                               size_t limit);

// Why a whole-file write failed: the call, the path it was made on, and errno.
struct FileWriteError {
  std::string call;
  std::filesystem::path path;
  int code = 0;
};

// Replaces the file with bytes (mode 0644 for a new file, the old mode kept otherwise), through
// "{path}.tmp{pid}", so two running programs never write into one temporary file. A failure
// removes the temporary file and leaves the old file as it was. Where the folder refuses the
// temporary file or its rename over the file (EACCES, EPERM: a read-only or a sticky folder) but
// the file exists, the file is rewritten in place instead; its new length is reserved first
// (call "posix_fallocate"), so a full disk or a size limit leaves the old file whole there too.
std::expected<void, FileWriteError> replace_file(const std::filesystem::path& path, std::string_view bytes,
                                                 unsigned mode = 0644);

// Removes the temporary files ("{path}.tmp{pid}") that writers of this file left when they died
// before their rename; those of running writers stay.
void remove_dead_writers_files(const std::filesystem::path& path);

// As replace_file; the error names the failed call and path: "{call} {path}: {system text} (os error {n})".
std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                                       unsigned mode = 0644);

}  // namespace sys
