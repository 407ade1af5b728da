#include "update/apply.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>
#include <vector>

#include "sys/files.h"
#include "sys/process.h"
#include "update/install_record.h"
#include "update/staging.h"

namespace update {

namespace fs = std::filesystem;

namespace {

constexpr const char* STATE_FILE = "update.json";

// The four places of one listed file.
struct FilePaths {
  fs::path target;  // installed
  fs::path staged;
  fs::path old_copy;
  fs::path failed;  // the new file set aside by an undo or a roll-back
};

FilePaths paths_of(const fs::path& folder, const std::string& name) {
  const fs::path target = join_relative_path(folder, name);
  return {target, join_relative_path(folder / STAGING_FOLDER, name), path_with_suffix(target, ".old"),
          path_with_suffix(target, ".failed")};
}

fs::file_type type_of(const fs::path& path) {
  std::error_code error;
  const fs::file_type type = fs::symlink_status(path, error).type();
  return error ? fs::file_type::not_found : type;
}

bool exists_quietly(const fs::path& path) { return type_of(path) != fs::file_type::not_found; }

std::string failure(std::string_view what, const std::error_code& error) {
  return fmt::format("{}: {}", what, sys::os_error_text(error.value()));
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
  std::expected<void, std::string> move_in(const std::string& name) {
    const FilePaths p = paths_of(folder_, name);
    std::error_code error;
    if (!exists_quietly(p.staged)) {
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
    fs::rename(p.staged, p.target, error);
    if (error) return std::unexpected(failure(name, error));
    return {};
  }

  // Puts one file back the way it was before the apply: the new one is kept as ".failed", then
  // the old copy is renamed over it. A file that was never moved only loses its ".old" name.
  void set_aside(const std::string& name) {
    const FilePaths p = paths_of(folder_, name);
    std::error_code ignored;
    if (exists_quietly(p.staged)) {
      remove(p.old_copy);
      return;
    }
    const fs::file_type old_type = type_of(p.old_copy);
    if (old_type != fs::file_type::not_found && old_type != fs::file_type::regular) return;
    if (!exists_quietly(p.failed)) {
      if (old_type == fs::file_type::not_found) {
        if (exists_quietly(p.target) && alive()) fs::rename(p.target, p.failed, ignored);  // added by the update
        return;
      }
      if (exists_quietly(p.target)) {
        if (!alive()) return;
        // Without a second name the new file stays: a new program is better than none.
        if (keep_copy(p.target, p.failed)) return;
      }
    }
    if (old_type == fs::file_type::not_found || !alive()) return;
    fs::rename(p.old_copy, p.target, ignored);
  }

  // Undoes an apply: every file back, then update.json goes. The ".failed" copies go last: while
  // update.json is there they tell the next start that an undo had begun.
  void undo_all(std::span<const std::string> names) {
    for (size_t i = names.size(); i-- > 0;) {
      set_aside(names[i]);
      if (stopped_) return;
    }
    remove(folder_ / STATE_FILE);
    for (const std::string& name : names) remove(paths_of(folder_, name).failed);
  }

  // install.json names the new version and lists every file it brought; then the staging folder
  // goes. In this order, a start that finds the staging folder still rewrites the record.
  void finish(const std::vector<std::string>& names, const Version& version) {
    if (!alive()) return;
    (void)write_install_record(folder_, updated_install_record(read_install_record(folder_), names, version));
    if (!alive()) return;
    std::error_code ignored;
    fs::remove_all(folder_ / STAGING_FOLDER, ignored);
  }

 private:
  const fs::path& folder_;
  const FileStep& step_;
  bool stopped_ = false;
};

std::unexpected<std::string> interrupted() { return std::unexpected(std::string("interrupted")); }

}  // namespace

std::expected<void, std::string> apply_staged_files(const fs::path& folder, const StagedUpdate& staged,
                                                    const FileStep& step) {
  Mover mover(folder, step);
  // ".old" and ".failed" copies left from an earlier time would read as this apply's own.
  for (const std::string& name : staged.files) {
    const FilePaths p = paths_of(folder, name);
    mover.remove(p.old_copy);
    mover.remove(p.failed);
  }
  if (!mover.alive()) return interrupted();
  const UpdateState state{.files = staged.files, .version = staged.version};
  if (auto written = sys::replace_file(folder / STATE_FILE, update_state_text(state)); !written)
    return std::unexpected(fmt::format("{}: {}", (folder / STATE_FILE).string(), sys::os_error_text(written.error().code)));
  for (const std::string& name : staged.files) {
    auto moved = mover.move_in(name);
    if (mover.stopped()) return interrupted();
    if (!moved) {
      mover.undo_all(staged.files);
      if (mover.stopped()) return interrupted();
      return moved;
    }
  }
  mover.finish(staged.files, staged.version);
  if (mover.stopped()) return interrupted();
  return {};
}

bool apply_was_interrupted(const fs::path& folder, const UpdateState& state) {
  std::error_code error;
  return !state.rolled_back && state.attempts == 0 && fs::is_directory(folder / STAGING_FOLDER, error);
}

ResumeOutcome finish_interrupted_apply(const fs::path& folder, const UpdateState& state, const FileStep& step) {
  Mover mover(folder, step);
  for (const std::string& name : state.files) {
    if (exists_quietly(paths_of(folder, name).failed)) {
      mover.undo_all(state.files);  // an undo had begun: it is finished, never turned round
      return ResumeOutcome::Undone;
    }
  }
  bool moved_any = false;
  for (const std::string& name : state.files) {
    moved_any = moved_any || exists_quietly(paths_of(folder, name).staged);
    const bool done = mover.move_in(name).has_value();
    if (mover.stopped()) return ResumeOutcome::Undone;
    if (!done) {
      mover.undo_all(state.files);
      return ResumeOutcome::Undone;
    }
  }
  mover.finish(state.files, state.version);
  return moved_any ? ResumeOutcome::Finished : ResumeOutcome::AlreadyInPlace;
}

void roll_back_files(const fs::path& folder, std::span<const std::string> files) {
  const FileStep never_stops;
  Mover mover(folder, never_stops);
  for (const std::string& name : files) mover.set_aside(name);
}

}  // namespace update
