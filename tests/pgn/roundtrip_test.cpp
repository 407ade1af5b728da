// Reading what the writer wrote gives the same games, and writing them again the same text.
#include <gtest/gtest.h>

#include <random>

#include "chess/movegen.h"
#include "pgn/reader.h"
#include "pgn/writer.h"

namespace pgn {
namespace {

// A collection of varied games: random legal play (captures, promotions, castling, checks,
// mates), comments with braces and wide characters, glyphs, other tags and set-up positions.
std::vector<PgnGame> make_collection() {
  // The fixed seed makes every run build the same games, so a failure can be reproduced.
  std::mt19937 rng(20261214);
  const char* starts[] = {chess::START_FEN.data(), "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
                          "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", "4k3/1P6/8/8/8/8/6p1/4K3 b - - 7 60"};
  // The writer turns a closing brace in a comment into ')', so moves are compared only on whether
  // they have a comment.
  const char* comments[] = {"plain", "with } brace", "\xC3\xA7\xC3\xB6z\xC3\xBCm \xE2\x99\x94 wide", "a {nested"};
  std::vector<PgnGame> games;
  for (int g = 0; g < 60; ++g) {
    PgnGame game;
    game.start = *chess::parse_fen(starts[g % 4]);
    // The quotes and the backslash in the Event value exercise tag escaping.
    set_tag(game.tags, "Event", "Round trip \"" + std::to_string(g) + "\" \\ test");
    set_tag(game.tags, "White", "Kor\xC3\xA7" "ane");
    if (g % 3 == 0) set_tag(game.tags, "Annotator", "x");
    if (g % 5 == 0) game.comment = comments[g % 4];
    chess::Position pos = game.start;
    // Each game gets up to 159 plies; a mate or stalemate ends it sooner.
    const int plies = static_cast<int>(rng() % 160);
    for (int p = 0; p < plies; ++p) {
      const chess::MoveList legal = chess::legal_moves(pos);
      if (legal.empty()) break;
      // The fields are glyphs, comment and move, in that order.
      PgnMove move{{}, std::nullopt, legal[rng() % legal.size()]};
      if (rng() % 7 == 0) move.nags.push_back(static_cast<uint8_t>(rng() % 256));
      if (rng() % 9 == 0) move.comment = comments[rng() % 4];
      game.moves.push_back(move);
      chess::make(pos, move.move);
    }
    // Picks one of the GameResult values 0 to 3.
    game.result = static_cast<chess::GameResult>(rng() % 4);
    games.push_back(std::move(game));
  }
  return games;
}

std::string write_all(const std::vector<PgnGame>& games) {
  std::string text;
  for (const PgnGame& g : games) {
    // Every stored move is legal, so none may be left out. A newline separates the games.
    EXPECT_EQ(write_pgn(g, text).moves_left_out, 0u);
    text += '\n';
  }
  return text;
}

std::vector<PgnGame> read_all(const std::string& text) {
  std::vector<PgnGame> games;
  PgnReader reader(text);
  for (;;) {
    auto game = read_game(reader);
    // An error is recorded as a test failure, and reading goes on with the next call.
    if (!game) {
      ADD_FAILURE() << pgn_error_text(game.error());
      continue;
    }
    if (!*game) return games;
    games.push_back(std::move(**game));
  }
}

TEST(PgnRoundTrip, ReadWriteReadIsAFixedPoint) {
  const std::vector<PgnGame> made = make_collection();
  const std::string first = write_all(made);
  const std::vector<PgnGame> read = read_all(first);
  ASSERT_EQ(read.size(), made.size());
  for (size_t i = 0; i < made.size(); ++i) {
    // Start positions are compared as FEN text.
    EXPECT_EQ(chess::fen_text(read[i].start), chess::fen_text(made[i].start));
    EXPECT_EQ(read[i].result, made[i].result);
    ASSERT_EQ(read[i].moves.size(), made[i].moves.size()) << i;
    for (size_t m = 0; m < made[i].moves.size(); ++m) {
      EXPECT_EQ(read[i].moves[m].move, made[i].moves[m].move);
      EXPECT_EQ(read[i].moves[m].nags, made[i].moves[m].nags);
      EXPECT_EQ(read[i].moves[m].comment.has_value(), made[i].moves[m].comment.has_value());
    }
  }
  const std::string second = write_all(read);
  // A second trip must reproduce its own text exactly.
  EXPECT_EQ(second, write_all(read_all(second)));
  // Comments lose only their closing braces; everything else survives the first trip.
  EXPECT_EQ(first, second);
}

}  // namespace
}  // namespace pgn
