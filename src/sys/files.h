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

// Replaces the file with bytes through a temporary file beside it ("{name}.tmp{pid}", the name cut
// short when that would pass the 255-byte limit of a name), so two running programs never write
// into one temporary file. A failure removes the temporary file and leaves the old file as it was.
// A file that exists must be one the user may write (a read-only file is refused, as a shell's
// redirection refuses it); it keeps its mode, owner, group, ACL and user.* attributes. Where the
// folder refuses the temporary file or its rename over the file (EACCES, EPERM: a read-only or a
// sticky folder), or those cannot be carried over to a new file, the file is rewritten in place
// instead; its new length is reserved first (call "posix_fallocate"), so a full disk or a size
// limit leaves the old file whole there too. A symbolic link is followed only where the kernel's
// protection of sticky world-writable folders would follow it: there, only the user's own link or
// the folder owner's.
// A new file gets exactly `mode`: for the suite's own files.
std::expected<void, FileWriteError> replace_file(const std::filesystem::path& path, std::string_view bytes,
                                                 unsigned mode = 0644);

// As replace_file, for a file the user saves (a game, the settings): a new file gets what
// open(0666) gives under the user's umask.
std::expected<void, FileWriteError> replace_user_file(const std::filesystem::path& path, std::string_view bytes);

// As replace_file, for a copy of `original` (settings.json.bad): new or replacing an older copy,
// the copy takes the original's mode, ACL and user.* attributes, so it never lets anyone read
// what the original did not. Without a readable original it is a user's file.
std::expected<void, FileWriteError> replace_file_as_copy(const std::filesystem::path& path, std::string_view bytes,
                                                         const std::filesystem::path& original);

// Removes the temporary files that writers of this file left when they died before their
// rename; those of running writers stay.
void remove_dead_writers_files(const std::filesystem::path& path);

// As replace_file; the error names the failed call and path: "{call} {path}: {system text} (os error {n})".
std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                                       unsigned mode = 0644);

// As replace_user_file, with the error text of write_file_atomically.
std::expected<void, std::string> write_user_file_atomically(const std::filesystem::path& path, std::string_view bytes);

}  // namespace sys
