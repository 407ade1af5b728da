/*
 * Checks write_pgn, which renders a game as tags and then movetext, either into a string or
 * through a sink callback that can fail. game_of builds a game by parsing SAN moves from a FEN, so
 * the expectations read as chess. written captures the whole output, and movetext keeps what
 * follows the blank line after the tags. The cases cover tag order and escaping, the FEN and SetUp
 * tags, move numbers, comments, glyphs, line wrapping, a stored illegal move, sink errors and
 * set_tag.
 */
#include "pgn/writer.h"

#include <gtest/gtest.h>

#include "chess/movegen.h"
#include "pgn/reader.h"

namespace pgn {
namespace {

// Every written game starts with these six tags, using "?" where a value is unset. Result follows
// them, taken from game.result.
constexpr const char* EMPTY_ROSTER =
    "[Event \"?\"]\n[Site \"?\"]\n[Date \"?\"]\n[Round \"?\"]\n[White \"?\"]\n[Black \"?\"]\n";

// A game from its SAN moves; each entry may carry glyphs and a comment.
struct Spec {
  const char* san;
  std::vector<uint8_t> nags = {};
  std::optional<std::string> comment = std::nullopt;
};

// Each SAN is parsed in the position reached so far, so the list reads as a game.
PgnGame game_of(std::string_view fen, std::initializer_list<Spec> moves) {
  PgnGame game;
  game.start = *chess::parse_fen(fen);
  chess::Position pos = game.start;
  for (const Spec& s : moves) {
    auto m = chess::parse_san(pos, s.san);
    EXPECT_TRUE(m) << s.san;
    game.moves.push_back(PgnMove{s.nags, s.comment, *m});
    chess::make(pos, *m);
  }
  return game;
}

std::string written(const PgnGame& game) {
  std::string out;
  write_pgn(game, out);
  return out;
}

// The movetext: what follows the empty line after the tags.
std::string movetext(const PgnGame& game) {
  const std::string all = written(game);
  // The blank line that ends the tags is the first "\n\n" in the output.
  return all.substr(all.find("\n\n") + 2);
}

TEST(PgnWriter, EmptyGame) {
  // A default game is the standard start with no moves, so only the roster, Result "*" and a lone
  // "*" appear.
  EXPECT_EQ(written(PgnGame{}), std::string(EMPTY_ROSTER) + "[Result \"*\"]\n\n*\n");
}

TEST(PgnWriter, RosterFirstThenOtherTagsThenThePosition) {
  PgnGame game = game_of("4k3/8/8/8/8/8/8/4K2R b K - 3 23", {{"Kd7"}});
  game.tags = {{"Result", "1-0"},  {"White", "W \"x\" \\ y"}, {"Event", "E"}, {"TimeControl", "40/60"},
               {"FEN", "junk"},    {"SetUp", "0"},             {"Event", "second"}};
  game.result = chess::GameResult::Draw;
  // The roster comes first, in fixed order, using the first Event. Result follows game.result (a
  // draw), not the stored tag. Other tags keep their stored order, and the duplicate Event is
  // dropped. The stored FEN and SetUp give way to SetUp "1" and the real start. Quotes and
  // backslashes are escaped, and with Black to move the movetext opens with "23...".
  EXPECT_EQ(written(game),
            "[Event \"E\"]\n[Site \"?\"]\n[Date \"?\"]\n[Round \"?\"]\n[White \"W \\\"x\\\" \\\\ y\"]\n"
            "[Black \"?\"]\n[Result \"1/2-1/2\"]\n[TimeControl \"40/60\"]\n[SetUp \"1\"]\n"
            "[FEN \"4k3/8/8/8/8/8/8/4K2R b K - 3 23\"]\n\n23... Kd7 1/2-1/2\n");
  // From the standard position no FEN is written, whatever the tags say.
  PgnGame standard;
  standard.tags = {{"FEN", "4k3/8/8/8/8/8/8/4K3 w - - 0 1"}, {"SetUp", "1"}};
  EXPECT_EQ(written(standard), std::string(EMPTY_ROSTER) + "[Result \"*\"]\n\n*\n");
}

// Black's move gets its own number after a comment, and glyphs follow their move as $n. A '}' in a
// comment is written as ')', an empty comment stays as {}, and a game opened by Black begins with
// "41...".
TEST(PgnWriter, MoveNumbersCommentsAndGlyphs) {
  struct Case {
    PgnGame game;
    const char* movetext;
  } cases[] = {
      {game_of(chess::START_FEN, {{"e4", {}, "best by test"}, {"e5"}, {"Nf3"}}),
       "1. e4 {best by test} 1... e5 2. Nf3 *\n"},
      {game_of(chess::START_FEN, {{"e4", {1}}, {"e5", {2, 146}}}), "1. e4 $1 e5 $2 $146 *\n"},
      {game_of(chess::START_FEN, {{"e4", {}, "a } b"}, {"e5", {}, ""}, {"Nf3"}}),
       "1. e4 {a ) b} 1... e5 {} 2. Nf3 *\n"},
      {game_of("r3k3/8/8/8/8/8/8/5K2 b q - 0 41", {{"O-O-O"}, {"Ke2"}, {"Re8+"}}), "41... O-O-O 42. Ke2 Re8+ *\n"},
  };
  for (auto& c : cases) EXPECT_EQ(movetext(c.game), c.movetext);
  PgnGame commented = game_of(chess::START_FEN, {{"d4"}});
  commented.comment = "opening } note";
  EXPECT_EQ(movetext(commented), "{opening ) note} 1. d4 *\n");
}

TEST(PgnWriter, WrapsAtEightyScalarValues) {
  // 19 full moves of knight shuffles: the break falls before the token that would pass 80.
  PgnGame game = game_of(chess::START_FEN, {});
  chess::Position pos = game.start;
  const char* cycle[] = {"Nf3", "Nf6", "Ng1", "Ng8"};
  for (int i = 0; i < 38; ++i) {
    // The four knight moves bring the position back to the start, so every move stays legal.
    const chess::Move m = *chess::parse_san(pos, cycle[i % 4]);
    game.moves.push_back(PgnMove{{}, std::nullopt, m});
    chess::make(pos, m);
  }
  game.result = chess::GameResult::Draw;
  EXPECT_EQ(movetext(game),
            "1. Nf3 Nf6 2. Ng1 Ng8 3. Nf3 Nf6 4. Ng1 Ng8 5. Nf3 Nf6 6. Ng1 Ng8 7. Nf3 Nf6 8.\n"
            "Ng1 Ng8 9. Nf3 Nf6 10. Ng1 Ng8 11. Nf3 Nf6 12. Ng1 Ng8 13. Nf3 Nf6 14. Ng1 Ng8\n"
            "15. Nf3 Nf6 16. Ng1 Ng8 17. Nf3 Nf6 18. Ng1 Ng8 19. Nf3 Nf6 1/2-1/2\n");

  // Non-ASCII text counts by scalar values: "1. e4 " and a comment of 72 two-byte letters
  // (74 with its braces) fill the line to exactly 80; one more letter breaks it.
  std::string word;
  for (int i = 0; i < 75; ++i) word += "\xC3\xA9";  // é
  const auto letters = [&](int n) { return word.substr(0, 2 * n); };
  EXPECT_EQ(movetext(game_of(chess::START_FEN, {{"e4", {}, letters(72)}})), "1. e4 {" + letters(72) + "}\n*\n");
  EXPECT_EQ(movetext(game_of(chess::START_FEN, {{"e4", {}, letters(73)}})), "1. e4\n{" + letters(73) + "} *\n");

  // A token longer than a line stands alone, unsplit.
  const std::string huge(100, 'x');
  PgnGame long_comment = game_of(chess::START_FEN, {{"e4", {}, huge}, {"e5"}});
  // A token that fills its own line forces a break on both sides, and the move after it gets its
  // number again.
  EXPECT_EQ(movetext(long_comment), "1. e4\n{" + huge + "}\n1... e5 *\n");
}

TEST(PgnWriter, AStoredMoveThatIsNotLegalEndsTheMovetextAndIsReported) {
  PgnGame game = game_of(chess::START_FEN, {{"e4"}, {"e5"}});
  // Repeating e2e4 is illegal for Black, so writing stops there. One move is written, two are left
  // out (the bad one and the e5 after it), and the result token still closes the movetext.
  game.moves.insert(game.moves.begin() + 1, PgnMove{{}, std::nullopt, game.moves[0].move});  // e2e4 again
  game.result = chess::GameResult::WhiteWins;
  std::string out;
  const PgnWritten w = write_pgn(game, out);
  EXPECT_EQ(w.moves_written, 1u);
  EXPECT_EQ(w.moves_left_out, 2u);
  EXPECT_EQ(out.substr(out.find("\n\n") + 2), "1. e4 1-0\n");
}

TEST(PgnWriter, SinkErrorsArePassedOn) {
  const PgnGame game = game_of(chess::START_FEN, {{"e4"}});
  std::string got;
  // The sink receives the text in pieces, and joined they equal the string form.
  auto ok = write_pgn(game, [&](std::string_view text) -> std::expected<void, std::string> {
    got += text;
    return {};
  });
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->moves_written, 1u);
  EXPECT_EQ(got, written(game));
  auto failed = write_pgn(game, [](std::string_view) -> std::expected<void, std::string> {
    // The sink's error string comes back unchanged as the error from write_pgn.
    return std::unexpected("write: No space left on device");
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "write: No space left on device");
}

TEST(PgnWriter, SetTagReplacesTheFirstOrAppends) {
  std::vector<PgnTag> tags = {{"Round", "1"}, {"Event", "e"}, {"Round", "2"}};
  // Only the first Round changes, and the missing Site is appended. Names match by exact case, so
  // "event" becomes a new tag.
  set_tag(tags, "Round", "9");
  set_tag(tags, "Site", "s");
  set_tag(tags, "event", "lower");
  const std::vector<PgnTag> expected = {{"Round", "9"}, {"Event", "e"}, {"Round", "2"}, {"Site", "s"}, {"event", "lower"}};
  EXPECT_EQ(tags, expected);
}

}  // namespace
}  // namespace pgn
