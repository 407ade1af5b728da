/*
 * Checks the PGN reader through read_game, which yields an error, a game, or an empty optional
 * once the text is used up. read_all calls it until the end and records games and error texts in
 * one ordered sequence. This lets tests see both what was read and where the reader resumes after
 * a fault. sans replays a game's moves from its start position so they can be compared as SAN
 * text.
 */
#include "pgn/reader.h"

#include <gtest/gtest.h>

#include "chess/movegen.h"

namespace pgn {
namespace {

// Every game or error of a text, in order.
struct ReadAll {
  std::vector<PgnGame> games;
  std::vector<std::string> errors;
  // "game" or the error text, in the order read.
  std::vector<std::string> sequence;
};

ReadAll read_all(std::string_view text) {
  ReadAll all;
  PgnReader reader(text);
  // The cap of 1000 calls turns a reader that never reaches the end into a test failure instead of
  // a hang.
  for (int guard = 0; guard < 1000; ++guard) {
    auto game = read_game(reader);
    // A success that holds no game marks the end of the text.
    if (game && !*game) return all;
    if (game) {
      all.games.push_back(**game);
      all.sequence.push_back("game");
    } else {
      all.errors.push_back(pgn_error_text(game.error()));
      all.sequence.push_back(all.errors.back());
    }
  }
  ADD_FAILURE() << "the reader does not reach the end";
  return all;
}

std::vector<std::string> sans(const PgnGame& game) {
  std::vector<std::string> out;
  chess::Position pos = game.start;
  for (const PgnMove& m : game.moves) {
    // SAN depends on the position before the move, so it is taken before make.
    out.push_back(chess::san(pos, m.move));
    chess::make(pos, m.move);
  }
  return out;
}

using Strings = std::vector<std::string>;

TEST(PgnReader, EmptyTextEndsAtOnce) {
  // Text made only of whitespace, form feed included, ends on the first call with no game.
  for (std::string_view text : {"", " \t\r\n\f\n"}) {
    PgnReader reader(text);
    auto game = read_game(reader);
    ASSERT_TRUE(game);
    EXPECT_FALSE(*game);
  }
}

TEST(PgnReader, ReadsTagsMovesCommentsAndGlyphs) {
  const ReadAll all = read_all(
      "[Event \"Club\"]\n[Site \"A\\\"B\"]\n[Round \"A\\xB\"]\n[Event \"dup\"]\n\n"
      "{before} 1. e4 e5 2. Nf3 {good} $1 Nc6 1-0\n");
  ASSERT_EQ(all.games.size(), 1u);
  const PgnGame& g = all.games[0];
  // Duplicate tags are kept in order. An escaped quote becomes a plain quote, and a backslash
  // before any other character stays as written.
  const std::vector<PgnTag> tags = {{"Event", "Club"}, {"Site", "A\"B"}, {"Round", "A\\xB"}, {"Event", "dup"}};
  EXPECT_EQ(g.tags, tags);
  EXPECT_EQ(sans(g), (Strings{"e4", "e5", "Nf3", "Nc6"}));
  // The comment before the first move belongs to the game. The comment and $1 after Nf3 go to move
  // index 2.
  EXPECT_EQ(g.comment, "before");
  EXPECT_EQ(g.moves[2].comment, "good");
  EXPECT_EQ(g.moves[2].nags, std::vector<uint8_t>{1});
  EXPECT_TRUE(g.moves[3].nags.empty());
  EXPECT_EQ(g.result, chess::GameResult::WhiteWins);
}

// The cases cover several forms. Variations are skipped however deeply they nest. Move numbers may
// come with or without a space or dots. Suffixes such as "!!" are dropped. ';' and a line-start
// '%' run to the end of the line. Stray '}' and ')' are ignored. A ';' inside a variation hides
// its text up to the newline.
TEST(PgnReader, MovetextForms) {
  struct Case {
    const char* movetext;
    Strings moves;
  } cases[] = {
      {"1. e4 (1. d4 d5 (1... Nf6)) e5", {"e4", "e5"}},
      {"1.e4 e5 2.Nf3 2...Nc6 3.Bb5 ...a6", {"e4", "e5", "Nf3", "Nc6", "Bb5", "a6"}},
      {"1. e4!! !? e5?! 2. Nf3 ; rest of line Nc6\nNc6", {"e4", "e5", "Nf3", "Nc6"}},
      {"1. e4 } ) e5", {"e4", "e5"}},
      {"%escape line Nf3\n1. e4\n% another\ne5", {"e4", "e5"}},
      {"1. e4 (1. d4 {a (comment)} ; d5\n) e5", {"e4", "e5"}},
  };
  for (const auto& c : cases) {
    const ReadAll all = read_all(c.movetext);
    ASSERT_EQ(all.games.size(), 1u) << c.movetext;
    EXPECT_EQ(sans(all.games[0]), c.moves) << c.movetext;
  }
  // The FEN's en passant square makes exd6 legal, and the "e.p." after it is passed over.
  const ReadAll ep = read_all("[FEN \"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1\"]\n1. exd6 e.p. Kd7");
  ASSERT_EQ(ep.games.size(), 1u);
  EXPECT_EQ(sans(ep.games[0]), (Strings{"exd6", "Kd7"}));
}

TEST(PgnReader, CommentsAreCollapsedAndJoined) {
  // Whitespace inside a comment collapses to one space, and the ends are trimmed. Comments after
  // the same move are joined with a space, and an empty comment after a text adds nothing.
  const ReadAll all = read_all("{a\n  b}\n1. e4 {a} {b} e5 {a} {} Nf3 {} {x\ty} *");
  ASSERT_EQ(all.games.size(), 1u);
  const PgnGame& g = all.games[0];
  EXPECT_EQ(g.comment, "a b");
  EXPECT_EQ(g.moves[0].comment, "a b");
  EXPECT_EQ(g.moves[1].comment, "a");
  // An empty first comment is kept, and a later text is added after one space.
  EXPECT_EQ(g.moves[2].comment, " x y");
}

TEST(PgnReader, GlyphsOutOfRangeOrBeforeAMoveAreDropped) {
  // Several glyphs are dropped without an error: $5 before any move, $300, a bare $ and a number
  // too large for any integer. $255 and $0 are kept.
  const ReadAll all = read_all("$5 1. e4 $300 $ $255 $0 e5 $99999999999999999999 *");
  ASSERT_EQ(all.games.size(), 1u);
  EXPECT_EQ(all.games[0].moves[0].nags, (std::vector<uint8_t>{255, 0}));
  EXPECT_TRUE(all.games[0].moves[1].nags.empty());
}

TEST(PgnReader, ResultComesFromTheTokenElseFromTheTag) {
  struct Case {
    const char* text;
    chess::GameResult result;
  } cases[] = {
      {"[Result \"0-1\"]\n1. e4\n", chess::GameResult::BlackWins},
      {"[Result \"1-0\"]\n1. e4 *\n", chess::GameResult::Unknown},
      {"[Result \"1/2-1/2\"]\n1. e4 1/2-1/2", chess::GameResult::Draw},
      {"[Result \"1-0 \"]\n1. e4\n", chess::GameResult::Unknown},
      {"[Result \"draw\"]\n[Result \"1-0\"]\n1. e4\n", chess::GameResult::Unknown},
  };
  for (const auto& c : cases) {
    const ReadAll all = read_all(c.text);
    ASSERT_EQ(all.games.size(), 1u) << c.text;
    EXPECT_EQ(all.games[0].result, c.result) << c.text;
  }
  // A tag after movetext starts a new game, so this text gives three games, each with its own
  // result.
  const ReadAll two = read_all("1. e4\n[Result \"0-1\"]\n1. d4\n[Event \"x\"]\n[Result \"1-0\"]\n1. c4");
  ASSERT_EQ(two.games.size(), 3u);
  EXPECT_EQ(two.games[0].result, chess::GameResult::Unknown);
  EXPECT_EQ(two.games[1].result, chess::GameResult::BlackWins);
  EXPECT_EQ(two.games[2].result, chess::GameResult::WhiteWins);
}

// Each case yields one error and no game. An unterminated comment or variation is reported at the
// line where it opened. An invalid FEN is reported at the line where the movetext begins. A bad
// token is quoted whole, including "1." when it has no space after it.
TEST(PgnReader, ErrorsNameTheirLine) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"[Event \"x\"", "line 1: malformed tag"},
      {"\n[Event \"x\"]\n[ \"y\"]\n", "line 3: malformed tag"},
      {"[Event x]", "line 1: malformed tag"},
      {"[Event \"a\nb\"]", "line 1: malformed tag"},
      {"[Event \"a\" x]", "line 1: malformed tag"},
      {"[Event\t \"a\\\"]", "line 1: malformed tag"},
      {"[FEN \"8/8/8/8/8/8/8/8 w - - 0 1\"]\n\n1. e4", "line 3: invalid FEN tag: each side must have exactly one king"},
      {"1.Nf6", "line 1: 1.Nf6: illegal move"},
      {"1. Nf6", "line 1: Nf6: illegal move"},
      {"\n\n1. e4 e5\n2. Nf9", "line 4: Nf9: not a move"},
      {"1. e4 e5 Bb4", "line 1: Bb4: illegal move"},
      {"12 e4", "line 1: 12: not a move"},
      {"1. e4 a%b", "line 1: a%b: not a move"},
      {"1. e4 e5 2. Nc3 Nc6 3. Ne2", "line 1: Ne2: ambiguous move"},
      {"1. e4\n(1. d4", "line 2: unterminated comment or variation"},
      {"1. e4 {open\n\n", "line 1: unterminated comment or variation"},
      {"1. e4 (1. d4 {x\n", "line 1: unterminated comment or variation"},
  };
  for (const auto& c : cases) {
    const ReadAll all = read_all(c.text);
    ASSERT_EQ(all.errors.size(), 1u) << c.text;
    EXPECT_EQ(all.errors[0], c.error) << c.text;
    EXPECT_TRUE(all.games.empty()) << c.text;
  }
}

