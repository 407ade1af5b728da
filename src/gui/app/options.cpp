// Building the state at start-up: defaults, the settings file, the built-in engine, then the
// command line's choices.
#include <algorithm>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "gui/app/actions.h"
#include "gui/app/game.h"
#include "gui/app/stored.h"
#include "gui/app/update_flow.h"
#include "sys/paths.h"
#include "sys/processors.h"
#include "update/state.h"

namespace app {

namespace {

namespace fs = std::filesystem;
using settings::BuiltinBuild;

constexpr std::string_view BUILTIN_NAME = "KorvaneNNUE";

void apply_settings(App& app, settings::Settings s) {
  app.language = s.language;
  app.time_control = std::min<uint64_t>(s.time_control, 5);
  app.board_theme = s.board_theme <= 3 ? s.board_theme : 0;
  app.flipped = s.flipped;
  app.engines = std::move(s.engines);
  for (int side = 0; side < 2; ++side) {
    const auto& p = s.players[side];
    app.players[side] = p && *p < app.engines.size() ? PlayerChoice::engine_at(*p) : PlayerChoice::human();
  }
  app.window = s.window;
  app.match_settings = s.match;
  app.check_updates = s.check_updates;
  app.skipped_version = s.skipped_version;
}

struct BuiltinProgram {
  fs::path path;
  BuiltinBuild build;
};

std::optional<BuiltinProgram> find_builtin_program(const LaunchOptions& o) {
  if (!o.engines_folder) return std::nullopt;
  const fs::path avx2 = *o.engines_folder / "korvane-avx2";
  if (o.avx2 && sys::is_file(avx2)) return BuiltinProgram{avx2, BuiltinBuild::Avx2};
  const fs::path base = *o.engines_folder / "korvane-base";
  if (sys::is_file(base)) return BuiltinProgram{base, BuiltinBuild::Base};
  return std::nullopt;
}

void resolve_builtin_engine(App& app, const LaunchOptions& o) {
  const auto program = find_builtin_program(o);
  auto entry = std::find_if(app.engines.begin(), app.engines.end(),
                            [](const EngineEntry& e) { return e.builtin != BuiltinBuild::None; });
  if (entry != app.engines.end()) {
    if (program) {
      entry->name = BUILTIN_NAME;
      entry->command = {program->path.string(), {}, std::nullopt};
      entry->protocol = engine::Protocol::Uci;
      entry->builtin = program->build;
    } else {
      remove_engine(app, static_cast<uint64_t>(entry - app.engines.begin()));
    }
  } else if (program) {
    EngineEntry e;
    e.name = BUILTIN_NAME;
    e.command.path = program->path.string();
    e.builtin = program->build;
    app.engines.insert(app.engines.begin(), std::move(e));
    for (PlayerChoice& p : app.players) {
      if (p.engine) p.index += 1;
    }
    if (app.match_settings) {
      app.match_settings->first += 1;
      app.match_settings->second += 1;
    }
    if (!app.players[0].engine && !app.players[1].engine) app.players[1] = PlayerChoice::engine_at(0);
  }
  clocks_from_preset(app);
  app.turn_start = std::chrono::steady_clock::now();
}

// The file name without its last extension; a leading dot alone is no extension, and a path
// that ends in no file name (a parent-folder step) names nothing.
std::string engine_name_of(const fs::path& path) {
  const fs::path file = path.filename();
  if (file.empty() || file == "." || file == "..") return {};
  return file.stem().string();
}

void open_start_match(App& app, const std::array<uint64_t, 3>& start) {
  if (!app.dialog) return;
  auto* setup = std::get_if<dialog::MatchSetup>(&*app.dialog);
  if (!setup) return;
  const uint64_t processors = std::max<uint64_t>(sys::online_processor_count(), 1);
  setup->settings.rounds = std::min<uint64_t>(start[0], 7);
  setup->settings.concurrency = start[1] == 0 ? 1 : std::min(start[1], processors);
  setup->settings.sprt = std::min<uint64_t>(start[2], 4);
  perform_action(app, {ActionCode::StartMatch});
}

}  // namespace

std::expected<App, std::string> App::from_options(const LaunchOptions& o, events::UiWaker waker) {
  App app(std::move(waker));

  // A settings file that exists but cannot be read may hold the user's engines and choices: it is
  // shown, and every save reads it again and writes nothing while it cannot be read.
  std::optional<std::string> settings_notice;
  if (o.settings_path) {
    auto text = settings::read_settings_file(*o.settings_path);
    if (!text) {
      settings_notice = std::move(text.error());
    } else {
      auto read = *text ? settings::read_settings(**text, sys::online_processor_count()) : settings::SettingsRead{};
      app.settings_sync.file = read.settings;
      if (read.malformed) {
        // Said now with the name its copy takes at the first save; a name that cannot be found
        // is said instead, and that save writes nothing.
        auto copy = settings::backup_path(*o.settings_path, **text);
        if (copy) app.settings_sync.malformed = {**text, {*copy, read.not_json, false}};
        else settings_notice = std::move(copy.error());
      }
      apply_settings(app, std::move(read.settings));
    }
  }
  clocks_from_preset(app);
  app.turn_start = std::chrono::steady_clock::now();
  app.settings_sync.own = stored_settings(app);
  if (app.settings_sync.file)
    app.settings_sync.start_values = settings::differing_members(app.settings_sync.own, *app.settings_sync.file);

  if (!o.render) app.settings_path = o.settings_path;

  resolve_builtin_engine(app, o);

  app.update_source = o.update_source;
  app.program_folder = o.program_folder;

  if (o.language) app.language = *o.language;
  if (o.theme) app.board_theme = *o.theme;
  if (o.time_control) app.time_control = *o.time_control;
  app.flipped = app.flipped || o.flip;

  for (const fs::path& path : o.engine_paths) {
    EngineEntry e;
    e.name = engine_name_of(path);
    e.command.path = path.string();
    app.engines.push_back(std::move(e));
  }

  const std::optional<uint64_t> numbers[2] = {o.white, o.black};
  for (int side = 0; side < 2; ++side) {
    if (!numbers[side]) continue;
    const uint64_t n = *numbers[side];
    if (n == 0) return std::unexpected(std::string("--white/--black: engines are numbered from 1"));
    if (n > app.engines.size()) return std::unexpected(fmt::format("--white/--black: there is no engine {}", n));
    app.players[side] = PlayerChoice::engine_at(n - 1);
  }

  set_game(app, o.game);

  if (o.start_action) perform_action(app, *o.start_action);
  if (o.pgn_text) load_pgn_text(app, *o.pgn_text);
  if (o.editor) perform_action(app, {ActionCode::OpenEditor});
  if (o.open_match || o.match_start) {
    perform_action(app, {ActionCode::OpenMatch});
    if (o.match_start) open_start_match(app, *o.match_start);
  }
  if (o.analysis_lines) {
    perform_action(app, {ActionCode::ToggleAnalysis});
    const uint64_t lines = std::min<uint64_t>(*o.analysis_lines, 4);
    for (uint64_t i = 1; i < lines; ++i) perform_action(app, {ActionCode::NextLineCount});
  }
  if (o.ply) perform_action(app, {ActionCode::GoToPly, 0, 0, *o.ply});
  // What differs from the file now is the start-up's (the built-in engine, the command line's
  // choices): written at the first save unless another window changed those values meanwhile.
  app.settings_sync.take_start_values(stored_settings(app));

  // Last, as the start-up actions clear the status. One notice after the other: an update's
  // first, then a start-up action's own (a --pgn error), then the settings file's.
  std::optional<std::string> action_notice = std::exchange(app.status, std::nullopt);
  if (o.update_problem) {
    show_notice(app, update::settle_problem_text(*o.update_problem, app.language == Language::English));
  } else if (o.rollback_notice) {
    show_notice(app, update::rollback_notice_text(*o.rollback_notice, app.language == Language::English));
  }
  if (app.settings_sync.malformed)
    settings_notice = settings::malformed_notice(*o.settings_path, app.settings_sync.malformed->kept, app.language);
  if (action_notice && action_notice != settings_notice) show_notice(app, std::move(*action_notice));
  if (settings_notice) show_notice(app, std::move(*settings_notice));

  if (app.check_updates) start_update_check(app, false);
  return app;
}

}  // namespace app
