#pragma once
// The game on the board: new games and their clocks, moves in play and analysis mode, taking
// back and stepping, the players, and games in and out as FEN and PGN text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gui/app/app.h"

namespace app {

// Both clocks from the time-control preset, as at a new game.
void clocks_from_preset(App& app);
// One side's clock under the preset; an untimed engine gets its fixed time per move.
tournament::Clock preset_clock(const App& app, chess::Color side);

// No selection, no drag, promotion picker closed.
void reset_board_input(App& app);

// Opens the dialog in place of any other. A drag still held ends and its piece goes back: the
// pointer reaches nothing through a dialog, so its release must not play a move behind it.
void open_dialog(App& app, dialog::Dialog d);

// The rows the open dialog's list draws in the client area as the state stands: a message
// under the engines list takes room from its rows.
size_t list_rows_shown(const App& app);

void start_new_game(App& app);
void set_game(App& app, const chess::Game& game);
void load_pgn_game(App& app, const pgn::PgnGame& record);
void load_pgn_text(App& app, std::string_view text);
void paste_text(App& app, std::string_view text);
std::string game_pgn_text(const App& app);

// A legal move in play mode, with the mover's thinking time charged to its clock.
void play_game_move(App& app, chess::Move move, uint64_t elapsed_ms);
// Whole milliseconds since the turn began (0 when the clock reads earlier).
uint64_t elapsed_since_turn_start(const App& app, Instant now);
void play_analysis_move(App& app, chess::Move move);
void take_back(App& app);
void go_to_ply(App& app, uint64_t ply);
void step_ply(App& app, int8_t step);
void toggle_analysis(App& app);
void set_analysis_engine(App& app, bool found, uint64_t index);
void set_player(App& app, chess::Color side, PlayerChoice choice);

// The legal move of the current position with the same squares and promotion.
std::optional<chess::Move> find_legal_move(const App& app, std::optional<chess::Move> move);

// The engine turn: abandon what is pending, then ask the engine to move (or to analyse).
void start_engine_turn(App& app);
void request_analysis(App& app);
void cancel_pending_request(App& app);

}  // namespace app
