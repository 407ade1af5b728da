#pragma once
// The application state: everything the window shows and changes, built from the defaults, the
// settings file and the command line. Used by one thread only; workers reach it through events.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chess/game.h"
#include "engine/engine.h"
#include "gui/dialog/dialog.h"
#include "gui/editor/editor.h"
#include "gui/events/events.h"
#include "gui/matchrun/matchrun.h"
#include "gui/session/session.h"
#include "gui/settings/settings.h"
#include "gui/texts/texts.h"
#include "pgn/pgn.h"
#include "tournament/clock.h"
#include "update/phase.h"
#include "update/source.h"
#include "update/state.h"

namespace app {

using Instant = std::chrono::steady_clock::time_point;
using settings::EngineEntry;
using texts::Language;

struct PlayerChoice {
  bool engine = false;
  uint64_t index = 0;  // into App::engines, when an engine

  static constexpr PlayerChoice human() { return {}; }
  static constexpr PlayerChoice engine_at(uint64_t i) { return {true, i}; }
  friend bool operator==(const PlayerChoice&, const PlayerChoice&) = default;
};

// Why a game ended outside the chess rules; `side` lost.
enum class GameEndKind : uint8_t { TimeForfeit = 0, Resigned = 1, IllegalMove = 2, EngineFailure = 3 };
struct GameEnd {
  GameEndKind kind;
  chess::Color side;
  std::string text;  // the engine's move text, or its error text
};

// One engine line as the window shows it; the score is from White's point of view.
struct InfoLine {
  std::optional<uint64_t> nps;
  std::string pv_text;
  std::vector<chess::Move> pv_moves;
  std::optional<uint32_t> depth;
  std::optional<engine::Score> score;
};

struct Analysis {
  std::optional<uint64_t> engine;  // none: analysis without an engine
  std::optional<uint64_t> pending_generation;
  std::vector<InfoLine> lines;     // index = MultiPV line - 1
  std::vector<chess::Move> line;   // the explored variation from the game's start
  uint32_t line_count = 1;         // 1 to 4
};

// Board input.
struct Drag {
  chess::Square origin = 0;
  chess::Piece piece = chess::EMPTY_CELL;  // colour 2: no drag
  bool active() const { return !piece.empty(); }
};
struct PromotionPicker {
  bool open = false;
  chess::Square from = 0;
  chess::Square to = 0;
};
struct Pointer {
  float x = 0;
  float y = 0;
};

enum class ActionCode : uint8_t {
  NewGame, Undo, FlipBoard, ToggleLanguage, NextBoardTheme, OpenSettings, ToggleShortcuts, ToggleUpdateCheck,
  CheckForUpdates, UpdateNow, SkipVersion, CancelDownload, NextTimeControl, NextPlayer, ToggleAnalysis,
  NextLineCount, NextAnalysisEngine, GoToPly, StepPly, PlayLineMove, OpenMatch, NextMatchChoice, ChooseBook,
  StartMatch, StopMatch, CloseMatch, HideMatch, OpenMatchGame, OpenPgn, SavePgn, CopyPgn, CopyFen, ChooseGame,
  OpenEditor, EditorPiece, EditorSide, EditorCastling, EditorEnPassant, EditorClear, EditorStartPosition,
  EditorApply, EditorCancel, OpenEngines, CloseDialog, AddEngine, RemoveEngine, OpenEngineOptions, PressOption,
  StepOption, EditOption, DefaultOptions, SaveOptions, Scroll,
};
inline constexpr size_t ACTION_CODE_COUNT = 53;

struct Action {
  ActionCode code = ActionCode::NewGame;
  int8_t argument = 0;
  uint8_t argument2 = 0;  // the piece kind of EditorPiece
  uint64_t payload = 0;
  friend bool operator==(const Action&, const Action&) = default;
};

// Work for the window after an action: file dialogs, the clipboard.
struct Effect {
  enum Kind : uint8_t { AddEngine, OpenPgn, ChooseBook, SavePgn, CopyText, Paste };
  Kind kind;
  std::string text;  // SavePgn, CopyText
};

// The game clock presets; untimed engines get 2000 ms per move.
struct GameTimeControl {
  bool timed;
  uint64_t base_s;
  uint64_t increment_s;
};
inline constexpr std::array<GameTimeControl, 6> GAME_TIME_CONTROLS = {
    {{false, 0, 0}, {true, 60, 0}, {true, 180, 2}, {true, 300, 3}, {true, 600, 5}, {true, 900, 10}}};
inline constexpr uint64_t UNTIMED_ENGINE_MOVE_MS = 2000;

// What the command line and the start-up steps hand to the application state.
struct LaunchOptions {
  chess::Game game{chess::start_position()};
  std::vector<std::filesystem::path> engine_paths;
  std::optional<uint64_t> white;  // engine numbers, counted from 1
  std::optional<uint64_t> black;
  std::optional<uint64_t> theme;
  std::optional<uint64_t> time_control;
  bool flip = false;
  std::optional<Language> language;
  std::optional<Action> start_action;
  bool editor = false;
  bool open_match = false;
  std::optional<std::array<uint64_t, 3>> match_start;  // rounds preset, games at once, SPRT preset
  std::optional<uint64_t> analysis_lines;
  std::optional<uint64_t> ply;
  std::optional<std::string> pgn_text;
  bool avx2 = false;
  std::optional<std::filesystem::path> settings_path;
  std::optional<std::filesystem::path> engines_folder;
  std::optional<update::UpdateSource> update_source;
  std::optional<std::filesystem::path> program_folder;
  std::optional<update::Version> rollback_notice;
  std::optional<update::SettleProblem> update_problem;  // what the settling of this start could not do
  bool render = false;
};

struct App {
  chess::Game game{chess::start_position()};
  std::vector<pgn::PgnTag> pgn_tags;
  std::array<PlayerChoice, 2> players{};
  std::array<tournament::Clock, 2> clocks{};
  uint64_t time_control = 0;
  Instant turn_start;
  std::optional<GameEnd> game_end;
  std::vector<EngineEntry> engines;
  std::array<std::optional<session::SessionHandle>, 2> sessions;
  std::optional<session::SessionHandle> analysis_session;
  uint8_t pending_slot = 2;  // 0 White, 1 Black, 2 none
  uint64_t pending_generation = 0;
  uint64_t next_generation = 1;
  std::array<bool, 2> new_game{true, true};
  bool analysis_new_game = true;
  std::array<std::optional<InfoLine>, 2> side_info;
  std::optional<Analysis> analysis;
  std::optional<matchrun::RunningMatch> running_match;
  bool match_view_shown = false;
  std::optional<settings::MatchSettings> match_settings;
  std::optional<dialog::Dialog> dialog;
  // Where the window lays out its dialogs (it keeps this up to date): lists scroll within the
  // rows they really draw there.
  dialog::ClientArea client;
  std::optional<editor::PositionEditor> editor;
  std::optional<chess::Square> selection;
  Drag drag;
  PromotionPicker promotion;
  Pointer pointer;
  bool flipped = false;
  uint64_t board_theme = 0;
  Language language = Language::Turkish;
  std::optional<std::string> status;
  // Start-up notices waiting for the status line: each follows the one before it at the first
  // action that leaves the line empty.
  std::vector<std::string> waiting_notices;
  settings::WindowPlacement window;
  std::optional<std::filesystem::path> settings_path;
  // What this window last read from or wrote to the settings file (saves merge by it).
  settings::FileSync settings_sync;
  bool check_updates = true;
  std::optional<update::Version> skipped_version;
  std::optional<update::UpdateSource> update_source;
  std::optional<std::filesystem::path> program_folder;
  update::UpdatePhase update_phase;
  std::shared_ptr<std::atomic<bool>> download_cancel = std::make_shared<std::atomic<bool>>(false);
  bool restart = false;
  events::UiEventReceiver events;
  events::UiEventSender event_sender;
  events::UiWaker waker;

  // Every default, the start game and a new event channel.
  explicit App(events::UiWaker waker);
  App(App&&) noexcept = default;
  App& operator=(App&&) noexcept = default;

  // Defaults, then the settings file, the built-in engine and the command line's choices. The
  // only errors are the "--white"/"--black" numbers.
  static std::expected<App, std::string> from_options(const LaunchOptions& options, events::UiWaker waker);

 private:
  App(events::UiWaker waker, sys::Channel<events::UiEvent> channel);
};

// An engine index of a player counts only while it is inside the engines list.
bool plays_engine(const App& app, chess::Color side);

// A notice for the status line: shown now when the line is empty, else after what it shows.
void show_notice(App& app, std::string text);

}  // namespace app
