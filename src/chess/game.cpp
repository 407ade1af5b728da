/*
 * Tracks a game as a growing list of positions and judges its state from the last one. play_move
 * checks a move with is_legal_move, copies the current position, applies make to the copy and
 * appends both the position and the move, so the two vectors grow together. game_status reads the
 * newest position for material, mate, stalemate and the fifty-move counter. It then scans earlier
 * positions back only as far as the last reset of the halfmove clock to find repetitions. The
 * result functions convert both ways between GameResult and the result tokens.
 */
#include "chess/game.h"

#include <bit>

#include "chess/movegen.h"

namespace chess {

namespace {

constexpr const char* NO_POSITION = "oyunun en az bir konumu vardır";

constexpr Bitboard LIGHT_SQUARES = 0x55AA55AA55AA55AA;
constexpr Bitboard DARK_SQUARES = 0xAA55AA55AA55AA55;

bool insufficient_material(const Position& p) {
  const Bitboard heavy_or_pawn =
      p.by_kind[index(PieceKind::Pawn)] | p.by_kind[index(PieceKind::Rook)] | p.by_kind[index(PieceKind::Queen)];
  if (heavy_or_pawn) return false;
  const Bitboard knights = p.by_kind[index(PieceKind::Knight)];
  const Bitboard bishops = p.by_kind[index(PieceKind::Bishop)];
  // A lone knight with no bishops cannot mate. With no knights at all, this is true when no bishop
  // lies in LIGHT_SQUARES or none lies in DARK_SQUARES, which also covers bare kings.
  if (std::popcount(knights) == 1 && bishops == 0) return true;
  return knights == 0 && ((bishops & LIGHT_SQUARES) == 0 || (bishops & DARK_SQUARES) == 0);
}

bool same_position(const Position& a, const Position& b) {
  // The key is compared first as a quick reject, but the full fields still decide, since equal
  // keys alone do not prove equal positions. The clocks are left out, so the same position reached
  // at different times still counts as equal.
  return a.key == b.key && a.board == b.board && a.side_to_move == b.side_to_move && a.castling == b.castling &&
         a.en_passant == b.en_passant;
}

}  // namespace

std::string_view result_text(GameResult r) {
  switch (r) {
    case GameResult::WhiteWins: return "1-0";
    case GameResult::BlackWins: return "0-1";
    case GameResult::Draw: return "1/2-1/2";
    case GameResult::Unknown: return "*";
  }
  // Reached only for a value outside the listed cases.
  return "*";
}

std::optional<GameResult> parse_result(std::string_view text) {
  if (text == "1-0") return GameResult::WhiteWins;
  if (text == "0-1") return GameResult::BlackWins;
  if (text == "1/2-1/2") return GameResult::Draw;
  if (text == "*") return GameResult::Unknown;
  return std::nullopt;
}

std::string debug_text(const IllegalMove& e, bool pretty) {
  if (pretty) return "IllegalMove(\n    " + move_text(e.move) + ",\n)";
  return "IllegalMove(" + move_text(e.move) + ")";
}

const Position& Game::current() const {
  if (positions.empty()) sys::fatal(NO_POSITION);
  return positions.back();
}

std::expected<void, IllegalMove> play_move(Game& game, Move move) {
  const Position& current = game.current();
  // An illegal move returns before any change, so the game stays as it was.
  if (!is_legal_move(current, move)) return std::unexpected(IllegalMove{move});
  Position next = current;
  make(next, move);
  game.positions.push_back(next);
  game.moves.push_back(move);
  return {};
}

GameStatus game_status(std::span<const Position> positions) {
  if (positions.empty()) sys::fatal(NO_POSITION);
  const Position& p = positions.back();
  if (insufficient_material(p)) return {GameStatusKind::InsufficientMaterial};
  if (!has_legal_move(p)) {
    const Color us = p.side_to_move;
    if (attackers(p, king_square(p, us), opponent(us)) != 0) return GameStatus::checkmate(opponent(us));
    return {GameStatusKind::Stalemate};
  }
  // This is checked after mate and stalemate, so a mate on the hundredth ply still ends the game
  // as mate. A clock above 99 means 100 plies without a capture or pawn move.
  if (p.halfmove_clock > 99) return {GameStatusKind::FiftyMoveRule};
  if (p.halfmove_clock == 0) return {GameStatusKind::Ongoing};
  // Only positions since the last capture or pawn move can repeat this one.
  const size_t before = positions.size() - 1;
  // Example: a clock of 4 with 10 positions gives before 9 and span 4, so positions 8, 7, 6 and 5
  // are compared. The clock can exceed the stored history, hence the min.
  const size_t span = std::min<size_t>(p.halfmove_clock, before);
  int repeats = 0;
  for (size_t i = 1; i <= span; ++i)
    if (same_position(positions[before - i], p) && ++repeats >= 2) return {GameStatusKind::Repetition};
  return {GameStatusKind::Ongoing};
}

}  // namespace chess