TEST(PgnReader, RecoversAtTheNextGame) {
  // After a bad move, the rest of that game is skipped. A malformed tag or a bad FEN loses its
  // whole game, so games 3 and 4 never appear.
  const std::string text =
      "[Event \"1\"]\n\n1. e4 e5 Kf9 *\n\n"                       // San error, then game 2
      "[Event \"2\"]\n\n1. d4 *\n\n"                             //
      "[Event \"3\" x]\n[Site \"s\"]\n[Round \"r\"]\n\n1. c4 *\n\n"  // rest of its tags skipped
      "[Event \"4\"]\n[FEN \"bad\"]\n[Site \"s\"]\n\n1. c4 *\n\n"    //
      "[Event \"5\"]\n\n1. Nf3 *\n";
  const ReadAll all = read_all(text);
  EXPECT_EQ(all.sequence, (Strings{"line 3: Kf9: not a move", "game", "line 9: malformed tag",
                                   "line 19: invalid FEN tag: expected 4 to 6 fields", "game"}));
  ASSERT_EQ(all.games.size(), 2u);
  EXPECT_EQ(all.games[0].tags[0].value, "2");
  EXPECT_EQ(all.games[1].tags[0].value, "5");
  EXPECT_EQ(sans(all.games[1]), Strings{"Nf3"});
}

