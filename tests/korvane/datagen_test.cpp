#include <gtest/gtest.h>
#include <pthread.h>

#include <map>
#include <set>

#include "data_line.h"
#include "datagen.h"
#include "helpers.h"
#include "mode_helpers.h"

namespace korvane {
namespace {

using test::args;
using test::CapturedConsole;
using test::read_file;
using test::TempFolder;
using test::write_file;

TEST(DatagenRng, SeedingAndSteppingMatchThePublishedGenerators) {
  struct Case {
    uint64_t worker, seed, state;
    uint64_t outputs[3];
  };
  const Case cases[] = {
      // SplitMix64's first output from seed 0 is the well-known 0xE220A8397B1DCDAF.
      {0, 0, 0xE220A8397B1DCDAF, {0x7BBCB40D550682D0, 0xDE7FE413D00CC9FD, 0xB3C638353C668C91}},
      {1, 0, 0x910A2DEC89025CC1, {0x4B46A55DF3611B9B, 0xD7E1F1410E763EF4, 0x5F14EC66975F9B06}},
      {0, 1, 0x910A2DEC89025CC1, {0x4B46A55DF3611B9B, 0xD7E1F1410E763EF4, 0x5F14EC66975F9B06}},
      {3, 12345, 0x8A65039E081A0299, {0x23ACEF2BE049C48D, 0x15DB145074FB244B, 0x253ACB4D4BC13B84}},
      {7, UINT64_MAX, 0xBD64A5D9ADEFE001, {0x4D47C2D20322E406, 0xD665A38B99CCDFED, 0x47B2B5D62C69F059}},
  };
  for (const Case& c : cases) {
    DatagenRng rng = DatagenRng::seeded(c.worker, c.seed);
    EXPECT_EQ(rng.state, c.state) << c.worker << " " << c.seed;
    for (uint64_t expected : c.outputs) EXPECT_EQ(rng.next(), expected) << c.worker << " " << c.seed;
  }
}

struct Step {
  int32_t score;  // from the side to move's view
};

// Feeds searched plies from the first one (10 positions played, White to move) until a verdict
// other than Continue; returns it with the index of the ply that gave it (-1: none).
std::pair<PlyVerdict, int> adjudicate(const std::vector<int32_t>& white_view_scores, size_t first_length = 10) {
  Adjudication state;
  for (size_t i = 0; i < white_view_scores.size(); ++i) {
    const bool white = (first_length + i) % 2 == 0;
    const int32_t stm = white ? white_view_scores[i] : -white_view_scores[i];
    const PlyVerdict v = adjudicate_ply(state, stm, white, first_length + i, first_length);
    if (v != PlyVerdict::Continue) return {v, static_cast<int>(i)};
  }
  return {PlyVerdict::Continue, -1};
}

std::vector<int32_t> repeat(int32_t score, size_t count, std::vector<int32_t> before = {}) {
  before.insert(before.end(), count, score);
  return before;
}

TEST(Adjudication, VerdictsOverScoreSequences) {
  struct Case {
    const char* name;
    std::vector<int32_t> scores;  // White's view, one per searched ply
    PlyVerdict verdict;
    int at;
  };
  const Case cases[] = {
      {"a lost opening is discarded", {1001}, PlyVerdict::Discard, 0},
      {"for either side", {-1001}, PlyVerdict::Discard, 0},
      {"1000 is playable", {1000, 0}, PlyVerdict::Continue, -1},
      {"only the first search discards", {0, 1500, 0}, PlyVerdict::Continue, -1},
      {"mate for White", {0, 31872}, PlyVerdict::WhiteWins, 1},
      {"mate for Black", {0, 0, -32000 + 3}, PlyVerdict::BlackWins, 2},
      {"31871 is no mate", {0, 31871, 0}, PlyVerdict::Continue, -1},
      {"a mate at the first search is still discarded", {31990}, PlyVerdict::Discard, 0},
      {"four decisive plies in a row", {0, 2500, 2600, 3000, 2500}, PlyVerdict::WhiteWins, 4},
      {"the last score names the winner", {0, 2500, 2600, 3000, -2500}, PlyVerdict::BlackWins, 4},
      {"three are not enough", {0, 2500, 2600, 3000, 0}, PlyVerdict::Continue, -1},
      {"a weaker ply restarts the count", {0, 2500, 2500, 2500, 2499, 2500, 2500, 2500}, PlyVerdict::Continue, -1},
      // Quiet plies count from 80 plies played (81 positions); the tenth gives the draw at L = 90.
      {"earliest draw", repeat(0, 90), PlyVerdict::Draw, 80},
      {"quiet plies before 80 do not count", repeat(0, 71, repeat(500, 1)), PlyVerdict::Continue, -1},
      {"-5 is quiet", repeat(-5, 90), PlyVerdict::Draw, 80},
  };
  for (const Case& c : cases) {
    const auto [verdict, at] = adjudicate(c.scores);
    EXPECT_EQ(verdict, c.verdict) << c.name;
    EXPECT_EQ(at, c.at) << c.name;
  }
  // A loud ply inside the quiet run starts the ten over.
  std::vector<int32_t> scores = repeat(0, 76);  // five quiet plies from L = 81 (index 71)
  scores.push_back(-6);
  scores = repeat(0, 20, scores);
  EXPECT_EQ(adjudicate(scores), std::make_pair(PlyVerdict::Draw, 86));
}

TEST(Adjudication, GameEndsBeforeTheSearch) {
  struct Case {
    const char* name;
    const char* fen;
    size_t repeats;  // occurrences of the position in the key list
    size_t length;   // positions in the game
    std::optional<GameResult> result;
  };
  const Case cases[] = {
      {"White mated", "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3", 1, 20, GameResult::BlackWins},
      {"Black mated", "r1bqkb1r/pppp1Qpp/2n2n2/4p3/2B1P3/8/PPPP1PPP/RNB1K1NR b KQkq - 0 4", 1, 20, GameResult::WhiteWins},
      {"stalemate", "7k/5Q2/6K1/8/8/8/8/8 b - - 0 60", 1, 20, GameResult::Draw},
      {"fifty moves", "8/8/4k3/8/8/3K4/4P3/R7 w - - 100 80", 1, 200, GameResult::Draw},
      {"99 half moves", "8/8/4k3/8/8/3K4/4P3/R7 w - - 99 80", 1, 200, std::nullopt},
      {"third occurrence", "8/8/4k3/8/8/3K4/4P3/R7 w - - 4 80", 3, 200, GameResult::Draw},
      {"second occurrence", "8/8/4k3/8/8/3K4/4P3/R7 w - - 4 80", 2, 200, std::nullopt},
      {"king and knight", "8/8/4k3/8/8/3K4/4N3/8 w - - 0 80", 1, 200, GameResult::Draw},
      {"king and bishop against king and... nothing else", "8/8/4k3/8/8/3K4/4B3/8 b - - 0 80", 1, 200, GameResult::Draw},
      {"bare kings", "8/8/4k3/8/8/3K4/8/8 w - - 0 80", 1, 200, GameResult::Draw},
      {"two minor pieces can still play", "8/8/4k3/8/8/3K4/4B3/5n2 w - - 0 80", 1, 200, std::nullopt},
      {"a pawn can still play", "8/8/4k3/8/8/3K4/4P3/8 w - - 0 80", 1, 200, std::nullopt},
      {"600 positions", START_FEN.data(), 1, 600, std::nullopt},
      {"601 positions", START_FEN.data(), 1, 601, GameResult::Draw},
  };
  for (const Case& c : cases) {
    const EngineBoard b = test::board(c.fen);
    std::vector<uint64_t> keys(c.length - c.repeats, 12345);
    keys.insert(keys.end(), c.repeats, b.key);
    EXPECT_EQ(game_end_before_search(b, generate_legal_moves(b), keys), c.result) << c.name;
  }
}

// Plays a legal move picked from the position's key; the score comes from a script by search
// number, else from a function of the position.
class WalkSearch final : public SelfPlaySearch {
 public:
  explicit WalkSearch(std::vector<int32_t> script = {}) : script_(std::move(script)) {}
  void new_game() override {
    ++games;
    searches = 0;
  }
  PlyChoice search(const EngineBoard& board, std::span<const uint64_t> keys) override {
    EXPECT_EQ(keys.back(), board.key);
    const EngineMoveList moves = generate_legal_moves(board);
    const EngineMove move = moves.moves[(board.key >> 7) % moves.size()];
    const int32_t score = searches < script_.size() ? script_[searches] : 0;
    ++searches;
    last = board.to_fen();
    chosen[last] = move;
    return {score, move};
  }
  size_t games = 0, searches = 0;
  std::map<std::string, EngineMove> chosen;
  std::string last;

