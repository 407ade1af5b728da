#include "update/apply.h"

#include <fmt/format.h>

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

// The three places of one listed file.
struct FilePaths {
  fs::path target;  // installed
  fs::path staged;
  fs::path old_copy;
};

FilePaths paths_of(const fs::path& folder, const std::string& name) {
  const fs::path target = join_relative_path(folder, name);
  return {target, join_relative_path(folder / STAGING_FOLDER, name), path_with_suffix(target, ".old")};
}

bool exists_quietly(const fs::path& path) {
  std::error_code error;
  return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

std::string failure(std::string_view what, const std::error_code& error) {
  return fmt::format("{}: {}", what, sys::os_error_text(error.value()));
}

class Mover {
 public:
  Mover(const fs::path& folder, const ApplyStep& step) : folder_(folder), step_(step) {}

  bool alive() {
    if (stopped_ || !step_ || step_()) return !stopped_;
    stopped_ = true;
    return false;
  }
  bool stopped() const { return stopped_; }

  // Puts one file back the way it was before the apply: a file that came from the staging folder
  // returns there (so the folder again reads "not moved"), then the old copy takes its name back.
  void undo(const std::string& name) {
    const FilePaths p = paths_of(folder_, name);
    std::error_code ignored;
    if (exists_quietly(p.target) && !exists_quietly(p.staged)) {
      if (!alive()) return;
      fs::create_directories(p.staged.parent_path(), ignored);
      fs::rename(p.target, p.staged, ignored);
    }
    if (!exists_quietly(p.target) && exists_quietly(p.old_copy)) {
      if (!alive()) return;
      fs::rename(p.old_copy, p.target, ignored);
    }
  }

  void undo_all(const std::vector<std::string>& names, size_t count) {
    for (size_t i = count; i-- > 0;) {
      undo(names[i]);
      if (stopped_) return;
    }
    if (!alive()) return;
    std::error_code ignored;
    fs::remove(folder_ / STATE_FILE, ignored);
  }

  // Moves one staged file into place, its previous copy aside as ".old". Resumes a move that was
  // cut short after the old copy was set aside.
  std::expected<void, std::string> move_in(const std::string& name) {
    const FilePaths p = paths_of(folder_, name);
    std::error_code error;
    if (!alive()) return {};
    fs::create_directories(p.target.parent_path(), error);
    if (error) return std::unexpected(failure(name, error));
    if (exists_quietly(p.target)) {
      if (!alive()) return {};
      fs::rename(p.target, p.old_copy, error);
      if (error) return std::unexpected(failure(name, error));
    }
    if (!alive()) return {};
    fs::rename(p.staged, p.target, error);
    if (error) return std::unexpected(failure(name, error));
    return {};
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
  const ApplyStep& step_;
  bool stopped_ = false;
};

std::unexpected<std::string> interrupted() { return std::unexpected(std::string("interrupted")); }

}  // namespace

std::expected<void, std::string> apply_staged_files(const fs::path& folder, const StagedUpdate& staged,
                                                    const ApplyStep& step) {
  Mover mover(folder, step);
  // A ".old" copy left from an earlier time would read as this apply's own.
  for (const std::string& name : staged.files) {
    if (!mover.alive()) return interrupted();
    std::error_code ignored;
    fs::remove(paths_of(folder, name).old_copy, ignored);
  }
  if (!mover.alive()) return interrupted();
  const UpdateState state{.files = staged.files, .version = staged.version};
  if (auto written = sys::replace_file(folder / STATE_FILE, update_state_text(state)); !written)
    return std::unexpected(fmt::format("{}: {}", (folder / STATE_FILE).string(), sys::os_error_text(written.error().code)));
  for (size_t i = 0; i < staged.files.size(); ++i) {
    auto moved = mover.move_in(staged.files[i]);
    if (mover.stopped()) return interrupted();
    if (!moved) {
      mover.undo_all(staged.files, i + 1);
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

ResumeOutcome finish_interrupted_apply(const fs::path& folder, const UpdateState& state, const ApplyStep& step) {
  Mover mover(folder, step);
  bool moved_any = false;
  for (size_t i = 0; i < state.files.size(); ++i) {
    const FilePaths p = paths_of(folder, state.files[i]);
    bool done = true;
    if (exists_quietly(p.staged)) {
      done = mover.move_in(state.files[i]).has_value();
      moved_any = true;
    } else {
      done = exists_quietly(p.target);  // moved before the stop; gone is a loss that cannot be finished
    }
    if (mover.stopped()) return ResumeOutcome::Undone;
    if (!done) {
      mover.undo_all(state.files, state.files.size());
      return ResumeOutcome::Undone;
    }
  }
  mover.finish(state.files, state.version);
  return moved_any ? ResumeOutcome::Finished : ResumeOutcome::AlreadyInPlace;
}

}  // namespace update
