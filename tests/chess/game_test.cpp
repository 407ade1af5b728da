/*
 * Tests the game record and its judgement. Playing a move appends one position and one move, an
 * illegal move is refused with the game left as it was, and results convert to and from their
 * texts. game_status judges the last position for insufficient material, mate, stalemate, the
 * fifty-move rule and threefold repetition. The play helper parses each SAN text against the
 * current position and plays it, so a test can build a game from a list of moves.
 */
#include "chess/game.h"

#include "helpers.h"

namespace chess {
namespace {

using test::fen;
using test::uci;

// Builds a game by parsing each SAN text against the position reached so far. A text that does not
// parse stops the loop, since later texts would be read against the wrong position. A refused move
// is recorded as a failure and the loop goes on from the unchanged position.
Game play(const Position& start, std::initializer_list<const char*> moves) {
  Game game(start);
  for (const char* text : moves) {
    auto move = parse_san(game.current(), text);
    EXPECT_TRUE(move) << text;
    if (!move) break;
    EXPECT_TRUE(play_move(game, *move)) << text;
  }
  return game;
}

TEST(Game, StartsWithOnePositionAndGrowsByOneOfEach) {
  Game game(start_position());
  EXPECT_EQ(game.positions.size(), 1u);
  EXPECT_TRUE(game.moves.empty());
  // Three moves give three entries in moves and four in positions, with the start position staying
  // first.
  game = play(start_position(), {"e4", "e5", "Nf3"});
  ASSERT_EQ(game.moves.size(), 3u);
  ASSERT_EQ(game.positions.size(), 4u);
  // After e4 e5 Nf3, Black is to move, the halfmove clock is 1 because the knight move followed a
  // pawn move, and the fullmove number is 2.
  EXPECT_EQ(fen_text(game.current()), "rnbqkbnr/pppp1ppp/8/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 1 2");
}

TEST(Game, RefusesAnIllegalMoveAndStaysUnchanged) {
  // The knight on e2 is pinned against its king.
  Game game(fen("4k3/4r3/8/8/8/8/4N3/4K3 w - - 0 1"));
  // make_square takes file then rank, counted from zero, so (4, 1) is e2 and (2, 2) is c3,
  // matching the e2c3 text expected below.
  const Move pinned{NO_PROMOTION, make_square(4, 1), make_square(2, 2)};
  auto refused = play_move(game, pinned);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().move, pinned);
  EXPECT_EQ(debug_text(refused.error()), "IllegalMove(e2c3)");
  // Passing true asks for the multi-line form, with each field on an indented line followed by a
  // comma.
  EXPECT_EQ(debug_text(refused.error(), true), "IllegalMove(\n    e2c3,\n)");
  EXPECT_EQ(game.positions.size(), 1u);
  EXPECT_TRUE(game.moves.empty());
  // A promotion must match in all three fields.
  Game promo(fen("4k3/P7/8/8/8/8/8/4K3 w - - 0 1"));
  // The pawn reaches a8, but without a promotion kind the move matches no legal move and is
  // refused.
  EXPECT_FALSE(play_move(promo, Move{NO_PROMOTION, make_square(0, 6), make_square(0, 7)}));
  EXPECT_TRUE(play_move(promo, Move{PieceKind::Knight, make_square(0, 6), make_square(0, 7)}));
}

TEST(Game, ResultTexts) {
  const std::pair<GameResult, const char*> cases[] = {
      {GameResult::WhiteWins, "1-0"}, {GameResult::BlackWins, "0-1"}, {GameResult::Draw, "1/2-1/2"}, {GameResult::Unknown, "*"}};
  // Each pair is checked both ways, so text and enum must map one to one.
  for (auto [result, text] : cases) {
    EXPECT_EQ(result_text(result), text);
    EXPECT_EQ(parse_result(text), result);
  }
  // Parsing is exact: a partial text or a trailing space is refused rather than trimmed.
  EXPECT_FALSE(parse_result("1/2"));
  EXPECT_FALSE(parse_result("1-0 "));
}

TEST(GameStatus, JudgesTheLastPosition) {
  struct Case {
    const char* fen;
    GameStatus status;
  } cases[] = {
      {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", {GameStatusKind::InsufficientMaterial}},
      {"4k3/8/8/8/8/8/8/3NK3 w - - 0 1", {GameStatusKind::InsufficientMaterial}},
      {"4k3/8/8/8/8/8/8/2NNK3 w - - 0 1", {GameStatusKind::Ongoing}},
      // Bishops on c1 and f8 are both on dark squares; c1 and c8 differ.
      {"5b2/8/8/8/8/8/8/k1B1K3 w - - 0 1", {GameStatusKind::InsufficientMaterial}},
      {"2b5/8/8/8/8/8/8/k1B1K3 w - - 0 1", {GameStatusKind::Ongoing}},
      {"4k3/8/8/8/8/8/8/2B1Kn2 w - - 0 1", {GameStatusKind::Ongoing}},
      // Insufficient material comes before mate: the bare king is stalemated here, but that is
      // not even asked.
      {"k7/2K5/1B6/8/8/8/8/8 b - - 0 1", {GameStatusKind::InsufficientMaterial}},
      {"k7/8/1QK5/8/8/8/8/8 b - - 0 1", {GameStatusKind::Stalemate}},
      {"R5k1/5ppp/8/8/8/8/8/4K3 b - - 100 80", GameStatus::checkmate(Color::White)},
      {"6k1/5ppp/8/8/8/8/8/R3K3 w - - 100 80", {GameStatusKind::FiftyMoveRule}},
      {"6k1/5ppp/8/8/8/8/8/R3K3 w - - 99 80", {GameStatusKind::Ongoing}},
  };
  // Each case builds a one-position game from the FEN, so only that position is judged. The mate
  // case also has a halfmove clock of 100, yet checkmate is expected, so mate is judged before the
  // fifty-move rule.
  for (const auto& c : cases) EXPECT_EQ(game_status(Game(fen(c.fen))), c.status) << c.fen;
}

TEST(GameStatus, FoolsMate) {
  // Fool's mate: after f3 e5 g4 Qh4#, White is in check with no legal move, so Black is the
  // winner.
  const Game game = play(start_position(), {"f3", "e5", "g4", "Qh4#"});
  const GameStatus status = game_status(game);
  EXPECT_EQ(status.kind, GameStatusKind::Checkmate);
  EXPECT_EQ(status.winner, Color::Black);
}

TEST(GameStatus, ThirdOccurrenceIsRepetition) {
  // The four knight moves return to the start placement with White to move, a second occurrence,
  // which is not yet a repetition.
  Game game = play(start_position(), {"Nf3", "Nf6", "Ng1", "Ng8"});
  EXPECT_EQ(game_status(game).kind, GameStatusKind::Ongoing);
  for (const char* m : {"Nf3", "Nf6", "Ng1"}) ASSERT_TRUE(play_move(game, *parse_san(game.current(), m)));
  EXPECT_EQ(game_status(game).kind, GameStatusKind::Ongoing);
  ASSERT_TRUE(play_move(game, *parse_san(game.current(), "Ng8")));
  // The start placement now stands at positions 0, 4 and 8, its third occurrence.
  EXPECT_EQ(game_status(game).kind, GameStatusKind::Repetition);
}

TEST(GameStatus, AnOccurrenceWithACapturableEnPassantSquareDiffers) {
  // Black may take e3 en passant only in the first occurrence of this placement.
  Game game(fen("4k3/8/8/8/3pP3/8/8/4K3 b - e3 0 1"));
  ASSERT_TRUE(game.current().en_passant);
  const char* shuffle[] = {"Kd8", "Kd1", "Ke8", "Ke1"};
  for (const char* m : shuffle) ASSERT_TRUE(play_move(game, *parse_san(game.current(), m)));
  for (const char* m : shuffle) ASSERT_TRUE(play_move(game, *parse_san(game.current(), m)));
  // After eight moves the placement has occurred three times, but the first time had a capturable
  // en passant square, so only two occurrences are equal.
  EXPECT_EQ(game_status(game).kind, GameStatusKind::Ongoing);
  for (const char* m : shuffle) ASSERT_TRUE(play_move(game, *parse_san(game.current(), m)));
  // Twelve moves give positions 4, 8 and 12 without the en passant square, three equal
  // occurrences.
  EXPECT_EQ(game_status(game).kind, GameStatusKind::Repetition);
}

TEST(GameStatus, PositionsBeforeTheLastPawnMoveAreNotCompared) {
  // Equal placements, but the halfmove clock of the last bounds how far back they count.
  const Position a = fen("4k3/8/8/8/8/8/8/R3K3 w - - 5 1");
  const Position list[] = {a, a, fen("4k3/8/8/8/8/8/8/R3K3 w - - 1 9")};
  // The last clock is 1, so only the position just before it is compared: two equal placements,
  // which is no repetition.
  EXPECT_EQ(game_status(list).kind, GameStatusKind::Ongoing);
  const Position repeated[] = {a, a, fen("4k3/8/8/8/8/8/8/R3K3 w - - 2 9")};
  // With a clock of 2 both earlier positions are compared, giving three occurrences even though
  // their clocks and fullmove numbers differ from the last.
  EXPECT_EQ(game_status(repeated).kind, GameStatusKind::Repetition);
}

}  // namespace
}  // namespace chess
