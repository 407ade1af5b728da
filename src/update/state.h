#pragma once
// The state that carries an applied update across restarts (update.json in the install folder) and
// the start-up steps that act on it: a new version's first start is recorded, a new version whose
// first start died is rolled back, and a version whose window came up is confirmed.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "update/source.h"
#include "update/version.h"

namespace update {

struct UpdateState {
  std::vector<std::string> files;  // safe relative names, in install order
  Version version;
  uint32_t attempts = 0;  // 0 until the new version's first start, then 1
  uint32_t pid = 0;       // process id of that first start
  bool rolled_back = false;
  bool notified = false;
  // The listed files that the update added (none was installed under the name): only these may
  // an undo set aside without an ".old" copy. Written as "added" only when there are any.
  std::vector<std::string> added;
  // After a roll-back: the start that tells of it (0: none yet). While that start runs, no other
  // one tells it too. Written as "notice_pid" only when set.
  uint32_t notice_pid = 0;

  friend bool operator==(const UpdateState&, const UpdateState&) = default;
};

// Resumed: an apply that the program's death cut short was finished just now; like RolledBack,
// the caller starts the program again, so that the new version makes its own first start.
// Replaced: while this start waited for the folder, another one replaced the program file it runs
// from; it starts the program again, so that the installed version takes its own steps.
enum class PendingCode : uint8_t { None, FirstStart, RolledBack, RollbackNotice, Resumed, Replaced };

// What a start could not do; the window's status line tells it (settle_problem_text).
struct SettleProblem {
  enum Kind : uint8_t {
    NotRestored,  // a roll-back could not put every file back; the next start tries again
    NotRecorded,  // the roll-back is done, but update.json or install.json could not record it
    // The new version's files are in place, but install.json or update.json could not tell of
    // them; the next start tries again.
    InstalledNotRecorded,
    NotAFile,     // update.json or install.json is not a regular file
    FolderBusy,   // another program held install.lock too long: nothing was settled
  };
  Kind kind = NotAFile;
  Version version;
  std::string error;  // the failure's own text, with its path or file name

  friend bool operator==(const SettleProblem&, const SettleProblem&) = default;
};

struct PendingUpdate {
  PendingCode code = PendingCode::None;
  Version version;  // for RolledBack, RollbackNotice and Resumed
  std::optional<SettleProblem> problem;
  // For a restart: handed to the restarted start (StartSelf::restart_mark), which never restarts
  // again while update.json stays as this start left it.
  std::string mark;
};

// How long a start waits while another program holds the install folder's lock: past
// `notice_after` it says what it waits for (`waiting`), past `limit` it opens without settling.
struct LockWait {
  std::chrono::milliseconds notice_after{3000};
  std::chrono::milliseconds limit{15000};
  std::function<void(const std::string&)> waiting;
};

// What a start knows of itself besides its process id.
struct StartSelf {
  // The program file this process was started from; when another file has taken its name, this
  // process must not act as the installed version. None: not checked.
  std::optional<std::filesystem::path> program;
  std::string restart_mark;  // PendingUpdate::mark of the start that restarted this one
  // False for a start that opens no window (no display): the user never sees it, so it is
  // neither the new version's first start nor the one that tells of a roll-back.
  bool shows_window = true;
  LockWait lock_wait;
};

// None for a missing, unreadable or malformed update.json, and for one that lists the program or
// an installer's file as added by the update (damaged: a roll-back would set it aside).
std::optional<UpdateState> read_update_state(const std::filesystem::path& folder);
// The same reading of update.json's text, and the text it is written as.
std::optional<UpdateState> parse_update_state(std::string_view text);
std::string update_state_text(const UpdateState& state);

// Pretty-printed, with a final line feed, through a temporary file and a rename.
std::expected<void, std::string> write_update_state(const UpdateState& state, const std::filesystem::path& folder);

// The source, kept only for an installed copy: one with a file install.json beside the program.
std::optional<UpdateSource> detect_install_folder(std::optional<UpdateSource> source,
                                                  const std::optional<std::filesystem::path>& program_folder);

// Runs before the window of every start; see PendingCode. A start never stops because of a failed
// write or rename: what matters to the user comes back as the problem. Runs under the install
// folder's lock, reading update.json there, so two starts never settle one folder at once; when
// another program keeps the lock beyond self.lock_wait, nothing is settled (FolderBusy).
// A damaged update.json (see read_update_state) is left alone.
// Also removes the temporary files of state writes that a death left behind.
PendingUpdate settle_pending_update(const std::filesystem::path& folder, uint32_t own_pid, const StartSelf& self = {});

// After the first paint of the window: when this process is the recorded first start of a new
// version, the update becomes final (".old" copies and update.json removed) and its version is
// returned for the status line. update.json goes before the ".old" copies; when it cannot go,
// nothing is confirmed and the copies stay for the roll-back of the next start. Under the lock.
std::optional<Version> confirm_update(const std::filesystem::path& folder, uint32_t own_pid);

// After the first paint of a window that shows a roll-back's notice: the notice counts as given.
// Only the start that settling gave the notice marks it; under the lock.
void notice_shown(const std::filesystem::path& folder, uint32_t own_pid);

// The status line texts of a confirmed update and of a roll-back notice.
std::string confirmed_update_text(const Version& version, bool english);
std::string rollback_notice_text(const Version& version, bool english);
std::string settle_problem_text(const SettleProblem& problem, bool english);

}  // namespace update
