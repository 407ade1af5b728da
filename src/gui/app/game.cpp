// Game control on the board: clocks, moves, take-back, analysis stepping, players, and games
// in and out as FEN and PGN text.
#include "gui/app/game.h"

#include <time.h>

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "chess/fen.h"
#include "chess/movegen.h"
#include "gui/dialog/dialog.h"
#include "pgn/reader.h"
#include "pgn/writer.h"
#include "sys/fatal.h"
#include "sys/text.h"

namespace app {

namespace {

using chess::Color;

constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";
// With a 50 ms margin, a clock may reach -50 ms and still not lose on time.
constexpr int64_t TIME_FORFEIT_MARGIN_MS = 50;

std::string_view without_bom(std::string_view text) {
  if (text.starts_with(UTF8_BOM)) text.remove_prefix(UTF8_BOM.size());
  return text;
}

void play_or_die(chess::Game& game, chess::Move move, const char* invariant) {
  if (!chess::play_move(game, move)) sys::fatal(invariant);
}

void drop_last_move(chess::Game& game) {
  game.moves.pop_back();
  game.positions.pop_back();
}

const GameTimeControl& preset(const App& app) {
  // The preset indexes a fixed table, so an out-of-range index stops the program instead of
  // reading past it.
  if (app.time_control >= GAME_TIME_CONTROLS.size()) sys::fatal("zaman denetimi 0 ile 5 arasındadır");
  return GAME_TIME_CONTROLS[app.time_control];
}

int64_t saturating_sub(int64_t a, uint64_t b) {
  // The difference is taken in 128 bits so that a huge elapsed value cannot overflow. Below the
  // int64 minimum, the result clamps to that minimum.
  const __int128 r = static_cast<__int128>(a) - static_cast<__int128>(b);
  return r < std::numeric_limits<int64_t>::min() ? std::numeric_limits<int64_t>::min() : static_cast<int64_t>(r);
}

// The game, with the moves of the analysis line after the current ply in analysis mode.
chess::Game written_game(const App& app) {
  // The game is replayed from its first position, so in analysis mode moves of the line past the
  // current ply are written too.
  chess::Game game(app.game.positions.front());
  const std::vector<chess::Move>& moves = app.analysis ? app.analysis->line : app.game.moves;
  for (chess::Move m : moves) play_or_die(game, m, "oyunun hamleleri yasaldır");
  return game;
}

std::string local_date() {
  const time_t now = time(nullptr);
  struct tm t {};
  if (!localtime_r(&now, &t)) return "????.??.??";
  // tm_year counts from 1900 and tm_mon from 0. Both are shifted here to give the zero-padded
  // year.month.day form used in PGN tags.
  return fmt::format("{:04}.{:02}.{:02}", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
}

std::string player_name(const App& app, Color side) {
  if (plays_engine(app, side)) return app.engines[app.players[chess::index(side)].index].name;
  return std::string(texts::ui_text(app.language, 17));
}

}  // namespace

tournament::Clock preset_clock(const App& app, Color side) {
  const GameTimeControl& p = preset(app);
  tournament::Clock c{};
  // A timed preset converts seconds to milliseconds. An untimed engine gets a fixed time per move,
  // with a margin of the same size. An untimed person keeps an all-zero clock, which
  // play_game_move never charges.
  if (p.timed) {
    c.control.base_ms = p.base_s * 1000;
    c.control.increment_ms = p.increment_s * 1000;
    c.control.margin_ms = TIME_FORFEIT_MARGIN_MS;
    c.remaining = static_cast<int64_t>(c.control.base_ms);
  } else if (plays_engine(app, side)) {
    c.control.move_time_ms = UNTIMED_ENGINE_MOVE_MS;
    c.control.margin_ms = UNTIMED_ENGINE_MOVE_MS;
    c.remaining = static_cast<int64_t>(UNTIMED_ENGINE_MOVE_MS);
  }
  return c;
}

void clocks_from_preset(App& app) {
  app.clocks[0] = preset_clock(app, Color::White);
  app.clocks[1] = preset_clock(app, Color::Black);
}

void reset_board_input(App& app) {
  app.selection.reset();
  app.drag = {};
  app.promotion = {};
}

void open_dialog(App& app, dialog::Dialog d) {
  app.dialog = std::move(d);
  app.drag = {};
}

size_t list_rows_shown(const App& app) {
  const bool message = app.status && app.dialog && std::holds_alternative<dialog::Engines>(*app.dialog);
  return dialog::rows_shown(app.client, message);
}

void start_new_game(App& app) {
  cancel_pending_request(app);
  app.game = chess::Game(chess::start_position());
  reset_board_input(app);
  app.game_end.reset();
  app.side_info = {};
  // Both engines are told about a new game on their next request.
  app.new_game = {true, true};
  app.pgn_tags.clear();
  clocks_from_preset(app);
  app.turn_start = std::chrono::steady_clock::now();
  if (app.analysis) app.analysis->line.clear();
  start_engine_turn(app);
}

void set_game(App& app, const chess::Game& game) {
  // start_new_game clears the tags, clocks and analysis line. The line is then set to the new
  // game's moves, so in analysis mode stepping can reach every move of it.
  start_new_game(app);
  cancel_pending_request(app);
  if (app.analysis) app.analysis->line = game.moves;
  app.game = game;
  start_engine_turn(app);
}

uint64_t elapsed_since_turn_start(const App& app, Instant now) {
  if (now < app.turn_start) return 0;
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now - app.turn_start).count());
}

