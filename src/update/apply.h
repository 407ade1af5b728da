#pragma once
// Moving a finished download from update.staging into the install folder, in an order that a
// later start can finish or undo: update.json first, then for each file its old copy kept under a
// second name (".old") and the staged file renamed over the installed one, then install.json,
// then the staging folder goes. The installed name never goes missing: a death at any moment
// leaves a program that starts and can settle the rest.
// Every step is recognisable from the files: a staged file not yet moved, an ".old" copy beside
// a moved one, and, while an apply is undone or a new version rolled back, the new file kept as
// ".failed" before its old copy takes the installed name back.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <optional>
#include <string>
#include <string_view>

#include "sys/file_lock.h"
#include "update/events.h"
#include "update/state.h"

namespace update {

// The program's own file in the install folder.
inline constexpr const char* PROGRAM_FILE = "velmora";

// The installer's lock file in the install folder: one process at a time installs, uninstalls,
// settles, applies, rolls back or confirms there.
inline constexpr const char* INSTALL_LOCK_FILE = "install.lock";

// Held while update files in the install folder change; waits as long as another holder works.
// A folder that refuses the lock file (read-only, gone) is not locked: nobody can change it either.
// Its file goes with it, as the installer's does, as the very last step: a start arriving after the
// removal locks a new file at once, so nothing may be written between the two.
class InstallLock {
 public:
  explicit InstallLock(const std::filesystem::path& folder);
  // Waits only as `wait` says; when the time runs out the folder is not locked and timed_out().
  InstallLock(const std::filesystem::path& folder, const LockWait& wait);
  InstallLock(const InstallLock&) = delete;
  InstallLock& operator=(const InstallLock&) = delete;
  ~InstallLock() {
    if (lock_ && !keep_file_) lock_->remove_file();
  }
  // The lock file stays for the next start to remove: the step just before the letting go must
  // be the last one a death can interrupt.
  void keep_file() { keep_file_ = true; }
  bool timed_out() const { return timed_out_; }

 private:
  std::optional<sys::FileLock> lock_;
  bool keep_file_ = false;
  bool timed_out_ = false;
};

// The program and the installer's own files of the folder: an update never adds them, and no
// roll-back or undo ever sets them aside (the folder would be left without them).
bool is_never_added(std::string_view name);

// Asked before every change to the install folder; false stops the work at once, as if the
// program had died there. Only tests stop it.
using FileStep = std::function<bool()>;

// Errors: "{}: {}" with the path of update.json (nothing moved), or with a file's relative name
// (everything moved before it put back); "{}: not a folder of the installation" with the path of an
// update.staging that is a link or no folder (removed, nothing moved), or of such a step inside it
// ("{}: not a regular file" for the staged file itself): everything moved before is put back and a
// link removed, never followed. A stop gives the error "interrupted" and undoes nothing. Once every
// file is in place the apply succeeds, also when install.json cannot be written: update.staging
// then stays, and the next start writes it.
// Runs under the install folder's lock. Each staged file reaches the disk before it is renamed
// into place, and the folders after, so a power loss never leaves an empty program.
std::expected<void, std::string> apply_staged_files(const std::filesystem::path& folder, const StagedUpdate& staged,
                                                    const FileStep& step = {});

// An apply that did not run to its end: update.json not yet started and update.staging still there
// (also when it is no real folder: the finish refuses it).
bool apply_was_interrupted(const std::filesystem::path& folder, const UpdateState& state);

// Finishes such an apply, or, when a file cannot be moved, an undo had begun or update.staging (or
// a step of a staged path inside it) is no real folder of the installation (a link is removed,
// never followed), undoes every move and removes update.json: the folder then holds the previous
// version whole. A process that started from a half-moved folder may run either version's
// program: after a move it must start again. With every file already in place and install.json
// not writable, the error is the write's ("{call} {path}: {system text}"): update.staging stays,
// so the next start tries again.
enum class ResumeOutcome : uint8_t { AlreadyInPlace, Finished, Undone };
std::expected<ResumeOutcome, std::string> finish_interrupted_apply(const std::filesystem::path& folder,
                                                                   const UpdateState& state, const FileStep& step = {});

// Puts each listed file back to its ".old" copy, the new one left as ".failed" (a file the state
// lists as added only moves to ".failed"; where no ".failed" name can be made, the old copy is
// renamed straight over the new file). Run again after a death, it finishes the files it had not
// finished and leaves the others: a file with no ".old" copy that is not listed as added is
// already back. The error "{}: {}" (relative name, system text) names the first file that could
// not be put back, an added one that could not be set aside included; the others are back.
std::expected<void, std::string> roll_back_files(const std::filesystem::path& folder, const UpdateState& state);

}  // namespace update
