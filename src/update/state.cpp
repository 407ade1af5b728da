#include "update/state.h"

#include "json/json.h"
#include "update/apply.h"
#include "update/install_record.h"
#include "update/staging.h"
#include "sys/digest.h"
#include "sys/files.h"
#include "sys/pid.h"
#include "sys/text.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fmt/format.h>
#include <system_error>

namespace update {

namespace fs = std::filesystem;

namespace {

constexpr const char* STATE_FILE = "update.json";

// A state file's text as one JSON value: none when it is not UTF-8 or not one value.
std::optional<json::JsonValue> parse_json_text(std::string_view text) {
  if (!sys::is_valid_utf8(text)) return std::nullopt;
  auto value = json::parse_json(text);
  if (!value) return std::nullopt;
  return std::move(*value);
}

// A number truncated toward zero and clamped into 32 bits; anything else is 0.
uint32_t read_u32(const json::JsonValue& object, std::string_view key) {
  const json::JsonValue* member = json::json_get(object, key);
  const double* number = member ? member->as_number() : nullptr;
  if (!number || std::isnan(*number)) return 0;
  const double whole = std::trunc(*number);
  if (whole <= 0) return 0;
  if (whole >= 4294967295.0) return UINT32_MAX;
  return static_cast<uint32_t>(whole);
}

bool read_flag(const json::JsonValue& object, std::string_view key) {
  const json::JsonValue* member = json::json_get(object, key);
  const bool* flag = member ? member->as_bool() : nullptr;
  return flag && *flag;
}

std::string pretty(const json::JsonValue& value) {
  std::string text;
  json::write_value(value, text, 0);
  text += '\n';
  return text;
}

void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

// update.json's bytes; none when it is missing, no regular file, or too large for a state (which
// names the few files of one update), so a huge file is never read into memory whole.
std::optional<std::string> read_state_bytes(const fs::path& folder) {
  constexpr size_t STATE_LIMIT = 1 << 20;
  auto bytes = sys::read_small_regular_file(folder / STATE_FILE, STATE_LIMIT);
  if (!bytes || !*bytes) return std::nullopt;
  return std::move(**bytes);
}

// update.json as a start leaves it, in short: a restarted start compares it with its own.
std::string state_mark(const fs::path& folder) {
  auto bytes = read_state_bytes(folder);
  return bytes ? sys::hex_text(sys::sha256(*bytes)) : std::string("none");
}

// Whether this process runs the file that now has the program's name. When either cannot be
// seen, it is taken to: the check must never make a start restart for nothing.
bool runs_program_file(const fs::path& program) {
  struct stat running {}, named {};
  if (::stat("/proc/self/exe", &running) != 0 || ::stat(program.c_str(), &named) != 0) return true;
  return running.st_dev == named.st_dev && running.st_ino == named.st_ino;
}

// A FIFO or a folder under a state file's name would stall or fail every start without a word.
std::optional<SettleProblem> not_a_file(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (error || !fs::exists(status) || fs::is_regular_file(status)) return std::nullopt;
  return SettleProblem{SettleProblem::NotAFile, {}, fmt::format("{}: not a regular file", path.string())};
}

// Whether the start that took a roll-back's notice may still show it.
bool notice_taken_by_another(const UpdateState& state, uint32_t own_pid) {
  return state.notice_pid != 0 && state.notice_pid != own_pid && state.notice_pid <= INT32_MAX &&
         !sys::process_has_ended(static_cast<int>(state.notice_pid));
}

SettleProblem not_recorded(const UpdateState& state, const std::string& error) {
  return {SettleProblem::InstalledNotRecorded, state.version, error};
}

bool restarts(PendingCode code) {
  return code == PendingCode::RolledBack || code == PendingCode::Resumed || code == PendingCode::Replaced;
}

PendingUpdate settle_locked(const fs::path& folder, uint32_t own_pid, const StartSelf& self) {
  auto state = read_update_state(folder);
  if (!state) return {};
  // A start that waited for the folder may run a file that another start has since replaced:
  // only the installed program records a first start or speaks for the restored version.
  const bool installed = !self.program || runs_program_file(*self.program) || state_mark(folder) == self.restart_mark;
  if (state->rolled_back) {
    for (const std::string& name : state->files) remove_quietly(path_with_suffix(join_relative_path(folder, name), ".failed"));
    if (!installed) return {PendingCode::Replaced, state->version};
    // The program now running is the one the roll-back restored: install.json must name it, and
    // does so before the notice counts as given. Until it does, every start tries again and says so.
    if (auto named = set_install_version(folder, own_version()); !named)
      return {.problem = SettleProblem{SettleProblem::NotRecorded, state->version, std::move(named.error())}};
    // The notice is given by a window: this start takes it, and marks it given once its window has
    // shown it (notice_shown). A start that takes it and dies before leaves it to the next one.
    if (state->notified || !self.shows_window || notice_taken_by_another(*state, own_pid)) return {};
    if (state->notice_pid != own_pid) {
      state->notice_pid = own_pid;
      (void)write_update_state(*state, folder);
    }
    return {PendingCode::RollbackNotice, state->version};
  }
  if (apply_was_interrupted(folder, *state)) {
    const auto resumed = finish_interrupted_apply(folder, *state);
    // Every file is in place, but install.json does not list them yet: this is no first start
    // until it does, so update.staging stays and each start tries again.
    if (!resumed) return {.problem = not_recorded(*state, resumed.error())};
    if (*resumed != ResumeOutcome::AlreadyInPlace) return {PendingCode::Resumed, state->version};
  }
  if (state->attempts != 0) {
    const bool died = state->pid == own_pid || state->pid > INT32_MAX ||
                      sys::process_has_ended(static_cast<int>(state->pid));
    if (!died) return {};
    // Each step of the roll-back shows in the files, so a start after a death here finishes it.
    // Until every file is back, nothing is recorded: the next start tries again.
    if (auto restored = roll_back_files(folder, *state); !restored)
      return {PendingCode::RolledBack, state->version,
              SettleProblem{SettleProblem::NotRestored, state->version, std::move(restored.error())}};
    state->rolled_back = true;
    state->notified = false;
    if (auto written = write_update_state(*state, folder); !written)
      return {PendingCode::RolledBack, state->version,
              SettleProblem{SettleProblem::NotRecorded, state->version, std::move(written.error())}};
    return {PendingCode::RolledBack, state->version};
  }
  if (!installed) return {PendingCode::Replaced, state->version};
  // A start that cannot open its window (no display) says nothing of the new version: recorded,
  // its end would have the next start roll a good version back.
  if (!self.shows_window) return {};
  state->attempts = 1;
  state->pid = own_pid;
  // Not recorded, this is no first start: the next start makes it, and until then nothing
  // confirms the update.
  if (auto written = write_update_state(*state, folder); !written) return {.problem = not_recorded(*state, written.error())};
  return {PendingCode::FirstStart, {}};
}

}  // namespace

std::optional<UpdateState> read_update_state(const fs::path& folder) {
  auto bytes = read_state_bytes(folder);
  if (!bytes) return std::nullopt;
  return parse_update_state(*bytes);
}

std::optional<UpdateState> parse_update_state(std::string_view text) {
  auto value = parse_json_text(text);
  if (!value || !value->as_object()) return std::nullopt;
  const json::JsonValue* files = json::json_get(*value, "files");
  if (!files || !files->as_array()) return std::nullopt;
  auto version_text = json::json_get_string(*value, "version");
  auto version = version_text ? parse_version(*version_text) : std::nullopt;
  if (!version) return std::nullopt;
  UpdateState state{.version = *version};
  for (const json::JsonValue& item : *files->as_array())
    if (const std::string* name = item.as_string(); name && is_safe_file_name(*name)) state.files.push_back(*name);
  state.attempts = read_u32(*value, "attempts");
  state.pid = read_u32(*value, "pid");
  state.rolled_back = read_flag(*value, "rolled_back");
  state.notified = read_flag(*value, "notified");
  state.notice_pid = read_u32(*value, "notice_pid");
  if (const json::JsonValue* added = json::json_get(*value, "added"); added && added->as_array())
    for (const json::JsonValue& item : *added->as_array())
      if (const std::string* name = item.as_string(); name && is_safe_file_name(*name)) state.added.push_back(*name);
  // No update adds the program or the installer's files: a roll-back would set them aside.
  if (std::any_of(state.added.begin(), state.added.end(), [](const std::string& name) { return is_never_added(name); }))
    return std::nullopt;
  return state;
}

std::expected<void, std::string> write_update_state(const UpdateState& state, const fs::path& folder) {
  return sys::write_file_atomically(folder / STATE_FILE, update_state_text(state));
}

std::string update_state_text(const UpdateState& state) {
  json::JsonArray files;
  for (const std::string& name : state.files) files.emplace_back(name);
  json::JsonObject object{
      {"version", version_text(state.version)},
      {"files", std::move(files)},
      {"attempts", state.attempts},
      {"pid", state.pid},
      {"rolled_back", state.rolled_back},
      {"notified", state.notified},
  };
  if (!state.added.empty()) {
    json::JsonArray added;
    for (const std::string& name : state.added) added.emplace_back(name);
    object.push_back({"added", json::JsonValue(std::move(added))});
  }
  if (state.notice_pid != 0) object.push_back({"notice_pid", state.notice_pid});
  return pretty(json::JsonValue(std::move(object)));
}

std::optional<UpdateSource> detect_install_folder(std::optional<UpdateSource> source,
                                                  const std::optional<fs::path>& program_folder) {
  if (!source || !program_folder) return std::nullopt;
  std::error_code error;
  if (!fs::is_regular_file(*program_folder / INSTALL_RECORD_FILE, error)) return std::nullopt;
  return source;
}

PendingUpdate settle_pending_update(const fs::path& folder, uint32_t own_pid, const StartSelf& self) {
  for (const fs::path& file : {folder / STATE_FILE, folder / INSTALL_RECORD_FILE})
    if (auto problem = not_a_file(file)) return {.problem = std::move(problem)};
  // Another program that keeps the folder locked (a hung setup) must not keep the window away.
  const auto busy = [&folder] {
    return PendingUpdate{.problem = SettleProblem{SettleProblem::FolderBusy, {}, (folder / INSTALL_LOCK_FILE).string()}};
  };
  std::error_code error;
  if (!fs::exists(folder / STATE_FILE, error)) {
    remove_write_leftovers(folder);
    // A whole download whose apply never began (or was undone) is of no use to anyone, unless a
    // program of this folder still runs and may be downloading into it. A link under its name
    // goes itself, never what it names.
    if (fs::exists(fs::symlink_status(folder / STAGING_FOLDER, error)) && !sys::another_process_runs_from(folder)) {
      const InstallLock lock(folder, self.lock_wait);
      if (lock.timed_out()) return busy();
      if (!fs::exists(folder / STATE_FILE, error)) fs::remove_all(folder / STAGING_FOLDER, error);
    }
    return {};  // nothing pending: nothing written
  }
  const InstallLock lock(folder, self.lock_wait);
  if (lock.timed_out()) return busy();
  remove_write_leftovers(folder);
  PendingUpdate pending = settle_locked(folder, own_pid, self);
  if (restarts(pending.code)) {
    pending.mark = state_mark(folder);
    // The start before this one restarted for the very same state: a second restart would only
    // loop (a state that cannot be written, files that cannot be put back). Open as things are.
    if (pending.mark == self.restart_mark) pending.code = PendingCode::None;
  }
  return pending;
}

std::optional<Version> confirm_update(const fs::path& folder, uint32_t own_pid) {
  auto ours = [own_pid](const std::optional<UpdateState>& state) {
    return state && !state->rolled_back && state->attempts != 0 && state->pid == own_pid;
  };
  // Locked only when there is something to confirm; read again under the lock.
  if (!ours(read_update_state(folder))) return std::nullopt;
  const InstallLock lock(folder);
  auto state = read_update_state(folder);
  if (!ours(state)) return std::nullopt;
  // update.json goes first: once the ".old" copies are going, no later start may take the new
  // version for a failed one. Copies left by a death here go with the next apply or uninstall.
  // An update.json that stays has the next start roll back: it needs every copy for that.
  std::error_code error;
  if (!fs::remove(folder / STATE_FILE, error) && error) return std::nullopt;
  for (const std::string& name : state->files) remove_quietly(path_with_suffix(join_relative_path(folder, name), ".old"));
  return state->version;
}

void notice_shown(const fs::path& folder, uint32_t own_pid) {
  auto ours = [own_pid](const std::optional<UpdateState>& state) {
    return state && state->rolled_back && !state->notified && state->notice_pid == own_pid;
  };
  if (!ours(read_update_state(folder))) return;
  InstallLock lock(folder);
  auto state = read_update_state(folder);
  if (!ours(state)) return;
  // The mark is this start's last step in the folder, as the notice's last word: the lock file is
  // left for the next start to remove.
  lock.keep_file();
  state->notified = true;
  (void)write_update_state(*state, folder);
}

std::string confirmed_update_text(const Version& version, bool english) {
  return fmt::format("{} {}", english ? "The program was updated to version" : "Program güncellendi: sürüm",
                     version_text(version));
}

std::string rollback_notice_text(const Version& version, bool english) {
  return fmt::format("{} {}", version_text(version),
                     english ? "could not start; the previous version was restored."
                             : "sürümü açılamadı; önceki sürüme dönüldü.");
}

std::string settle_problem_text(const SettleProblem& problem, bool english) {
  switch (problem.kind) {
    case SettleProblem::NotRestored:
      return fmt::format("{} {}: {}", version_text(problem.version),
                         english ? "could not start, and the previous version could not be restored"
                                 : "sürümü açılamadı ve önceki sürüme dönülemedi",
                         problem.error);
    case SettleProblem::NotRecorded:
      return fmt::format("{} {}: {}", version_text(problem.version),
                         english ? "could not start; the previous version was restored, but this could not be recorded"
                                 : "sürümü açılamadı; önceki sürüme dönüldü, ancak bu kaydedilemedi",
                         problem.error);
    case SettleProblem::InstalledNotRecorded:
      return fmt::format("{} {}: {}", version_text(problem.version),
                         english ? "was installed, but this could not be recorded; the next start tries again"
                                 : "sürümü kuruldu, ancak bu kaydedilemedi; sonraki açılışta yeniden denenecek",
                         problem.error);
    case SettleProblem::FolderBusy:
      if (english) return fmt::format("The pending update was left for a later start: another program holds {}", problem.error);
      return fmt::format("Bekleyen güncelleme sonraki bir açılışa bırakıldı: {} başka bir program tarafından kullanılıyor",
                         problem.error);
    case SettleProblem::NotAFile: break;
  }
  return problem.error;
}

}  // namespace update
