#include "update/apply.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>
#include <vector>

#include "sys/below.h"
#include "sys/files.h"
#include "sys/process.h"
#include "update/install_record.h"
#include "update/staging.h"

namespace update {

namespace fs = std::filesystem;

namespace {

constexpr const char* STATE_FILE = "update.json";

// The installed places of one listed file.
struct FilePaths {
  fs::path target;
  fs::path old_copy;
  fs::path failed;  // the new file set aside by an undo or a roll-back
};

FilePaths paths_of(const fs::path& folder, const std::string& name) {
  const fs::path target = join_relative_path(folder, name);
  return {target, path_with_suffix(target, ".old"), path_with_suffix(target, ".failed")};
}

fs::file_type type_of(const fs::path& path) {
  std::error_code error;
  const fs::file_type type = fs::symlink_status(path, error).type();
  return error ? fs::file_type::not_found : type;
}

bool exists_quietly(const fs::path& path) { return type_of(path) != fs::file_type::not_found; }

// update.staging is a folder of the installation itself, not a link to one elsewhere.
bool staging_is_real_folder(const fs::path& folder) { return type_of(folder / STAGING_FOLDER) == fs::file_type::directory; }

// Removes whatever stands under the staging folder's name; a link goes itself, never what it names.
void remove_staging(const fs::path& folder) {
  std::error_code ignored;
  fs::remove_all(folder / STAGING_FOLDER, ignored);
}

std::string failure(std::string_view what, const std::error_code& error) {
  return fmt::format("{}: {}", what, sys::os_error_text(error.value()));
}

// A listed file in the staging folder, looked up from the install folder through real folders
// only: what a link inside update.staging names is never taken for a staged file.
struct StagedFile {
  enum Kind : uint8_t { Missing, Present, Refused } kind = Missing;
  sys::Fd folder;       // Present: the folder it lies in
  std::string leaf;     // its name there
  std::string refusal;  // Refused: why
  fs::path link;        // Refused for a link there: the link
};

StagedFile find_staged(const fs::path& folder, const std::string& name) {
  const fs::path below = join_relative_path(STAGING_FOLDER, name);
  const fs::path path = folder / below;
  StagedFile file{.leaf = below.filename().string()};
  auto opened = sys::open_folder_below(folder, below.parent_path(), false);
  struct stat info {};
  if (opened && ::fstatat(opened->get(), file.leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    opened = std::unexpected(sys::StepError{path, errno});
  if (!opened) {
    const sys::StepError& step = opened.error();
    if (step.code == ENOENT) return file;
    file.kind = StagedFile::Refused;
    file.refusal = step.code == ENOTDIR ? not_a_folder_text(step.path) : failure(name, {step.code, std::generic_category()});
    if (step.link) file.link = step.path;
    return file;
  }
  if (!S_ISREG(info.st_mode)) {
    file.kind = StagedFile::Refused;
    file.refusal = not_a_regular_file_text(path);
    if (S_ISLNK(info.st_mode)) file.link = path;
    return file;
  }
  file.kind = StagedFile::Present;
  file.folder = std::move(*opened);
  return file;
}

// A second name for a file, so that it can be replaced by one rename without ever going missing:
// a hard link, or a copy where the file system has none. A copy cut short is harmless: it is made
// again, or dropped, by whoever finishes the step.
std::error_code keep_copy(const fs::path& from, const fs::path& to) {
  if (::link(from.c_str(), to.c_str()) == 0) return {};
  const int code = errno;
  if (code != EPERM && code != EOPNOTSUPP && code != ENOSYS && code != EMLINK) return {code, std::generic_category()};
  std::error_code error;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
  return error;
}

bool is_listed(std::span<const std::string> names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// fsync of a file or folder (a name relative to the folder `at`): 0, or the errno of the open or
// the sync.
int sync_at(int at, const char* name, int flags) {
  const int fd = ::openat(at, name, flags | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno;
  int code = 0;
  if (::fsync(fd) != 0) code = errno;
  ::close(fd);
  return code;
}

int sync_path(const fs::path& path, int flags) { return sync_at(AT_FDCWD, path.c_str(), flags); }

class Mover {
 public:
  Mover(const fs::path& folder, const FileStep& step) : folder_(folder), step_(step) {}

  bool alive() {
    if (stopped_ || !step_ || step_()) return !stopped_;
    stopped_ = true;
    return false;
  }
  bool stopped() const { return stopped_; }

  void remove(const fs::path& path) {
    if (!exists_quietly(path) || !alive()) return;
    std::error_code ignored;
    fs::remove(path, ignored);
  }

  // Moves one staged file into place: the installed copy keeps a second name ".old", then the
  // staged file is renamed over it. While the staged file exists the installed one is still the
  // old version, so a resumed move makes the ".old" name again from it.
  // A staged name that leads through a link is refused; the link goes once the apply is undone.
  std::expected<void, std::string> move_in(const std::string& name) {
    const FilePaths p = paths_of(folder_, name);
    std::error_code error;
    const StagedFile staged = find_staged(folder_, name);
    if (staged.kind == StagedFile::Refused) {
      if (!staged.link.empty()) refused_links_.push_back(staged.link);
      return std::unexpected(staged.refusal);
    }
    if (staged.kind == StagedFile::Missing) {
      if (exists_quietly(p.target)) return {};  // moved before
      return std::unexpected(failure(name, std::make_error_code(std::errc::no_such_file_or_directory)));
    }
    if (!exists_quietly(p.target.parent_path())) {
      if (!alive()) return {};
      fs::create_directories(p.target.parent_path(), error);
      if (error) return std::unexpected(failure(name, error));
    }
    if (exists_quietly(p.target)) {
      remove(p.old_copy);
      if (!alive()) return {};
      if ((error = keep_copy(p.target, p.old_copy))) return std::unexpected(failure(name, error));
    }
    if (!alive()) return {};
    // On disk before its name does: after a power loss the renamed program is never empty.
    const int at = staged.folder.get();
    if (const int code = sync_at(at, staged.leaf.c_str(), O_RDONLY | O_NOFOLLOW))
      return std::unexpected(failure(name, {code, std::generic_category()}));
    if (::renameat(at, staged.leaf.c_str(), AT_FDCWD, p.target.c_str()) != 0)
      return std::unexpected(failure(name, {errno, std::generic_category()}));
    return {};
  }

  // Puts one file back the way it was before the apply: the new one is kept as ".failed", then
  // the old copy is renamed over it. A file that was never moved only loses its ".old" name. A
  // file with no ".old" copy is set aside only when the update added it: for any other, the
  // copy's absence means it is back already, and the installed file is the old program.
  std::expected<void, std::string> set_aside(const std::string& name, bool added) {
    const FilePaths p = paths_of(folder_, name);
    std::error_code error;
    if (find_staged(folder_, name).kind == StagedFile::Present) {
      remove(p.old_copy);
      return {};
    }
    const fs::file_type old_type = type_of(p.old_copy);
    if (old_type == fs::file_type::not_found) {
      if (!added || is_never_added(name) || exists_quietly(p.failed) || !exists_quietly(p.target) || !alive()) return {};
      // An added file that stays would be the new version's, under a version that does not have it.
      fs::rename(p.target, p.failed, error);
      if (error) return std::unexpected(failure(name, error));
      return {};
    }
    if (old_type != fs::file_type::regular) return std::unexpected(fmt::format("{}.old: not a regular file", name));
    // Without a second name for the new file the old copy still comes back by one rename; the
    // new file is lost, and the name never goes missing.
    if (!exists_quietly(p.failed) && exists_quietly(p.target)) {
      if (!alive()) return {};
      (void)keep_copy(p.target, p.failed);
    }
    if (!alive()) return {};
    fs::rename(p.old_copy, p.target, error);
    if (error) return std::unexpected(failure(name, error));
    return {};
  }

  // Undoes an apply: every file back, then update.json goes. The ".failed" copies go last: while
  // update.json is there they tell the next start that an undo had begun. So do refused links:
  // a start after a death here refuses them again.
  void undo_all(std::span<const std::string> names, std::span<const std::string> added) {
    for (size_t i = names.size(); i-- > 0;) {
      (void)set_aside(names[i], is_listed(added, names[i]));
      if (stopped_) return;
    }
    remove(folder_ / STATE_FILE);
    for (const std::string& name : names) remove(paths_of(folder_, name).failed);
    for (const fs::path& link : refused_links_) remove(link);
  }

  // install.json names the new version and lists every file it brought; then the staging folder
  // goes. In this order, a start that finds the staging folder still rewrites the record, so a
  // record that cannot be written keeps the folder, and its error is the result.
  std::expected<void, std::string> finish(const std::vector<std::string>& names, const Version& version) {
    if (!alive()) return {};
    // The renames reach the disk before install.json tells of them.
    std::vector<fs::path> folders{folder_};
    for (const std::string& name : names) {
      const fs::path parent = join_relative_path(folder_, name).parent_path();
      if (std::find(folders.begin(), folders.end(), parent) == folders.end()) folders.push_back(parent);
    }
    for (const fs::path& folder : folders) (void)sync_path(folder, O_RDONLY | O_DIRECTORY);
    if (auto written = write_install_record(folder_, updated_install_record(read_install_record(folder_), names, version));
        !written)
      return written;
    if (!alive()) return {};
    remove_staging(folder_);
    return {};
  }

 private:
  const fs::path& folder_;
  const FileStep& step_;
  bool stopped_ = false;
  std::vector<fs::path> refused_links_;
};

std::unexpected<std::string> interrupted() { return std::unexpected(std::string("interrupted")); }

}  // namespace

InstallLock::InstallLock(const fs::path& folder) {
  auto taken = sys::FileLock::take(folder / INSTALL_LOCK_FILE, false, std::nullopt);
  if (taken && *taken) lock_.emplace(std::move(**taken));
}

InstallLock::InstallLock(const fs::path& folder, const LockWait& wait) {
  const fs::path file = folder / INSTALL_LOCK_FILE;
  const auto before_notice = std::min(wait.notice_after, wait.limit);
  for (bool told = false;; told = true) {
    auto taken = sys::FileLock::take(file, false, told ? wait.limit - before_notice : before_notice);
    if (!taken) return;  // refused: see the other constructor
    if (*taken) {
      lock_.emplace(std::move(**taken));
      return;
    }
    if (told || before_notice == wait.limit) {
      timed_out_ = true;
      return;
    }
    if (wait.waiting) wait.waiting(fmt::format("update: waiting for another program to release {}", file.string()));
  }
}

bool is_never_added(std::string_view name) {
  return name == PROGRAM_FILE || name == INSTALL_RECORD_FILE || name == INSTALL_LOCK_FILE;
}

std::expected<void, std::string> apply_staged_files(const fs::path& folder, const StagedUpdate& staged,
                                                    const FileStep& step) {
  const InstallLock lock(folder);
  if (!staging_is_real_folder(folder)) {
    remove_staging(folder);
    return std::unexpected(not_a_folder_text(folder / STAGING_FOLDER));
  }
  Mover mover(folder, step);
  // ".old" and ".failed" copies left from an earlier time would read as this apply's own.
  for (const std::string& name : staged.files) {
    const FilePaths p = paths_of(folder, name);
    mover.remove(p.old_copy);
    mover.remove(p.failed);
  }
  if (!mover.alive()) return interrupted();
  UpdateState state{.files = staged.files, .version = staged.version};
  // An undo sets aside only the files that this list names and no ".old" copy stands for.
  for (const std::string& name : staged.files)
    if (!exists_quietly(join_relative_path(folder, name)) && !is_listed(state.added, name)) state.added.push_back(name);
  if (auto written = sys::replace_file(folder / STATE_FILE, update_state_text(state)); !written)
    return std::unexpected(fmt::format("{}: {}", (folder / STATE_FILE).string(), sys::os_error_text(written.error().code)));
  for (const std::string& name : staged.files) {
    auto moved = mover.move_in(name);
    if (mover.stopped()) return interrupted();
    if (!moved) {
      mover.undo_all(staged.files, state.added);
      if (mover.stopped()) return interrupted();
      return moved;
    }
  }
  // Every file is in place: the new version starts next. A record not written now is written by
  // that start, which finds update.staging still there, or is said in its window.
  (void)mover.finish(staged.files, staged.version);
  if (mover.stopped()) return interrupted();
  return {};
}

bool apply_was_interrupted(const fs::path& folder, const UpdateState& state) {
  return !state.rolled_back && state.attempts == 0 && exists_quietly(folder / STAGING_FOLDER);
}

std::expected<ResumeOutcome, std::string> finish_interrupted_apply(const fs::path& folder, const UpdateState& state,
                                                                   const FileStep& step) {
  Mover mover(folder, step);
  // Files from anywhere else never come in. Without its staged files the apply cannot finish; the
  // ".old" copies tell which files it had moved. The link goes last: until update.json is gone, it
  // tells a start after a death here that this apply is still to be undone.
  if (!staging_is_real_folder(folder)) {
    mover.undo_all(state.files, state.added);
    if (mover.alive()) remove_staging(folder);
    return ResumeOutcome::Undone;
  }
  for (const std::string& name : state.files) {
    if (exists_quietly(paths_of(folder, name).failed)) {
      mover.undo_all(state.files, state.added);  // an undo had begun: it is finished, never turned round
      return ResumeOutcome::Undone;
    }
  }
  bool moved_any = false;
  for (const std::string& name : state.files) {
    moved_any = moved_any || find_staged(folder, name).kind == StagedFile::Present;
    const bool done = mover.move_in(name).has_value();
    if (mover.stopped()) return ResumeOutcome::Undone;
    if (!done) {
      mover.undo_all(state.files, state.added);
      return ResumeOutcome::Undone;
    }
  }
  auto recorded = mover.finish(state.files, state.version);
  // After a move the program starts again, and that start writes the record or says why not.
  if (moved_any) return ResumeOutcome::Finished;
  if (!recorded) return std::unexpected(std::move(recorded.error()));
  return ResumeOutcome::AlreadyInPlace;
}

std::expected<void, std::string> roll_back_files(const fs::path& folder, const UpdateState& state) {
  const FileStep never_stops;
  Mover mover(folder, never_stops);
  std::expected<void, std::string> result;
  for (const std::string& name : state.files)
    if (auto back = mover.set_aside(name, is_listed(state.added, name)); !back && result) result = std::move(back);
  return result;
}

}  // namespace update
