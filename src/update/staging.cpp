/*
 * Downloads the stale files of a manifest into the staging folder on a worker thread.
 * update_download_thread holds a process-wide mutex, so only one Download owns the folder at a
 * time. It runs the Download, removes the folder on failure, then reports one Downloaded event.
 * Download::run finds the files whose installed copy differs, sums their sizes and fetches them in
 * manifest order, hashing each one as it is written.
 */
#include "update/staging.h"

#include "sys/below.h"
#include "sys/digest.h"
#include "sys/process.h"
#include "update/http.h"

#include <cerrno>
#include <fcntl.h>
#include <fmt/format.h>
#include <mutex>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace update {

namespace fs = std::filesystem;

namespace {

constexpr size_t CHUNK_BYTES = 65536;

// Only one download at a time may own the staging folder.
std::mutex staging_owner;

std::string path_error(const fs::path& path, int code) { return fmt::format("{}: {}", path.string(), sys::os_error_text(code)); }

void remove_staging(const fs::path& staging) {
  std::error_code ignored;
  fs::remove_all(staging, ignored);
}

bool is_installed_copy_current(const ManifestFile& file, const fs::path& install_folder) {
  // Without blocking, and only a regular file: a FIFO under the name would hold the download (and
  // the staging folder) forever.
  sys::Fd fd(::open(join_relative_path(install_folder, file.name).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) return false;
  struct stat st {};
  // Anything unopenable, unreadable or not a regular file counts as not current, so it gets
  // downloaded.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  sys::Sha256 hasher;
  uint64_t count = 0;
  std::unique_ptr<char[]> buffer(new char[CHUNK_BYTES]);
  for (;;) {
    auto got = sys::read_some(fd.get(), buffer.get(), CHUNK_BYTES);
    if (!got) return false;
    if (*got == 0) break;
    count += *got;
    // Reading stops once the copy is longer than the manifest says, so an oversized file is never
    // hashed whole.
    if (count > file.size) return false;
    hasher.update(std::string_view(buffer.get(), *got));
  }
  return count == file.size && hasher.finish() == file.sha256;
}

// Programs (an ELF header or "#!") become executable once their digest matched.
bool is_program(std::string_view start) { return start.starts_with("\x7f" "ELF") || start.starts_with("#!"); }

class Download {
 public:
  explicit Download(DownloadJob& job) : job_(job), staging_(job.install_folder / STAGING_FOLDER) {}

  std::expected<StagedUpdate, std::string> run() {
    remove_staging(staging_);
    std::vector<const ManifestFile*> stale;
    std::span<const ManifestFile> remaining(job_.manifest.files);
    // next_stale_file returns an index into remaining, so the span moves past each hit: with A, B,
    // C and only B stale, index 1 adds B and leaves [C] to check.
    while (auto index = next_stale_file(remaining, job_.install_folder)) {
      stale.push_back(&remaining[*index]);
      remaining = remaining.subspan(*index + 1);
    }
    if (stale.empty()) return std::unexpected(std::string("update: the installed files already match this version"));
    for (const ManifestFile* file : stale) total_ += file->size;
    // Sent before any byte arrives, so the window gets its 0 % event even when every stale file is
    // empty.
    progress();
    StagedUpdate staged{.version = job_.manifest.version};
    for (const ManifestFile* file : stale) {
      if (auto fetched = fetch(*file); !fetched) return std::unexpected(std::move(fetched.error()));
      staged.files.push_back(file->name);
    }
    return staged;
  }

  const fs::path& staging() const { return staging_; }

 private:
  std::expected<void, std::string> fetch(const ManifestFile& file) {
    auto url = resolve_file_url(job_.manifest_url, file.url);
    if (!url) return std::unexpected(fmt::format("update: {} has an unusable address", file.name));
    const fs::path path = join_relative_path(staging_, file.name);
    const fs::path below = join_relative_path(STAGING_FOLDER, file.name);
    // below names the file relative to the install folder; an ENOTDIR from walking its folders
    // from there is reported with not_a_folder_text.
    auto folder = sys::open_folder_below(job_.install_folder, below.parent_path(), true);
    if (!folder && folder.error().code == ENOTDIR) return std::unexpected(not_a_folder_text(folder.error().path));
    if (!folder) return std::unexpected(path_error(path, folder.error().code));
    // O_NOFOLLOW makes a link at the file's own name fail with ELOOP instead of being written
    // through; O_TRUNC empties a file left from before.
    sys::Fd fd(::openat(folder->get(), below.filename().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd.valid() && errno == ELOOP) return std::unexpected(not_a_regular_file_text(path));
    if (!fd.valid()) return std::unexpected(path_error(path, errno));
    sys::Sha256 hasher;
    uint64_t written = 0;
    std::string start;
    auto write_and_hash = [&](std::string_view chunk) -> std::expected<void, std::string> {
      if (auto done = sys::write_all(fd.get(), chunk); !done)
        return std::unexpected(fmt::format("{}: {}", path.string(), done.error()));
      hasher.update(chunk);
      // Keeps the first four bytes for is_program, even when they arrive over several chunks.
      if (start.size() < 4) start.append(chunk.substr(0, 4 - start.size()));
      written += chunk.size();
      done_ += chunk.size();
      progress();
      return {};
    };
    if (auto fetched = http_get_to_file(*url, file.size, *job_.cancel, write_and_hash); !fetched) return fetched;
    if (written != file.size)
      return std::unexpected(fmt::format("update: {} is {} bytes, expected {}", file.name, written, file.size));
    if (hasher.finish() != file.sha256) return std::unexpected(fmt::format("update: {} does not match its checksum", file.name));
    // The mode is only set after length and digest matched, so a failed download never becomes
    // executable.
    if (::fchmod(fd.get(), is_program(start) ? 0755 : 0644) != 0) return std::unexpected(path_error(path, errno));
    // release hands the descriptor over so the Fd does not close it again, and an error from close
    // still fails the file.
    if (::close(fd.release()) != 0) return std::unexpected(path_error(path, errno));
    return {};
  }

  // One event per whole percent; the first at 0 %.
  void progress() {
    // With total_ zero (only empty stale files), the first call sends 0 % and every later one
    // returns.
    if (total_ == 0 && last_percent_) return;
    // Total 200 with done 3 gives 1 % and done 4 gives 2 %; a repeated percent sends nothing.
    const uint64_t percent = total_ == 0 ? 0 : done_ * 100 / total_;
    if (last_percent_ == percent) return;
    last_percent_ = percent;
    job_.report(UpdateEvent{UpdateEvent::Progress{job_.download, done_, total_}});
  }

  DownloadJob& job_;
  fs::path staging_;
  uint64_t total_ = 0;
  uint64_t done_ = 0;
  std::optional<uint64_t> last_percent_;
};

}  // namespace

std::string not_a_folder_text(const fs::path& path) {
  return fmt::format("{}: not a folder of the installation", path.string());
}

std::string not_a_regular_file_text(const fs::path& path) { return fmt::format("{}: not a regular file", path.string()); }

std::optional<UpdateUrl> resolve_file_url(const UpdateUrl& manifest_url, std::string_view url) {
  std::optional<UpdateUrl> resolved;
  url = url.substr(0, url.find('#'));  // as in every address: the fragment is never requested
  if (url.find("://") != std::string_view::npos) {
    resolved = parse_update_url(url);
  } else {
    // Relative addresses keep the manifest's scheme, host and port: "b/x.bin" under
    // "/a/latest.json" becomes "/a/b/x.bin".
    resolved = manifest_url;
    if (url.starts_with('/'))
      resolved->path = std::string(url);
    else
      resolved->path = manifest_url.path.substr(0, manifest_url.path.rfind('/') + 1) + std::string(url);
    for (unsigned char c : resolved->path)
      if (c < 0x21 || c > 0x7E) return std::nullopt;
  }
  // An absolute http URL under an https manifest is refused, so a manifest fetched over https
  // never leads to a plain http download.
  if (resolved && manifest_url.https && !resolved->https) return std::nullopt;
  return resolved;
}

std::optional<size_t> next_stale_file(std::span<const ManifestFile> remaining, const fs::path& install_folder) {
  for (size_t i = 0; i < remaining.size(); ++i)
    if (!is_installed_copy_current(remaining[i], install_folder)) return i;
  return std::nullopt;
}

void update_download_thread(DownloadJob job) {
  std::expected<StagedUpdate, std::string> result;
  {
    // The lock is held through the removal of a failed staging folder, so a waiting download never
    // sees its partial files; the event is sent after the lock is released.
    std::lock_guard owner(staging_owner);
    Download download(job);
    result = download.run();
    if (!result) remove_staging(download.staging());
  }
  job.report(UpdateEvent{UpdateEvent::Downloaded{job.download, std::move(result)}});
}

}  // namespace update
