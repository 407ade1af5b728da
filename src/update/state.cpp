#include "update/state.h"

#include "json/json.h"
#include "update/apply.h"
#include "update/install_record.h"
#include "sys/files.h"
#include "sys/pid.h"
#include "sys/text.h"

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

}  // namespace

std::optional<UpdateState> read_update_state(const fs::path& folder) {
  auto bytes = sys::read_file(folder / STATE_FILE);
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
  return state;
}

std::expected<void, std::string> write_update_state(const UpdateState& state, const fs::path& folder) {
  return sys::write_file_atomically(folder / STATE_FILE, update_state_text(state));
}

std::string update_state_text(const UpdateState& state) {
  json::JsonArray files;
  for (const std::string& name : state.files) files.emplace_back(name);
  const json::JsonValue value(json::JsonObject{
      {"version", version_text(state.version)},
      {"files", std::move(files)},
      {"attempts", state.attempts},
      {"pid", state.pid},
      {"rolled_back", state.rolled_back},
      {"notified", state.notified},
  });
  return pretty(value);
}

std::optional<UpdateSource> detect_install_folder(std::optional<UpdateSource> source,
                                                  const std::optional<fs::path>& program_folder) {
  if (!source || !program_folder) return std::nullopt;
  std::error_code error;
  if (!fs::is_regular_file(*program_folder / INSTALL_RECORD_FILE, error)) return std::nullopt;
  return source;
}

PendingUpdate settle_pending_update(const fs::path& folder, uint32_t own_pid) {
  remove_write_leftovers(folder);
  auto state = read_update_state(folder);
  if (!state) return {};
  if (state->rolled_back) {
    for (const std::string& name : state->files) remove_quietly(path_with_suffix(join_relative_path(folder, name), ".failed"));
    if (state->notified) return {};
    state->notified = true;
    (void)write_update_state(*state, folder);
    // The program now running is the one the roll-back restored: install.json must name it.
    (void)set_install_version(folder, own_version());
    return {PendingCode::RollbackNotice, state->version};
  }
  if (apply_was_interrupted(folder, *state) &&
      finish_interrupted_apply(folder, *state) != ResumeOutcome::AlreadyInPlace) {
    return {PendingCode::Resumed, state->version};
  }
  if (state->attempts != 0) {
    const bool died = state->pid == own_pid || state->pid > INT32_MAX ||
                      sys::process_has_ended(static_cast<int>(state->pid));
    if (!died) return {};
    // Each step of the roll-back shows in the files, so a start after a death here finishes it.
    roll_back_files(folder, state->files);
    state->rolled_back = true;
    state->notified = false;
    (void)write_update_state(*state, folder);
    return {PendingCode::RolledBack, state->version};
  }
  state->attempts = 1;
  state->pid = own_pid;
  (void)write_update_state(*state, folder);
  return {PendingCode::FirstStart, {}};
}

std::optional<Version> confirm_update(const fs::path& folder, uint32_t own_pid) {
  auto state = read_update_state(folder);
  if (!state || state->rolled_back || state->attempts == 0 || state->pid != own_pid) return std::nullopt;
  // update.json goes first: once the ".old" copies are going, no later start may take the new
  // version for a failed one. Copies left by a death here go with the next apply or uninstall.
  remove_quietly(folder / STATE_FILE);
  for (const std::string& name : state->files) remove_quietly(path_with_suffix(join_relative_path(folder, name), ".old"));
  return state->version;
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

}  // namespace update
