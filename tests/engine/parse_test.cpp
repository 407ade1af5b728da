// The text side of engine control: what is read from engines and what is written to them.
#include <gtest/gtest.h>

#include "engine/cecp.h"
#include "engine/uci.h"
#include "helpers.h"

namespace {

using engine::EngineOption;
using engine::EngineOptionKind;
using engine::Score;
using engine::ScoreBound;
using engine::SearchInfo;

// Each error kind is shown as a fixed lead-in followed by its detail, and a timeout quotes the
// word the engine failed to send, so "uciok" appears inside single quotes.
TEST(EngineError, DisplayTexts) {
  using engine::EngineError;
  EXPECT_EQ(error_text(EngineError::start("/x/y: No such file or directory (os error 2)")),
            "could not start the engine: /x/y: No such file or directory (os error 2)");
  EXPECT_EQ(error_text(EngineError::write("Broken pipe (os error 32)")),
            "could not write to the engine: Broken pipe (os error 32)");
  EXPECT_EQ(error_text(EngineError::timeout("uciok")), "the engine did not send 'uciok' in time");
  EXPECT_EQ(error_text(EngineError::exited()), "the engine exited unexpectedly");
  EXPECT_EQ(error_text(EngineError::resigned()), "the engine resigned");
}

// Any line whose first word is "info" parses, even when none of its fields do. A bad or missing
// value for a keyword leaves that field empty, and even clears an earlier good value, as "depth 5
// depth" and "score cp 7 score cp x" show. Numbers must fit their field: nodes takes the full
// unsigned 64-bit range, while depth 4294967296 is dropped.
TEST(ParseInfo, FieldsAndTheirEdgeCases) {
  // A two-byte UTF-8 no-break space; the tab-and-nbsp case below shows both act as word
  // separators.
  const char* nbsp = "\xC2\xA0";
  // expect fills in a default SearchInfo, so each case lists only the fields it wants set and
  // every other field must come back empty.
  struct Case {
    std::string line;
    std::function<void(SearchInfo&)> expect;
  } cases[] = {
      {"info depth 12 seldepth 18 multipv 1 score cp 31 nodes 123456 nps 987654 hashfull 12 tbhits 0 time 125 "
       "pv e2e4 e7e5 g1f3",
       [](SearchInfo& e) {
         // Commas chain the assignments into one expression statement; each one sets a single
         // field.
         e.depth = 12, e.seldepth = 18, e.multipv = 1, e.score = Score{Score::Cp, 31}, e.nodes = 123456;
         e.nps = 987654, e.hashfull = 12, e.tbhits = 0, e.time = 125, e.pv = {"e2e4", "e7e5", "g1f3"};
       }},
      {"info score mate -3", [](SearchInfo& e) { e.score = Score{Score::Mate, -3}; }},
      {"info score cp +15", [](SearchInfo& e) { e.score = Score{Score::Cp, 15}; }},
      {"info score cp 15 upperbound", [](SearchInfo& e) { e.score = Score{Score::Cp, 15}, e.bound = ScoreBound::Upper; }},
      {"info lowerbound score cp 15", [](SearchInfo& e) { e.score = Score{Score::Cp, 15}, e.bound = ScoreBound::Lower; }},
      {"info score 15 depth 2", [](SearchInfo& e) { e.depth = 2; }},
      {"info score lowerbound cp 5", [](SearchInfo&) {}},
      {"info score cp 7 score cp x", [](SearchInfo&) {}},
      {"info depth x nodes 10", [](SearchInfo& e) { e.nodes = 10; }},
      {"info depth 5 depth", [](SearchInfo&) {}},
      {"info nodes 18446744073709551615", [](SearchInfo& e) { e.nodes = UINT64_MAX; }},
      {"info nodes 18446744073709551616", [](SearchInfo&) {}},
      {"info nodes -1", [](SearchInfo&) {}},
      {"info depth 4294967296", [](SearchInfo&) {}},
      {"info wdl 500 300", [](SearchInfo&) {}},
      {"info wdl 500 300 200 depth 4",
       [](SearchInfo& e) { e.wdl = std::array<uint32_t, 3>{500, 300, 200}, e.depth = 4; }},
      {"info wdl 500 x 200 depth 4", [](SearchInfo& e) { e.depth = 4; }},
      {"info string hello  world ", [](SearchInfo& e) { e.string = "hello  world"; }},
      {"info string", [](SearchInfo& e) { e.string = ""; }},
      {"info depth 3 string", [](SearchInfo& e) { e.depth = 3, e.string = ""; }},
      {"info string depth 3 pv e2e4", [](SearchInfo& e) { e.string = "depth 3 pv e2e4"; }},
      {"info currmove", [](SearchInfo&) {}},
      {"info currmove e2e4 currmovenumber 1", [](SearchInfo& e) { e.currmove = "e2e4", e.currmovenumber = 1; }},
      {"info pv", [](SearchInfo&) {}},
      {"info pv e2e4 e7e5 depth 3", [](SearchInfo& e) { e.pv = {"e2e4", "e7e5", "depth", "3"}; }},
      {"info\tdepth" + std::string(nbsp) + "2", [](SearchInfo& e) { e.depth = 2; }},
      {"info hashfull 3 unknown 9 time 4", [](SearchInfo& e) { e.hashfull = 3, e.time = 4; }},
  };
  // A fresh expected value per case keeps fields from an earlier case from leaking in.
  for (auto& c : cases) {
    SearchInfo expected;
    c.expect(expected);
    auto got = engine::parse_info(c.line);
    // Parsing must succeed for every case line, because a field failure only drops that field and
    // never the whole line.
    ASSERT_TRUE(got.has_value()) << c.line;
    EXPECT_EQ(*got, expected) << c.line;
  }
  // The first word must be exactly "info": case matters, a longer word such as "information" does
  // not match, and an empty line is rejected.
  for (const char* line : {"INFO depth 3", "information depth 3", "bestmove e2e4", ""})
    EXPECT_FALSE(engine::parse_info(line).has_value()) << line;
}

// Spin keywords may come in any order. Names and combo or string defaults may contain spaces, and
// the value runs until the next keyword ("very fast" ends at "var"). Only the exact text "true"
// makes a check true. A string default of "<empty>" means the empty string. A spin without min,
// with a non-number, with an extra token or with an overflowing value rejects the whole line, as
// do an unknown type and a missing "type".
TEST(OptionDeclaration, KindsAndMalformedLines) {
  using K = EngineOptionKind;
  // An empty expected means the line must not declare an option at all.
  struct Case {
    const char* line;
    std::optional<EngineOption> expected;
  } cases[] = {
      {"option name Hash type spin default 16 min 1 max 1024", EngineOption{"Hash", {K::Spin{16, 1, 1024}}}},
      {"option name Hash type spin max 1024 default 16 min 1", EngineOption{"Hash", {K::Spin{16, 1, 1024}}}},
      {"option name My Option type spin default 10 min 0 max 100", EngineOption{"My Option", {K::Spin{10, 0, 100}}}},
      {"option name Skew type spin default 500 min -100 max +100", EngineOption{"Skew", {K::Spin{500, -100, 100}}}},
      {"option name Style type combo default B var A var B var C",
       EngineOption{"Style", {K::Combo{"B", {"A", "B", "C"}}}}},
      {"option name Speed type combo default very fast var slow var very fast",
       EngineOption{"Speed", {K::Combo{"very fast", {"slow", "very fast"}}}}},
      {"option name Empty type combo var", EngineOption{"Empty", {K::Combo{"", {""}}}}},
      {"option name Clear Hash type button", EngineOption{"Clear Hash", {K::Button{}}}},
      {"option name Go type button default 3 whatever", EngineOption{"Go", {K::Button{}}}},
      {"option name Ponder type check default true", EngineOption{"Ponder", {K::Check{true}}}},
      {"option name Ponder type check default TRUE", EngineOption{"Ponder", {K::Check{false}}}},
      {"option name Ponder type check default 1", EngineOption{"Ponder", {K::Check{false}}}},
      {"option name Ponder type check", EngineOption{"Ponder", {K::Check{false}}}},
      {"option name Log type string default <empty>", EngineOption{"Log", {K::String{""}}}},
      {"option name Log type string", EngineOption{"Log", {K::String{""}}}},
      {"option name Path type string default a   b", EngineOption{"Path", {K::String{"a   b"}}}},
      {"option name Text type string default use default here",
       EngineOption{"Text", {K::String{"use default here"}}}},
      {"option name Path type string defaults", EngineOption{"Path", {K::String{"s"}}}},
      {"option  name  type check default true", EngineOption{"", {K::Check{true}}}},
      {"option name Hash type spin default 16 max 1024", std::nullopt},
      {"option name Hash type spin default 16 min x max 1024", std::nullopt},
      {"option name Hash type spin default 16 17 min 1 max 1024", std::nullopt},
      {"option name Hash type spin default 99999999999999999999 min 1 max 2", std::nullopt},
      {"option name Tag type tag default x", std::nullopt},
      {"option name Lonely type", std::nullopt},
      {"option name NoType spin", std::nullopt},
      {"option value x", std::nullopt},
      {"options name X type button", std::nullopt},
      {"id name option", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(engine::parse_option_declaration(c.line), c.expected) << c.line;
}

// A button carries no value and so has no text to send; every other kind renders its current
// value, and a spin ignores its bounds.
TEST(OptionValueText, OneTextPerKind) {
  using K = EngineOptionKind;
  EXPECT_EQ(engine::option_value_text({K::Check{true}}), "true");
  EXPECT_EQ(engine::option_value_text({K::Check{false}}), "false");
  EXPECT_EQ(engine::option_value_text({K::Spin{-5, -10, 10}}), "-5");
  EXPECT_EQ(engine::option_value_text({K::Combo{"B", {"A", "B"}}}), "B");
  EXPECT_EQ(engine::option_value_text({K::String{""}}), "");
  EXPECT_EQ(engine::option_value_text({K::Button{}}), std::nullopt);
}

// The command replays the whole game from its starting position, writing moves in long algebraic
// form.
TEST(UciCommands, PositionCommandSendsTheWholeGame) {
  using testing_engine::game_of;
  EXPECT_EQ(engine::position_command(game_of({})), "position startpos");
  EXPECT_EQ(engine::position_command(game_of({"e4", "e5"})), "position startpos moves e2e4 e7e5");
  EXPECT_EQ(engine::position_command(game_of({"e4"}, "4k3/8/8/8/8/8/4P3/4K3 w - - 0 1")),
            "position fen 4k3/8/8/8/8/8/4P3/4K3 w - - 0 1 moves e2e4");
  // The standard arrangement with other counters is not the start position.
  EXPECT_EQ(engine::position_command(game_of({}, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 2")),
            "position fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 2");
  // With no moves played the command ends at the FEN, with no empty "moves" word.
  EXPECT_EQ(engine::position_command(game_of({}, "4k3/P7/8/8/8/8/8/4K3 w - - 0 1")),
            "position fen 4k3/P7/8/8/8/8/8/4K3 w - - 0 1");
  auto promotion = game_of({"a8=Q+"}, "4k3/P7/8/8/8/8/8/4K3 w - - 0 1");
  // A promotion adds the piece letter in lowercase, so a7a8=Q is written a7a8q.
  EXPECT_EQ(engine::position_command(promotion), "position fen 4k3/P7/8/8/8/8/8/4K3 w - - 0 1 moves a7a8q");
  // Castling is written as the king's two-square move, e1g1.
  EXPECT_EQ(engine::position_command(game_of({"e4", "e5", "Nf3", "Nc6", "Bc4", "Nf6", "O-O"})),
            "position startpos moves e2e4 e7e5 g1f3 b8c6 f1c4 g8f6 e1g1");
}

// The output order is fixed by the function and not by the order fields were set. Movetime comes
// before nodes and depth, and infinite comes last.
TEST(UciCommands, GoCommandFieldOrder) {
  engine::GoLimits limits;
  EXPECT_EQ(engine::go_command(limits), "go");
  limits.nodes = 5000;
  limits.movetime = 1000;
  EXPECT_EQ(engine::go_command(limits), "go movetime 1000 nodes 5000");
  engine::GoLimits clocks;
  // The clock fields are set in roughly reverse order to show that assignment order does not
  // matter: the output reads ponder, wtime, btime, winc, binc, movestogo.
  clocks.ponder = true;
  clocks.movestogo = 12;
  clocks.binc = 1000;
  clocks.winc = 1000;
  clocks.btime = 58000;
  clocks.wtime = 60000;
  EXPECT_EQ(engine::go_command(clocks), "go ponder wtime 60000 btime 58000 winc 1000 binc 1000 movestogo 12");
  engine::GoLimits all;
  all.depth = 7;
  all.infinite = true;
  // A movetime of 0 is still written, so it is whether a field is set, not its value, that decides
  // if it appears.
  all.movetime = 0;
  EXPECT_EQ(engine::go_command(all), "go movetime 0 depth 7 infinite");
}

// Pairs are key=value tokens, and a quoted value may hold spaces. An unclosed quote runs to the
// end of the text, and a closing quote may be followed directly by the next key. Words without "="
// either join the following key ("junk key") or are dropped.
TEST(CecpFeatures, PairsQuotesAndOddText) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* text;
    Pairs pairs;
  } cases[] = {
      {"ping=1 setboard=1 san=0 usermove=1 done=1",
       {{"ping", "1"}, {"setboard", "1"}, {"san", "0"}, {"usermove", "1"}, {"done", "1"}}},
      {"myname=\"GNU Chess 6\" done=1", {{"myname", "GNU Chess 6"}, {"done", "1"}}},
      {"myname=\"unclosed value", {{"myname", "unclosed value"}}},
      {"variants=\"normal,wildcastle\"ping=1", {{"variants", "normal,wildcastle"}, {"ping", "1"}}},
      {"a=", {{"a", ""}}},
      {"a= b=2", {{"a", ""}, {"b", "2"}}},
      {"junk key=1 tail", {{"junk key", "1"}}},
      {"done=1\xC2\xA0ping=1", {{"done", "1"}, {"ping", "1"}}},
      {"nothing here", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(engine::parse_feature_pairs(c.text), c.pairs) << c.text;
}

TEST(CecpThinking, LinesAndScores) {
  // The four leading numbers are depth, score, time and nodes, and the rest of the line is the
  // principal variation.
  auto info = engine::parse_thinking_line("9 156 1084 48000 Nf3 Nc6 Bb5");
  ASSERT_TRUE(info);
  SearchInfo expected;
  // The time field is in centiseconds and becomes milliseconds, so 1084 becomes 10840.
  expected.depth = 9, expected.score = Score{Score::Cp, 156}, expected.time = 10840, expected.nodes = 48000;
  expected.pv = {"Nf3", "Nc6", "Bb5"};
  EXPECT_EQ(*info, expected);

  // Only depth and score are checked here; an empty depth means the line must be rejected.
  struct Case {
    const char* line;
    std::optional<uint32_t> depth;
    std::optional<Score> score;
  } cases[] = {
      {"12. 5 1 1", 12, Score{Score::Cp, 5}},
      {"12& 5 1 1", 12, Score{Score::Cp, 5}},
      {"+3?! -7 0 0", 3, Score{Score::Cp, -7}},
      {"4 100003 1 1", 4, Score{Score::Mate, 3}},
      {"4 -100002 1 1", 4, Score{Score::Mate, -2}},
      {"4 100000 1 1", 4, Score{Score::Cp, 100000}},
      {"4 101000 1 1", 4, Score{Score::Cp, 101000}},
      {"1 2 3", std::nullopt, std::nullopt},
      {"1. e2e4", std::nullopt, std::nullopt},
      {"1. ... e7e5 0", std::nullopt, std::nullopt},
      {"x 1 2 3", std::nullopt, std::nullopt},
      {"1 2 -3 4", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = engine::parse_thinking_line(c.line);
    EXPECT_EQ(got.has_value(), c.depth.has_value()) << c.line;
    if (got && c.depth) {
      EXPECT_EQ(got->depth, c.depth) << c.line;
      EXPECT_EQ(got->score, c.score) << c.line;
    }
  }
  // A huge time saturates instead of wrapping round to a small one.
  EXPECT_EQ(engine::parse_thinking_line("1 0 18446744073709551615 1")->time, UINT64_MAX);
}

// "move X" takes only the first word after it. A numbered line with "..." is the engine's own
// reply, but a numbered line without it is only the echo of the move sent.
TEST(CecpAnswers, MovesResignationsAndEchoes) {
  using engine::CecpAnswer;
  struct Case {
    const char* line;
    // A default-constructed answer means the line carries neither a move nor a resignation.
    CecpAnswer answer;
  } cases[] = {
      {"move e7e5", {CecpAnswer::Move, "e7e5"}},
      {"move Nf6 extra", {CecpAnswer::Move, "Nf6"}},
      {"1. ... e7e5", {CecpAnswer::Move, "e7e5"}},
      {"12 ... Nf6", {CecpAnswer::Move, "Nf6"}},
      // The echo of the move the engine was sent, not its answer.
      {"1. e2e4", {}},
      {"1. ...", {}},
      {"move", {}},
      {"x. ... e5", {}},
      {"resign", {CecpAnswer::Resign, {}}},
      {"0-1 {White resign}", {CecpAnswer::Resign, {}}},
      {"1-0 {Black resigns}", {}},
      {"Illegal move: e2e5", {}},
      {"My move is : g8f6", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(engine::parse_cecp_answer(c.line), c.answer) << c.line;
}

// level takes the moves per period, the base in minutes (written M:SS when seconds remain, so
// 150000 ms gives 2:30 and 60500 gives 1:01) and the increment in seconds (1500 ms gives 1.5). A
// move time wins over a base and becomes "st" in whole seconds: 1500 gives st 2 and 200 gives st
// 1. When all four values are zero, no command is produced.
TEST(CecpTimeControl, LevelAndSt) {
  struct Case {
    uint64_t base, increment, move_time;
    uint32_t moves;
    std::optional<std::string> command;
  } cases[] = {
      {300000, 2000, 0, 0, "level 0 5 2"},
      {150000, 1500, 0, 0, "level 0 2:30 1.5"},
      {60500, 0, 0, 40, "level 40 1:01 0"},
      {0, 100, 0, 0, "level 0 0 0.1"},
      {0, 0, 1500, 0, "st 2"},
      {0, 0, 200, 0, "st 1"},
      {300000, 0, 1000, 0, "st 1"},
      {0, 0, 0, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    // A fresh time control per case, so only the four table values differ from the defaults.
    engine::EngineTimeControl tc;
    tc.base_ms = c.base, tc.increment_ms = c.increment, tc.move_time_ms = c.move_time, tc.moves_per_period = c.moves;
    EXPECT_EQ(engine::time_control_command(tc), c.command) << c.base << " " << c.increment;
  }
}

}  // namespace
