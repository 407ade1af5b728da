// The settings file on disk: its default place, reading it, and replacing it whole.
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <system_error>

#include <fmt/format.h>

#include "gui/settings/settings.h"
#include "sys/file_lock.h"
#include "sys/files.h"
#include "sys/folders.h"
#include "sys/io_error.h"
#include "sys/paths.h"

namespace settings {

namespace fs = std::filesystem;

std::optional<fs::path> settings_file_path() {
  auto config = sys::config_home();
  if (!config) return std::nullopt;
  return *config / "velmora" / "settings.json";
}

std::expected<std::optional<std::string>, std::string> read_settings_file(const fs::path& path) {
  // Only a regular file: a FIFO or a device named by --settings would block or never end.
  return sys::read_regular_file_if_present(path);
}

namespace {

// Beyond this many copies the folder holds something else than a user's hand edits.
constexpr int MAX_COPIES = 1000;

fs::path numbered_copy(const fs::path& path, int number) {
  fs::path bad = path;
  bad += ".bad";
  if (number > 1) bad += "." + std::to_string(number);
  return bad;
}

}  // namespace

std::expected<fs::path, std::string> backup_path(const fs::path& path, std::string_view bytes) {
  for (int number = 1; number <= MAX_COPIES; ++number) {
    const fs::path bad = numbered_copy(path, number);
    struct stat info {};
    if (::lstat(bad.c_str(), &info) != 0) {
      if (errno == ENOENT) return bad;
      return std::unexpected(sys::format_io_error(bad, errno));
    }
    // Anything else there (other bytes, a folder, a file that cannot be read) is left alone.
    auto kept = sys::read_regular_file_if_present(bad);
    if (kept && *kept && **kept == bytes) return bad;
  }
  return std::unexpected(sys::format_io_error(numbered_copy(path, MAX_COPIES), EEXIST));
}

std::string malformed_notice(const fs::path& path, const KeptCopy& kept, texts::Language language) {
  const std::string copy = kept.copy.filename().string();
  if (language == texts::Language::English)
    return fmt::format("{}: {}{}; kept as {}", sys::path_text(path), kept.edited ? "edited meanwhile and " : "",
                       kept.not_json ? "not valid JSON" : "some values cannot be read", copy);
  // A copy made at a save is done ("saklandı"); the start's is still to come ("saklanır").
  return fmt::format("{}: {}{}; {} olarak {}", sys::path_text(path),
                     kept.edited ? "bu arada d\u00fczenlenmi\u015f ve " : "",
                     kept.not_json ? "ge\u00e7erli JSON de\u011fil" : "baz\u0131 de\u011ferler okunam\u0131yor", copy,
                     kept.edited ? "sakland\u0131" : "saklan\u0131r");
}

namespace {

// Creates the folder that holds the file, with its missing parents.
std::expected<void, std::string> make_folder(const fs::path& path) {
  if (!path.has_parent_path()) return {};
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return std::unexpected(sys::format_io_error(path, ec.value()));
  return {};
}

// Windows save one at a time. A folder that takes no new file (read-only, or another user's
// sticky folder) has no room for the lock file: the save then goes on without it.
std::expected<std::optional<sys::FileLock>, std::string> lock_settings_file(const fs::path& path) {
  fs::path lock = path;
  lock += ".lock";
  auto taken = sys::FileLock::take(lock, false, std::chrono::seconds(10));
  if (!taken) {
    const int code = taken.error();
    if (code == EACCES || code == EPERM || code == EROFS) return std::optional<sys::FileLock>();
    return std::unexpected(sys::format_io_error(lock, code));
  }
  // A holder that never lets go must not hang the window.
  if (!*taken) return std::unexpected(sys::format_io_error(lock, EWOULDBLOCK));
  return std::move(*taken);
}

}  // namespace

std::expected<void, std::string> write_settings_file(const fs::path& path, std::string_view text) {
  if (auto made = make_folder(path); !made) return made;
  auto written = sys::replace_user_file(path, text);
  if (!written) return std::unexpected(sys::format_io_error(path, written.error().code));
  return {};
}

std::expected<fs::path, std::string> back_up_settings_file(const fs::path& path, std::string_view bytes) {
  auto bad = backup_path(path, bytes);
  if (!bad) return bad;
  if (fs::exists(fs::symlink_status(*bad))) return bad;  // holds these bytes already
  // The copy may hold what the file hid from others (an engine's --token=...): its permissions.
  auto written = sys::replace_file_as_copy(*bad, bytes, path);
  if (!written) return std::unexpected(sys::format_io_error(*bad, written.error().code));
  return bad;
}

namespace {

// The save itself, under the lock.
std::expected<std::vector<KeptCopy>, std::string> save_locked(const fs::path& path, const Settings& mine,
                                                              FileSync& sync, uint64_t processors) {
  auto bytes = read_settings_file(path);
  // It may hold the user's engines and choices: never written over unread.
  if (!bytes) return std::unexpected(bytes.error());

  Members ours;
  ours.set();  // a file that is gone or malformed gets this window's every value
  Settings file;
  std::optional<FileSync::Malformed> edited;
  if (*bytes) {
    SettingsRead read = read_settings(**bytes, processors);
    if (read.malformed) {
      if (!sync.malformed || sync.malformed->bytes != **bytes)
        edited = FileSync::Malformed{std::move(**bytes), {{}, read.not_json, true}};
    } else {
      file = std::move(read.settings);
      ours = differing_members(mine, sync.own);
      if (sync.file) ours |= sync.start_values & ~differing_members(file, *sync.file);
    }
  }
  // The bytes read at start stay kept even when a hand edit replaced them meanwhile; each set of
  // bytes takes a name of its own.
  std::vector<KeptCopy> said;
  for (const auto* malformed : {sync.malformed ? &*sync.malformed : nullptr, edited ? &*edited : nullptr}) {
    if (!malformed) continue;
    auto copy = back_up_settings_file(path, malformed->bytes);
    if (!copy) return std::unexpected(copy.error());
    if (malformed->kept.edited || *copy != malformed->kept.copy)
      said.push_back({*copy, malformed->kept.not_json, malformed->kept.edited});
  }
  Settings merged = merge_settings(mine, file, ours);
  if (auto written = write_settings_file(path, settings_text(merged)); !written)
    return std::unexpected(written.error());
  sync.file = std::move(merged);
  sync.own = mine;
  sync.start_values.reset();
  sync.malformed.reset();
  return said;
}

}  // namespace

std::expected<std::vector<KeptCopy>, std::string> save_settings_file(const fs::path& path, const Settings& mine,
                                                                     FileSync& sync, uint64_t processors) {
  if (auto made = make_folder(path); !made) return std::unexpected(made.error());
  auto lock = lock_settings_file(path);
  if (!lock) return std::unexpected(lock.error());
  auto saved = save_locked(path, mine, sync, processors);
  // The folder keeps only the user's files between saves.
  if (*lock) (*lock)->remove_file();
  return saved;
}

}  // namespace settings