TEST(PgnReader, InvalidFenGivesTheNextGameOnTheNextCall) {
  // Seven FEN fields fail that game. The next call returns the following game, not the rest of the
  // broken one.
  const ReadAll all = read_all("[FEN \"8/8/8/8/8/8/8/K6k w - - 0 1 x\"]\n1. Ka2 *\n[Event \"next\"]\n1. e4 *\n");
  EXPECT_EQ(all.sequence, (Strings{"line 2: invalid FEN tag: expected 4 to 6 fields", "game"}));
}

TEST(PgnReader, AnUnterminatedCommentLosesOnlyItsGame) {
  // The unclosed brace does not swallow the next game, and the reader resumes at the following
  // tag.
  const ReadAll all = read_all("1. e4 {never closed\n\n[Event \"b\"]\n1. d4 *\n");
  EXPECT_EQ(all.sequence, (Strings{"line 1: unterminated comment or variation", "game"}));
}

TEST(PgnReader, TextAfterAResultTokenStaysWithItsGame) {
  // Until a tag starts the next game, text after a result token belongs to the game just ended.
  // "White wins" and $3 attach to e5, and "late" joins game b's comment. The open comment after
  // game d's result is reported on the call after game d is returned.
  const ReadAll all = read_all(
      "[Event \"a\"]\n1. e4 e5 1-0 {White wins} $3 ; note\n\n"
      "[Event \"b\"]\n{opening} *  {late}\n"
      "[Event \"c\"]\n1. d4 0-1 ) }\n"
      "[Event \"d\"]\n1. c4 1/2-1/2 {open\n");
  EXPECT_EQ(all.sequence, (Strings{"game", "game", "game", "game", "line 9: unterminated comment or variation"}));
  ASSERT_EQ(all.games.size(), 4u);
  EXPECT_EQ(all.games[0].moves[1].comment, "White wins");
  EXPECT_EQ(all.games[0].moves[1].nags, std::vector<uint8_t>{3});
  EXPECT_EQ(all.games[1].comment, "opening late");
  EXPECT_EQ(all.games[3].result, chess::GameResult::Draw);
}