void play_game_move(App& app, chess::Move move, uint64_t elapsed_ms) {
  const Color side = app.game.current().side_to_move;
  tournament::Clock& c = app.clocks[chess::index(side)];
  const engine::EngineTimeControl& tc = c.control;
  // In a moves-per-period control, the move that ends the period refills the move count and adds
  // another base time before this move's time is charged. For example, moves_left 1 with 40 per
  // period becomes 40.
  if (tc.moves_per_period != 0) {
    if (c.moves_left == 1) {
      c.moves_left = tc.moves_per_period;
      c.remaining += static_cast<int64_t>(tc.base_ms);
    } else {
      c.moves_left -= 1;
    }
  }
  bool lost = false;
  // A clock with no time control at all (untimed person) is never charged.
  if (tc.move_time_ms != 0 || tc.base_ms + tc.increment_ms != 0) {
    c.remaining = saturating_sub(c.remaining, elapsed_ms);
    // Loss comes only past the margin. For example, remaining 1000, elapsed 1040 and margin 50
    // leaves -40, which survives: the clock becomes 0 plus the increment, or the fixed move time.
    // An elapsed of 1060 leaves -60 and loses.
    if (c.remaining >= -static_cast<int64_t>(tc.margin_ms)) {
      c.remaining = tc.move_time_ms != 0 ? static_cast<int64_t>(tc.move_time_ms)
                                         : std::max<int64_t>(c.remaining, 0) + static_cast<int64_t>(tc.increment_ms);
    } else {
      lost = true;
    }
  }
  play_or_die(app.game, move, "oynanan hamle yasaldır");
  reset_board_input(app);
  // The move is still played. GameEnd records the side that ran out of time.
  if (lost) app.game_end = GameEnd{GameEndKind::TimeForfeit, side, {}};
  start_engine_turn(app);
}

void play_analysis_move(App& app, chess::Move move) {
  if (!app.analysis) return;
  std::vector<chess::Move>& line = app.analysis->line;
  const size_t p = app.game.moves.size();
  // Replaying the line's next move keeps the rest of the line. Any other move cuts the line at
  // this ply and appends the move. For example, with line e4 e5 Nf3 at ply 1, e5 keeps all three
  // moves, while c5 leaves e4 c5.
  if (!(p < line.size() && line[p] == move)) {
    if (line.size() > p) line.resize(p);
    line.push_back(move);
  }
  play_or_die(app.game, move, "oynanan hamle yasaldır");
  reset_board_input(app);
  request_analysis(app);
}