 private:
  std::vector<int32_t> script_;
};

TEST(SelfPlay, RecordsOnlyQuietMovesOutOfCheckAfterTheOpening) {
  size_t records = 0, games = 0;
  for (uint64_t seed = 0; seed < 40; ++seed) {
    DatagenRng rng = DatagenRng::seeded(0, seed);
    WalkSearch search;
    const auto game = play_game(rng, search);
    if (!game) continue;
    ++games;
    std::set<std::string> recorded;
    for (const DatagenRecord& r : game->records) {
      const EngineBoard b = test::board(r.fen);
      EXPECT_GE(b.fullmove_number * 2 + b.side_to_move, 2 + 8) << r.fen;  // after 8 or 9 random plies
      ASSERT_TRUE(search.chosen.contains(r.fen));
      EXPECT_FALSE(in_check(b)) << r.fen;
      const EngineMove m = search.chosen[r.fen];
      EXPECT_FALSE(is_capture(m) || is_promotion(m)) << r.fen << " " << move_to_uci(m);
      EXPECT_EQ(r.score, 0);
      recorded.insert(r.fen);
    }
    // Every searched position that qualifies is recorded, but the one whose score ended the game.
    search.chosen.erase(search.last);
    for (const auto& [fen, move] : search.chosen) {
      const EngineBoard b = test::board(fen);
      EXPECT_EQ(recorded.contains(fen), !in_check(b) && move_kind(move) <= QueenCastle) << fen;
    }
    records += game->records.size();
  }
  EXPECT_GT(games, 30u);
  EXPECT_GT(records, 500u);
}

TEST(SelfPlay, ScoresDecideDiscardsAndWins) {
  // A first search at 1001 or more drops the game.
  {
    DatagenRng rng = DatagenRng::seeded(0, 5);
    WalkSearch search({-1200});
    EXPECT_FALSE(play_game(rng, search).has_value());
    EXPECT_EQ(search.searches, 1u);
  }
  // A mate score at the third search: the two positions before it are recorded with White's
  // view of the scores, the position of the mate score is not. Openings of 8 and 9 plies put
  // either side to move first.
  std::set<bool> seen;
  for (uint64_t seed = 0; seed < 40 && seen.size() < 2; ++seed) {
    DatagenRng rng = DatagenRng::seeded(0, seed);
    WalkSearch search({40, -30, 31990});
    const auto game = play_game(rng, search);
    ASSERT_TRUE(game.has_value());
    EXPECT_EQ(search.searches, 3u);
    if (game->records.size() != 2) continue;  // a check or a capture among the first two plies
    const bool white_first = test::board(game->records[0].fen).side_to_move == White;
    seen.insert(white_first);
    EXPECT_EQ(game->result, white_first ? GameResult::WhiteWins : GameResult::BlackWins);
    EXPECT_EQ(game->records[0].score, white_first ? 40 : -40);
    EXPECT_EQ(game->records[1].score, white_first ? 30 : -30);
  }
  EXPECT_EQ(seen.size(), 2u);
}

struct DatagenRun {
  int code;
  std::string out, err;
};

DatagenRun datagen(std::vector<std::string> arguments, std::vector<uint64_t>* nodes_seen = nullptr) {
  CapturedConsole console;
  std::mutex lock;
  const int code = run_datagen(arguments, console, [&](uint64_t nodes) {
    std::lock_guard guard(lock);
    if (nodes_seen) nodes_seen->push_back(nodes);
    return std::make_unique<WalkSearch>();
  });
  return {code, console.out_text, console.err_text};
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// Every line is a training line of a real position with its side to move out of check.
void expect_training_lines(const std::string& text) {
  ASSERT_TRUE(text.empty() || text.back() == '\n');
  for (const std::string& l : lines_of(text)) {
    const auto fields = read_data_line(l);
    ASSERT_TRUE(fields.has_value()) << l << ": " << fields.error();
    const auto b = EngineBoard::from_fen(fields->fen);
    ASSERT_TRUE(b.has_value()) << l;
    EXPECT_EQ(b->to_fen(), fields->fen);
    EXPECT_FALSE(in_check(*b)) << l;
  }
}

TEST(DatagenOptions, DefaultsAndErrors) {
  auto o = read_datagen_options({}, 12, 77);
  ASSERT_TRUE(o.has_value());
  EXPECT_EQ(o->out, "data/selfplay.txt");
  EXPECT_EQ(o->positions, 1'000'000u);
  EXPECT_EQ(o->threads, 8u);
  EXPECT_EQ(o->nodes, 5000u);
  EXPECT_EQ(o->seed, 77u);
  EXPECT_EQ(o->priority, ProcessPriority::Normal);
  EXPECT_FALSE(o->p_cores_first);
  for (uint32_t few : {0u, 1u, 4u, 5u}) EXPECT_EQ(read_datagen_options({}, few, 1)->threads, 1u) << few;

  o = read_datagen_options(args({"--threads", "0", "--nodes", "0", "--priority", "above-normal", "--p-cores-first", "2",
                                 "--seed", "0", "--positions", "0", "--out", ""}),
                           8, 1);
  ASSERT_TRUE(o.has_value());
  EXPECT_EQ(o->threads, 1u);
  EXPECT_EQ(o->nodes, 1u);
  EXPECT_EQ(o->seed, 0u);
  EXPECT_EQ(o->positions, 0u);
  EXPECT_EQ(o->priority, ProcessPriority::AboveNormal);
  EXPECT_TRUE(o->p_cores_first);
  EXPECT_EQ(o->out, "");

  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  const Case cases[] = {
      {{"--threads"}, "--threads için değer eksik"},
      {{"--what"}, "--what için değer eksik"},
      {{"--what", "1"}, "bilinmeyen seçenek: --what"},
      {{"--nodes", "-5"}, "--nodes için geçersiz değer: -5"},
      {{"--p-cores-first", "on"}, "--p-cores-first için geçersiz değer: on"},
      {{"--priority", "realtime"}, "--priority için geçersiz değer: realtime (normal, above-normal, high)"},
      {{"--priority", "High"}, "--priority için geçersiz değer: High (normal, above-normal, high)"},
  };
  for (const Case& c : cases) {
    const auto read = read_datagen_options(c.args, 8, 1);
    ASSERT_FALSE(read.has_value()) << c.error;
    EXPECT_EQ(read.error(), c.error);
  }
  // A mode error is one line on the error side and nothing on the output side.
  TempFolder folder;
  const DatagenRun run = datagen(args({"--nodes", "-5"}));
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.err, "datagen: --nodes için geçersiz değer: -5\n");
  EXPECT_EQ(run.out, "");
  EXPECT_FALSE(std::filesystem::exists("data"));
}

TEST(DatagenRun, NothingToDoStillPreparesTheOutput) {
  TempFolder folder;
  write_file("old.txt", "kept\n");
  std::vector<uint64_t> nodes;
  DatagenRun run = datagen(args({"--positions", "0", "--threads", "0", "--nodes", "0", "--seed", "42", "--out",
                                 "old.txt"}), &nodes);
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out,
            "datagen: hedef 0 konum, 1 iş parçacığı, hamle başına 1 düğüm, tohum 42, çıktı old.txt\n"
            "0 konum, 0 oyun, 0 sn, 0 konum/sn\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(read_file("old.txt"), "kept\n");
  EXPECT_EQ(nodes, std::vector<uint64_t>{1});

  // Missing folders are made; a bare name makes none.
  run = datagen(args({"--positions", "0", "--threads", "3", "--out", "deep/er/out.txt"}));
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(std::filesystem::is_regular_file("deep/er/out.txt"));
  EXPECT_EQ(read_file("deep/er/out.txt"), "");
}

// Each worker shows by its name in debuggers and `top -H`, like the search threads.
TEST(DatagenRun, WorkersAreNamedByTheirNumber) {
  TempFolder folder;
  CapturedConsole console;
  std::mutex lock;
  std::set<std::string> names;
  const int code = run_datagen(args({"--positions", "0", "--threads", "3", "--out", "o.txt"}), console, [&](uint64_t) {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    std::lock_guard guard(lock);
    names.insert(name);
    return std::make_unique<WalkSearch>();
  });
  EXPECT_EQ(code, 0) << console.err_text;
  EXPECT_EQ(names, (std::set<std::string>{"datagen-0", "datagen-1", "datagen-2"}));
}

TEST(DatagenRun, OutputErrors) {
  TempFolder folder;
  write_file("file", "x");
  std::filesystem::create_directory("folder");
  struct Case {
    std::vector<std::string> args;
    const char* error;
    bool announced;
  };
  const Case cases[] = {
      {{"--out", "file/sub/out.txt"}, "file/sub oluşturulamadı: Not a directory (os error 20)", false},
      {{"--out", "folder"}, "folder açılamadı: Is a directory (os error 21)", false},
      {{"--out", "/dev/full"}, "yazma hatası: No space left on device (os error 28)", true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.args;
    arguments.insert(arguments.end(), {"--positions", "50", "--threads", "2"});
    const DatagenRun run = datagen(arguments);
    EXPECT_EQ(run.code, 1) << c.error;
    EXPECT_EQ(run.err, std::string("datagen: ") + c.error + "\n");
    if (c.announced) {
      // The final progress line comes before the failure: nothing was written. (A game without a
      // recorded position needs no write and still counts, so the games are not always 0.)
      EXPECT_NE(run.out.find("\n0 konum, "), std::string::npos) << run.out;
    } else {
      EXPECT_EQ(run.out, "") << c.error;
    }
  }
}

TEST(DatagenRun, WritesTrainingLinesAndAppends) {
  TempFolder folder;
  DatagenRun run = datagen(args({"--positions", "300", "--threads", "3", "--out", "d.txt", "--seed", "9"}));
  ASSERT_EQ(run.code, 0) << run.err;
  const std::string first = read_file("d.txt");
  expect_training_lines(first);
  const size_t count = lines_of(first).size();
  EXPECT_GE(count, 300u);
  // The final line counts exactly what the file holds.
  EXPECT_NE(run.out.find(std::string("\n").append(std::to_string(count)).append(" konum, ")), std::string::npos) << run.out;

  // A second run appends; a cut last line left by a killed run stays on its own line.
  write_file("d.txt", first + "rnbqkbnr/pppp");
  run = datagen(args({"--positions", "10", "--threads", "1", "--out", "d.txt"}));
  ASSERT_EQ(run.code, 0) << run.err;
  const std::string second = read_file("d.txt");
  ASSERT_EQ(second.rfind(first + "rnbqkbnr/pppp\n", 0), 0u);
  expect_training_lines(second.substr(first.size() + 14));
}

TEST(DatagenRun, OneWorkerWithOneSeedGivesTheSameFile) {
  TempFolder folder;
  for (const char* out : {"a.txt", "b.txt"})
    ASSERT_EQ(datagen(args({"--positions", "500", "--threads", "1", "--seed", "123", "--out", out})).code, 0);
  EXPECT_EQ(read_file("a.txt"), read_file("b.txt"));
  ASSERT_EQ(datagen(args({"--positions", "500", "--threads", "1", "--seed", "124", "--out", "c.txt"})).code, 0);
  EXPECT_NE(read_file("a.txt"), read_file("c.txt"));
}

TEST(DatagenRun, PriorityAndProcessorLines) {
  TempFolder folder;
  const DatagenRun run = datagen(args({"--positions", "0", "--threads", "2", "--priority", "above-normal",
                                       "--p-cores-first", "1", "--out", "o.txt"}));
  EXPECT_EQ(run.code, 0);
  // Raising the priority needs the right to; without it the run warns and goes on.
  if (run.err.empty()) {
    EXPECT_NE(run.out.find("datagen: öncelik above-normal, arka plan güç kısıtlaması kapalı\n"), std::string::npos);
  } else {
    EXPECT_EQ(run.err, "datagen: uyarı: öncelik ayarlanamadı: Permission denied (os error 13)\n");
  }
  const std::vector<uint32_t> order = fast_cores_first();
  std::string expected = "datagen: iş parçacıkları şu işlemcilere bağlı (hızlı çekirdekler önce): " +
                         std::to_string(order[0]);
  if (order.size() > 1) expected.append(" ").append(std::to_string(order[1]));
  EXPECT_NE(run.out.find(expected + "\n"), std::string::npos) << run.out;
}

TEST(DatagenRun, TheEngineSearchPlaysTheGames) {
  TempFolder folder;
  CapturedConsole console;
  ASSERT_EQ(run_datagen(args({"--positions", "40", "--threads", "2", "--nodes", "100", "--seed", "7", "--out", "e.txt"}),
                        console),
            0)
      << console.err_text;
  const std::string text = read_file("e.txt");
  expect_training_lines(text);
  EXPECT_GE(lines_of(text).size(), 40u);
  // Scores swing with the game: not every line is a level position.
  EXPECT_NE(text.find(" | -"), std::string::npos);
}

}  // namespace
}  // namespace korvane
