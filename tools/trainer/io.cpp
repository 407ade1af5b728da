/*
 * Writes files through a temporary file beside the target and reads files whole, turning each
 * failure into a message that carries the path and the system's error text. write_file writes
 * every part into path + ".tmp", closes it and renames it over path; any failed step removes the
 * temporary and reports the errno of the first failure. read_file appends 64 KiB chunks until a
 * short read.
 */
#include "io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <fmt/format.h>

namespace trainer {

std::string system_error(int error) { return fmt::format("{} (os error {})", std::strerror(error), error); }

std::expected<void, std::string> write_file(const std::string& path,
                                            std::initializer_list<std::span<const std::byte>> parts) {
  const std::string temporary = path + ".tmp";
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (!file) return std::unexpected(fmt::format("{}: cannot create: {}", temporary, system_error(errno)));
  bool written = true;
  int error = 0;
  for (const auto& part : parts) {
    // Empty parts are skipped.
    if (!part.empty() && std::fwrite(part.data(), 1, part.size(), file) != part.size()) {
      written = false;
      error = errno;
      break;
    }
  }
  // A close error counts only when the writes succeeded, so the first failure's errno is the one
  // reported.
  if (std::fclose(file) != 0 && written) {
    written = false;
    error = errno;
  }
  // The rename happens only after a clean close, so path is replaced only by a fully written file.
  if (written && std::rename(temporary.c_str(), path.c_str()) != 0) {
    written = false;
    error = errno;
  }
  if (!written) {
    std::remove(temporary.c_str());
    return std::unexpected(fmt::format("{}: write error: {}", path, system_error(error)));
  }
  return {};
}

std::expected<std::string, std::string> read_file(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return std::unexpected(fmt::format("{}: cannot open: {}", path, system_error(errno)));
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(file, std::fclose);
  std::string bytes;
  char chunk[1 << 16];
  for (;;) {
    const size_t n = std::fread(chunk, 1, sizeof chunk, file);
    bytes.append(chunk, n);
    // A short read means end of file or an error; ferror then tells the two apart.
    if (n < sizeof chunk) break;
  }
  if (std::ferror(file)) return std::unexpected(fmt::format("{}: read error: {}", path, system_error(errno)));
  return bytes;
}

}  // namespace trainer