void take_back(App& app) {
  // With an engine on both sides there is no person's move to take back.
  if (plays_engine(app, Color::White) && plays_engine(app, Color::Black)) return;
  cancel_pending_request(app);
  if (!app.game.moves.empty()) {
    drop_last_move(app.game);
    // After one move is undone, if it is an engine's turn, its previous move is undone too, so the
    // person is to move again. For example, after e4 (person) e5 (engine), both go.
    if (plays_engine(app, app.game.current().side_to_move) && !app.game.moves.empty()) drop_last_move(app.game);
  }
  reset_board_input(app);
  app.game_end.reset();
  app.side_info = {};
  start_engine_turn(app);
}

void go_to_ply(App& app, uint64_t ply) {
  if (!app.analysis) return;
  const std::vector<chess::Move>& line = app.analysis->line;
  // Plies past the end of the line clamp to its length. When the target is already the current
  // ply, no analysis is requested.
  const size_t target = static_cast<size_t>(std::min<uint64_t>(ply, line.size()));
  if (target == app.game.moves.size()) return;
  while (app.game.moves.size() > target) drop_last_move(app.game);
  while (app.game.moves.size() < target) play_or_die(app.game, line[app.game.moves.size()], "oyunun hamleleri yasaldır");
  reset_board_input(app);
  request_analysis(app);
}

void step_ply(App& app, int8_t step) {
  if (!app.analysis) return;
  // 127 and -128 stand for the end and the start of the line, and are not steps.
  if (step == 127) return go_to_ply(app, app.analysis->line.size());
  if (step == -128) return go_to_ply(app, 0);
  const int64_t target = static_cast<int64_t>(app.game.moves.size()) + step;
  go_to_ply(app, static_cast<uint64_t>(std::max<int64_t>(target, 0)));
}

void toggle_analysis(App& app) {
  if (!app.analysis) {
    cancel_pending_request(app);
    reset_board_input(app);
    app.game_end.reset();
    app.side_info = {};
    Analysis a;
    // The first UCI engine in the list becomes the analysis engine. With none, the engine stays as
    // Analysis sets it by default.
    auto uci = std::find_if(app.engines.begin(), app.engines.end(),
                            [](const EngineEntry& e) { return e.protocol == engine::Protocol::Uci; });
    if (uci != app.engines.end()) a.engine = static_cast<uint64_t>(uci - app.engines.begin());
    a.line = app.game.moves;
    app.analysis = std::move(a);
    app.analysis_new_game = true;
    request_analysis(app);
    return;
  }
  // Leaving analysis drops its session. Play resumes from the current position with fresh clocks,
  // and both players are told about a new game.
  app.analysis.reset();
  app.analysis_session.reset();
  app.new_game = {true, true};
  clocks_from_preset(app);
  app.turn_start = std::chrono::steady_clock::now();
  start_engine_turn(app);
}

void set_analysis_engine(App& app, bool found, uint64_t index) {
  if (!app.analysis) return;
  app.analysis->engine = found ? std::optional<uint64_t>(index) : std::nullopt;
  app.analysis->pending_generation.reset();
  app.analysis_session.reset();
  app.analysis_new_game = true;
  request_analysis(app);
}

void set_player(App& app, Color side, PlayerChoice choice) {
  cancel_pending_request(app);
  const int s = chess::index(side);
  app.players[s] = choice;
  app.sessions[s].reset();
  app.new_game[s] = true;
  app.side_info[s].reset();
  // Under an untimed preset, changing player changes the clock kind (fixed engine time or none),
  // so that side's clock is rebuilt. Timed clocks keep their time.
  if (!preset(app).timed) app.clocks[s] = preset_clock(app, side);
  start_engine_turn(app);
}

std::optional<chess::Move> find_legal_move(const App& app, std::optional<chess::Move> move) {
  if (!move) return std::nullopt;
  for (chess::Move m : chess::legal_moves(app.game.current())) {
    if (m == *move) return m;
  }
  return std::nullopt;
}

