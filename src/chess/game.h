#pragma once
// A game as its positions and the moves between them, and the judgement of its last position.
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "chess/position.h"

namespace chess {

// The four PGN results; their texts are the display form.
enum class GameResult : uint8_t { WhiteWins, BlackWins, Draw, Unknown };

std::string_view result_text(GameResult r);
// Exactly "1-0", "0-1", "1/2-1/2" or "*".
std::optional<GameResult> parse_result(std::string_view text);

enum class GameStatusKind : uint8_t {
  Ongoing,
  Checkmate,
  Stalemate,
  InsufficientMaterial,
  FiftyMoveRule,
  Repetition,
};

struct GameStatus {
  GameStatusKind kind = GameStatusKind::Ongoing;
  // The side that gave mate; meaningful for Checkmate only.
  Color winner = Color::White;

  static constexpr GameStatus checkmate(Color winner) { return {GameStatusKind::Checkmate, winner}; }
  constexpr bool ongoing() const { return kind == GameStatusKind::Ongoing; }
  friend constexpr bool operator==(GameStatus a, GameStatus b) {
    return a.kind == b.kind && (a.kind != GameStatusKind::Checkmate || a.winner == b.winner);
  }
};

// A move refused by play_move because it is not legal where the game stands.
struct IllegalMove {
  Move move;
};

// "IllegalMove(e2e5)", or with `pretty` the multi-line form with the move on its own line.
std::string debug_text(const IllegalMove& e, bool pretty = false);

// Positions and moves stay public: the window takes moves back by removing trailing moves
// together with their positions. Invariant: positions.size() == moves.size() + 1.
struct Game {
  std::vector<Position> positions;
  std::vector<Move> moves;

  explicit Game(const Position& start) : positions{start} {}

  const Position& current() const;
};

// Appends a legal move and the position after it; the game is unchanged otherwise.
std::expected<void, IllegalMove> play_move(Game& game, Move move);

// The status of the last position, with the earlier ones for repetition.
GameStatus game_status(std::span<const Position> positions);
inline GameStatus game_status(const Game& game) { return game_status(game.positions); }

}  // namespace chess