TEST(PgnReader, StrayTextBetweenGamesMakesNoEmptyGame) {
  // Escape lines, ';' comments, a glyph and stray closers outside any game produce nothing.
  const ReadAll all = read_all("% escape\n; comment\n[Event \"a\"]\n1. e4 *\n$4 ) }\n; trailing\n");
  EXPECT_EQ(all.sequence, Strings{"game"});
  // An explicit result token is a game, even with nothing else.
  EXPECT_EQ(read_all("*\n*").sequence, (Strings{"game", "game"}));
  // A comment alone also counts as a game.
  EXPECT_EQ(read_all("{just a comment}").sequence, Strings{"game"});
}

TEST(PgnReader, FenTagSetsTheStart) {
  // The first FEN tag sets the start even though SetUp is "0". The later bad FEN tag is ignored
  // rather than failing the game.
  const ReadAll all = read_all("[SetUp \"0\"]\n[FEN \"4k3/8/8/8/8/8/8/4K2R w K - 0 30\"]\n[FEN \"x\"]\n30. O-O Kd7 *");
  ASSERT_EQ(all.games.size(), 1u);
  EXPECT_EQ(chess::fen_text(all.games[0].start), "4k3/8/8/8/8/8/8/4K2R w K - 0 30");
  EXPECT_EQ(sans(all.games[0]), (Strings{"O-O", "Kd7"}));
}

TEST(PgnReader, ReadCommentStandsOnABrace) {
  // read_comment expects the reader to be on '{'. It returns the collapsed text, leaves pos just
  // past '}', and counts the newline inside, which takes line from 1 to 2.
  PgnReader reader("{ one\n two }rest");
  auto text = read_comment(reader);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "one two");
  EXPECT_EQ(reader.text.substr(reader.pos), "rest");
  EXPECT_EQ(reader.line, 2u);
}

}  // namespace
}  // namespace pgn