void load_pgn_game(App& app, const pgn::PgnGame& record) {
  chess::Game game(record.start);
  for (const pgn::PgnMove& m : record.moves) {
    // A record with any illegal move is ignored, leaving the current game untouched.
    if (!chess::play_move(game, m.move)) return;
  }
  app.editor.reset();
  app.dialog.reset();
  if (!app.analysis) toggle_analysis(app);
  set_game(app, game);
  // Tags are set after set_game, since start_new_game inside it clears them.
  app.pgn_tags = record.tags;
}

void load_pgn_text(App& app, std::string_view text) {
  app.status.reset();
  pgn::PgnReader reader(without_bom(text));
  std::vector<pgn::PgnGame> games;
  std::optional<std::string> first_error;
  for (;;) {
    const size_t before = reader.pos;
    auto next = pgn::read_game(reader);
    // A value holding no game means the text is used up. Only the first error is kept for the
    // status line.
    if (next && !*next) break;
    if (next) {
      games.push_back(std::move(**next));
    } else if (!first_error) {
      first_error = pgn::pgn_error_text(next.error());
    }
    // A reader that stands still would never reach the end.
    if (reader.pos == before) break;
  }
  if (games.empty()) {
    app.status = first_error ? *first_error : std::string(texts::ui_text(app.language, 91));
    return;
  }
  if (games.size() == 1) {
    load_pgn_game(app, games.front());
    return;
  }
  // With several games, the chooser opens. The first error, if any, is still shown; otherwise the
  // status is cleared.
  app.status = first_error;
  open_dialog(app, dialog::GameChooser{std::move(games), 0});
}

void paste_text(App& app, std::string_view text) {
  app.status.reset();
  const std::string_view trimmed = sys::trim(text);
  // FEN is tried first. Failing that, the text is loaded as PGN only if some game in it has tags
  // or moves, so plain text does not replace the game.
  if (auto pos = chess::parse_fen(trimmed)) {
    app.editor.reset();
    set_game(app, chess::Game(*pos));
    return;
  }
  pgn::PgnReader reader(without_bom(trimmed));
  for (;;) {
    const size_t before = reader.pos;
    auto next = pgn::read_game(reader);
    if (next && !*next) break;
    if (next && (!(*next)->tags.empty() || !(*next)->moves.empty())) {
      load_pgn_text(app, trimmed);
      return;
    }
    if (reader.pos == before) break;
  }
  app.status = std::string(texts::ui_text(app.language, 92));
}

std::string game_pgn_text(const App& app) {
  const chess::Game game = written_game(app);
  pgn::PgnGame record;
  record.tags = app.pgn_tags;
  // Tags already present, from a loaded PGN, are kept. Only missing ones get defaults.
  const auto add_missing = [&record](std::string_view name, const std::string& value) {
    if (!pgn::find_tag(record.tags, name)) pgn::set_tag(record.tags, name, value);
  };
  add_missing("Event", "velmora");
  add_missing("Date", local_date());
  add_missing("White", player_name(app, Color::White));
  add_missing("Black", player_name(app, Color::Black));
  record.start = game.positions.front();
  for (chess::Move m : game.moves) record.moves.push_back({{}, std::nullopt, m});

  const chess::GameStatus status = chess::game_status(game);
  using chess::GameResult;
  switch (status.kind) {
    case chess::GameStatusKind::Checkmate:
      record.result = status.winner == Color::White ? GameResult::WhiteWins : GameResult::BlackWins;
      break;
    case chess::GameStatusKind::Ongoing:
      // GameEnd names the side that lost on time, so its opponent is recorded as the winner.
      // Without a game end, an ongoing game takes any result from the loaded Result tag.
      if (app.game_end) {
        record.result = app.game_end->side == Color::White ? GameResult::BlackWins : GameResult::WhiteWins;
      } else if (const std::string* tag = pgn::find_tag(app.pgn_tags, "Result")) {
        auto r = chess::parse_result(*tag);
        record.result = r && *r != GameResult::Unknown ? *r : GameResult::Unknown;
      } else {
        record.result = GameResult::Unknown;
      }
      break;
    // Every other status (not checkmate and not ongoing) is written as a draw.
    default:
      record.result = GameResult::Draw;
  }
  std::string out;
  pgn::write_pgn(record, out);
  return out;
}

}  // namespace app
