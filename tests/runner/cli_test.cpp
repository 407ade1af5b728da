/*
 * Tests command-line parsing. parse_args turns a word list into a CliAction, which is help,
 * version, an error text or a run request. parse_time_control and parse_finite_double are also
 * checked on their own. describe flattens an action to one string, so whole tables of command
 * lines can be compared, and run_of and parse_run pull out the RunRequest for tests that inspect
 * the configuration. The tables pin exact error texts, the order in which errors are reported, the
 * console defaults and how repeated or merged options combine, and the help text is compared to a
 * golden file byte for byte.
 */
#include "runner/cli.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "os/processors.h"

namespace runner {
namespace {

using Words = std::vector<std::string>;

// Two engines that pass the configuration check; most cases add to them.
Words with_engines(Words extra) {
  // The commands a and b give distinct names, and tc=10 gives each engine a time control, so the
  // final configuration check has nothing to refuse.
  Words words = {"-engine", "cmd=a", "tc=10", "-engine", "cmd=b", "tc=10"};
  words.insert(words.end(), extra.begin(), extra.end());
  return words;
}

// Any alternative that is not help, version or an error counts as a run, so a row expecting "run"
// only confirms that no error came out.
std::string describe(const CliAction& action) {
  if (std::holds_alternative<CliAction::Help>(action.value)) return "help";
  if (std::holds_alternative<CliAction::Version>(action.value)) return "version";
  if (auto* err = std::get_if<CliAction::Err>(&action.value)) return "error: " + err->text;
  return "run";
}

const RunRequest& run_of(const CliAction& action) {
  auto* run = std::get_if<CliAction::Run>(&action.value);
  if (run == nullptr) {
    ADD_FAILURE() << "expected a run, got " << describe(action);
    // On a non-run action the failure is recorded but the test goes on with an empty static
    // request, so later checks read defaults instead of following a null.
    static const RunRequest none;
    return none;
  }
  return *run->request;
}

RunRequest parse_run(const Words& words) {
  const CliAction action = parse_args(words);
  const RunRequest& run = run_of(action);
  // The fields are copied out because run refers into action, a local destroyed when this function
  // returns.
  return RunRequest{run.openings, run.config};
}

// The rows show several rules. Any number of leading dashes is stripped and an unknown name is
// echoed with one dash, so "--nope" reports "-nope" and "--" reports "-". A dash before a digit,
// or a lone dash, is a plain word rather than an option. Words are read left to right, so help or
// version wins over everything after it but not over an earlier error. Option names are case
// sensitive.
TEST(ParseArgs, CommandLinesGiveTheirActionOrError) {
  struct Case {
    Words words;
    std::string expected;
  } cases[] = {
      {{}, "help"},
      {{"-h"}, "help"},
      {{"--help", "ignored"}, "help"},
      {{"-v", "extra", "words"}, "version"},
      {{"---version"}, "version"},
      {{"-help", "-rounds", "x"}, "help"},
      {{"-rounds", "x", "-help"}, "error: -rounds: invalid value 'x'"},
      {{"-rounds", "x", "-version"}, "error: -rounds: invalid value 'x'"},
      {{"x", "-rounds", "3"}, "error: unexpected argument 'x'"},
      {{"-5", "-help"}, "error: unexpected argument '-5'"},
      {{"-", "-help"}, "error: unexpected argument '-'"},
      {{"-rounds", "3", "x"}, "error: -rounds takes exactly one value"},
      {{"-rounds"}, "error: -rounds takes exactly one value"},
      {{"-rounds", "-3"}, "error: -rounds: invalid value '-3'"},
      {{"-games", "18446744073709551616"}, "error: -games: invalid value '18446744073709551616'"},
      {{"-concurrency", "+"}, "error: -concurrency: invalid value '+'"},
      {{"-ratinginterval", ""}, "error: -ratinginterval: invalid value ''"},
      {{"--"}, "error: unknown option '-'"},
      {{"-Rounds", "3"}, "error: unknown option '-Rounds'"},
      {{"--nope"}, "error: unknown option '-nope'"},
      {{"-repeat", "3"}, "error: -repeat takes no value"},
      {{"-recover", "yes"}, "error: -recover takes no value"},
      {{"-srand"}, "error: -srand takes exactly one value"},
      {{"-srand", "1", "2"}, "error: -srand takes exactly one value"},
      {{"-srand", "x"}, "error: -srand: invalid value 'x'"},
      {{"-maxmoves", "4294967296"}, "error: -maxmoves: invalid value '4294967296'"},
      {{"-maxmoves"}, "error: -maxmoves takes exactly one value"},
      {{"-tournament"}, "error: -tournament takes exactly one value"},
      {{"-tournament", "swiss"}, "error: -tournament: unknown type 'swiss'"},
      {{"-tournament", "gauntlet", "roundrobin"}, "error: -tournament takes exactly one value"},
      {{"-use-affinity", "1", "2"}, "error: -use-affinity takes at most one value"},
      {{"-use-affinity", "0,0"}, "error: -use-affinity: invalid cpu list '0,0'"},
      {{"-use-affinity", "3-1"}, "error: -use-affinity: invalid cpu list '3-1'"},
      {{"-use-affinity", "x"}, "error: -use-affinity: invalid cpu list 'x'"},
      {{"-use-affinity", "4294967296"}, "error: cpu 4294967296 cannot be used: only the first 64 are supported"},
      // Engine keys.
      {{"-engine", "fast"}, "error: -engine: expected key=value, got 'fast'"},
      {{"-engine", "cmd=a", "=x"}, "error: -engine: unknown key ''"},
      {{"-engine", "option.=1"}, "error: -engine: unknown key 'option.'"},
      {{"-engine", "Cmd=a"}, "error: -engine: unknown key 'Cmd'"},
      {{"-each", "depth=x"}, "error: -each: invalid value for depth: 'x'"},
      {{"-each", "depth=4294967296"}, "error: -each: invalid value for depth: '4294967296'"},
      {{"-engine", "nodes=-1"}, "error: -engine: invalid value for nodes: '-1'"},
      {{"-engine", "timemargin=1.5"}, "error: -engine: invalid value for timemargin: '1.5'"},
      {{"-engine", "proto=uci2"}, "error: -engine: unknown protocol 'uci2'"},
      {{"-each", "proto=UCI"}, "error: -each: unknown protocol 'UCI'"},
      {{"-engine", "ponder=yes"}, "error: -engine: invalid value for ponder: 'yes'"},
      {{"-engine", "st=x"}, "error: -engine: invalid value for st: 'x'"},
      {{"-engine", "st=inf"}, "error: -engine: invalid value for st: 'inf'"},
      {{"-engine", "st=nan"}, "error: -engine: invalid value for st: 'nan'"},
      {{"-engine", "st=1e999"}, "error: -engine: invalid value for st: '1e999'"},
      {{"-engine", "st=+-1"}, "error: -engine: invalid value for st: '+-1'"},
      // Building the engines.
      {{"-engine", "name=a", "tc=1", "-engine", "cmd=b", "tc=1"}, "error: -engine: cmd is required"},
      {{"-engine", "cmd=a", "tc=/60"}, "error: engine a: invalid time control '/60'"},
      {{"-engine", "cmd=a", "tc=60+", "name=fast one"}, "error: engine fast one: invalid time control '60+'"},
      {{"-engine", "cmd=a", "st=0"}, "error: engine a: invalid st '0'"},
      {{"-engine", "cmd=a", "st=-1.0"}, "error: engine a: invalid st '-1'"},
      {{"-engine", "cmd=a", "st=-0.25"}, "error: engine a: invalid st '-0.25'"},
      {{"-engine", "cmd=a", "st=-1e20"}, "error: engine a: invalid st '-100000000000000000000'"},
      // "-openings".
      {{"-openings"}, "error: -openings: file is required"},
      {{"-openings", "file=x", "-openings", "order=random"}, "error: -openings: file is required"},
      {{"-openings", "book"}, "error: -openings: expected key=value, got 'book'"},
      {{"-openings", "file=x", "format=bin"}, "error: -openings: invalid format 'bin'"},
      {{"-openings", "file=x", "format=PGN"}, "error: -openings: invalid format 'PGN'"},
      {{"-openings", "file=x", "order=shuffled"}, "error: -openings: invalid order 'shuffled'"},
      {{"-openings", "file=x", "plies=x"}, "error: -openings: invalid value for plies: 'x'"},
      {{"-openings", "file=x", "start=-1"}, "error: -openings: invalid value for start: '-1'"},
      {{"-openings", "file=x", "depth=3"}, "error: -openings: unknown key 'depth'"},
      {with_engines({"-openings", "file=book.epd", "start=0"}), "error: the opening start index begins at 1"},
      // "-sprt".
      {{"-sprt"}, "error: -sprt: elo0 and elo1 are required"},
      {{"-sprt", "elo0=0"}, "error: -sprt: elo0 and elo1 are required"},
      {{"-sprt", "elo0=0", "elo1=5", "-sprt", "elo1=5"}, "error: -sprt: elo0 and elo1 are required"},
      {{"-sprt", "elo0=0", "elo1=5", "model=elo"}, "error: -sprt: unknown model 'elo'"},
      {{"-sprt", "elo0=0", "elo1=5", "h=1"}, "error: -sprt: unknown key 'h'"},
      {{"-sprt", "elo0=x", "elo1=5"}, "error: -sprt: invalid value for elo0: 'x'"},
      {{"-sprt", "elo0=0", "elo1=inf"}, "error: -sprt: invalid value for elo1: 'inf'"},
      {{"-sprt", "elo0=0", "elo1=5", "alpha=nan"}, "error: -sprt: invalid value for alpha: 'nan'"},
      {{"-sprt", "elo0=0", "elo1=5", "beta=-inf"}, "error: -sprt: invalid value for beta: '-inf'"},
      {with_engines({"-sprt", "elo0=0", "elo1=5", "model=bayesian"}), "error: -sprt: the bayesian model needs -games 1"},
      {with_engines({"-sprt", "elo0=0", "elo1=5", "model=bayesian", "-repeat"}),
       "error: -sprt: the bayesian model needs -games 1"},
      {with_engines({"-sprt", "elo0=5", "elo1=5"}), "error: SPRT: elo0 must be less than elo1"},
      {with_engines({"-sprt", "elo0=5", "elo1=0", "alpha=2"}), "error: SPRT: elo0 must be less than elo1"},
      {with_engines({"-sprt", "elo0=0", "elo1=5", "alpha=0"}), "error: SPRT: alpha must be between 0 and 1"},
      {with_engines({"-sprt", "elo0=0", "elo1=5", "alpha=1"}), "error: SPRT: alpha must be between 0 and 1"},
      {with_engines({"-sprt", "elo0=0", "elo1=5", "beta=1"}), "error: SPRT: beta must be between 0 and 1"},
      {with_engines({"-sprt", "elo0=0", "elo1=5", "alpha=0.5", "beta=0.5"}),
       "error: SPRT: the sum of alpha and beta must be less than 1"},
      {with_engines({"-engine", "cmd=c", "tc=1", "-sprt", "elo0=0", "elo1=5"}), "error: SPRT needs exactly two engines"},
      // A bad engine is reported before the SPRT values.
      {{"-engine", "cmd=a", "st=0", "-sprt", "elo0=5", "elo1=0"}, "error: engine a: invalid st '0'"},
      // "-draw", "-resign", "-pgnout".
      {{"-draw", "x=1"}, "error: -draw: unknown key 'x'"},
      {{"-draw", "score=x"}, "error: -draw: invalid value for score: 'x'"},
      {{"-draw", "movenumber=-1"}, "error: -draw: invalid value for movenumber: '-1'"},
      {{"-draw", "movecount"}, "error: -draw: expected key=value, got 'movecount'"},
      {{"-resign", "twosided=yes"}, "error: -resign: invalid value for twosided: 'yes'"},
      {{"-resign", "score=2147483648"}, "error: -resign: invalid value for score: '2147483648'"},
      {{"-resign", "movenumber=3"}, "error: -resign: unknown key 'movenumber'"},
      {{"-pgnout"}, "error: -pgnout: file is required"},
      {{"-pgnout", "path=x"}, "error: -pgnout: unknown key 'path'"},
      // The configuration check comes last.
      {{}, "help"},
      {{"-rounds", "3"}, "error: at least two engines are required"},
      {{"-engine", "cmd=a", "tc=1"}, "error: at least two engines are required"},
      {{"-engine", "cmd=a", "-engine", "cmd=b"}, "error: no time control, nodes or depth limit for engine a"},
      {with_engines({"-each", "name=x"}), "error: engine names must be unique: x"},
      {{"-engine", "cmd=x/a.exe", "tc=1", "-engine", "cmd=y/a", "tc=1"}, "error: engine names must be unique: a"},
      {with_engines({"-rounds", "0"}), "error: rounds, games, concurrency and ratinginterval must be at least 1"},
      {with_engines({"-ratinginterval", "0"}), "error: rounds, games, concurrency and ratinginterval must be at least 1"},
      {with_engines({"-use-affinity", "0", "-concurrency", "2"}), "error: 2 cpus are needed for 2 concurrent games, 1 given"},
      {with_engines({"-each", "option.Threads=2", "-use-affinity", "0"}),
       "error: 2 cpus are needed for 1 concurrent games, 1 given"},
      {with_engines({}), "run"},
  };
  // Numbers accept a leading plus but not a minus, and each option has its own width: 2^64
  // overflows -games, 2^32 overflows -maxmoves and 2^31 overflows the resign score. Errors come in
  // stages: each word's syntax, then building each engine, then the SPRT values, and the
  // configuration check last. Rows that reach the later stages therefore start from with_engines.
  for (const Case& c : cases) {
    std::string shown;
    // Brackets around each word make empty words and embedded spaces visible in the failure
    // message.
    for (const auto& w : c.words) shown += "[" + w + "]";
    EXPECT_EQ(describe(parse_args(c.words)), c.expected) << shown;
  }
}

// A nodes limit on one engine and a depth limit on the other each satisfy the time-control check
// just as tc does, so this plain run shows the defaults.
TEST(ParseArgs, StartsFromTheConsoleDefaults) {
  const RunRequest run = parse_run({"-engine", "cmd=/opt/engines/alpha.exe", "nodes=1000", "-engine", "cmd=beta", "depth=3"});
  const auto& c = run.config;
  EXPECT_EQ(c.rounds, 2u);
  EXPECT_EQ(c.games, 2u);
  EXPECT_EQ(c.concurrency, 1u);
  EXPECT_EQ(c.rating_interval, 10u);
  EXPECT_EQ(c.opening_start, 1u);
  EXPECT_EQ(c.event, "velmorun tournament");
  EXPECT_EQ(c.site, "?");
  EXPECT_FALSE(c.book);
  EXPECT_EQ(c.book_path, "");
  EXPECT_FALSE(c.pgn_out);
  EXPECT_FALSE(c.cpus);
  EXPECT_FALSE(c.sprt);
  EXPECT_FALSE(c.draw);
  EXPECT_FALSE(c.resign);
  EXPECT_FALSE(c.max_moves);
  EXPECT_FALSE(c.recover);
  EXPECT_FALSE(c.move_events);
  EXPECT_EQ(c.kind, tournament::TournamentKind::RoundRobin);
  EXPECT_FALSE(run.openings.present);
  EXPECT_FALSE(run.openings.seed);

  ASSERT_EQ(c.engines.size(), 2u);
  const auto& a = c.engines[0];
  // The name is the program's stem, without its directory or ".exe", while the command path keeps
  // both.
  EXPECT_EQ(a.name, "alpha");
  EXPECT_EQ(a.command.path, "/opt/engines/alpha.exe");
  EXPECT_TRUE(a.command.args.empty());
  EXPECT_FALSE(a.command.dir);
  EXPECT_EQ(a.protocol, engine::Protocol::Uci);
  EXPECT_FALSE(a.ponder);
  EXPECT_EQ(a.time_control.nodes, 1000u);
  EXPECT_FALSE(a.time_control.depth);
  EXPECT_EQ(a.time_control.base_ms, 0u);
  EXPECT_EQ(a.time_control.move_time_ms, 0u);
  EXPECT_EQ(c.engines[1].name, "beta");
  EXPECT_EQ(c.engines[1].time_control.depth, 3u);
}

TEST(ParseArgs, EveryOptionReachesTheConfiguration) {
  // "--rounds" shows the double dash and "+3" a leading plus. "-event Big Match" joins two words
  // with a space, and "-site" with no words gives an empty site. ".PGN" picks the PGN format
  // without regard to case, and the -srand value becomes the openings seed.
  const RunRequest run = parse_run(with_engines({
      "--rounds", "+3", "-games", "1", "-concurrency", "2", "-ratinginterval", "5", "-recover", "-srand", "42",
      "-maxmoves", "200", "-tournament", "gauntlet", "-event", "Big", "Match", "-site", "-pgnout", "out.pgn",
      "-draw", "movenumber=40", "movecount=8", "score=10", "-resign", "movecount=3", "score=-600", "twosided=true",
      "-openings", "file=suites/book.PGN", "order=random", "plies=4", "start=7", "-use-affinity", "2-3,8"}));
  const auto& c = run.config;
  EXPECT_EQ(c.rounds, 3u);
  EXPECT_EQ(c.games, 1u);
  EXPECT_EQ(c.concurrency, 2u);
  EXPECT_EQ(c.rating_interval, 5u);
  EXPECT_TRUE(c.recover);
  EXPECT_EQ(c.max_moves, 200u);
  EXPECT_EQ(c.kind, tournament::TournamentKind::Gauntlet);
  EXPECT_EQ(c.event, "Big Match");
  EXPECT_EQ(c.site, "");
  EXPECT_EQ(c.pgn_out, "out.pgn");
  ASSERT_TRUE(c.draw);
  EXPECT_EQ(c.draw->movenumber, 40u);
  EXPECT_EQ(c.draw->movecount, 8u);
  EXPECT_EQ(c.draw->score, 10);
  ASSERT_TRUE(c.resign);
  EXPECT_EQ(c.resign->movecount, 3u);
  EXPECT_EQ(c.resign->score, -600);
  EXPECT_TRUE(c.resign->twosided);
  EXPECT_EQ(c.opening_start, 7u);
  EXPECT_EQ(c.book_path, "suites/book.PGN");
  // A cpu list mixes ranges and single numbers: "2-3,8" expands to 2, 3 and 8.
  EXPECT_EQ(c.cpus, (std::vector<uint32_t>{2, 3, 8}));
  EXPECT_TRUE(run.openings.present);
  EXPECT_EQ(run.openings.file, "suites/book.PGN");
  EXPECT_EQ(run.openings.format, book::BookFormat::Pgn);
  EXPECT_TRUE(run.openings.random_order);
  EXPECT_EQ(run.openings.plies, 4u);
  EXPECT_EQ(run.openings.seed, 42u);
}

TEST(ParseArgs, RepeatedOptionsFollowTheirOwnRules) {
  // "-openings" starts afresh but keeps the start index; the last "-pgnout" path wins.
  RunRequest run = parse_run(with_engines({"-openings", "file=a.pgn", "order=random", "plies=2", "start=3", "-openings",
                                           "file=b.epd", "-pgnout", "x.pgn", "file=y.pgn", "-repeat", "-games", "3"}));
  // The second -openings dropped the random order and plies of the first, and its ".epd" name
  // chose EPD.
  EXPECT_EQ(run.openings.file, "b.epd");
  EXPECT_EQ(run.openings.format, book::BookFormat::Epd);
  EXPECT_FALSE(run.openings.random_order);
  EXPECT_FALSE(run.openings.plies);
  EXPECT_EQ(run.config.opening_start, 3u);
  // Within one -pgnout a bare path and file= are both accepted, and the later one is kept.
  EXPECT_EQ(run.config.pgn_out, "y.pgn");
  EXPECT_EQ(run.config.games, 3u);

  // Each "-draw" and "-resign" is complete on its own; bare ones switch adjudication on.
  run = parse_run(with_engines({"-draw", "score=5", "-draw", "-resign", "twosided=true", "-resign"}));
  // The bare -draw replaced the earlier score=5 with its defaults of move number 0, move count 1
  // and score 0. The bare -resign likewise dropped twosided=true.
  ASSERT_TRUE(run.config.draw);
  EXPECT_EQ(run.config.draw->movenumber, 0u);
  EXPECT_EQ(run.config.draw->movecount, 1u);
  EXPECT_EQ(run.config.draw->score, 0);
  ASSERT_TRUE(run.config.resign);
  EXPECT_EQ(run.config.resign->movecount, 1u);
  EXPECT_EQ(run.config.resign->score, 0);
  EXPECT_FALSE(run.config.resign->twosided);

  run = parse_run(with_engines({"-repeat", "-games", "5", "-tournament", "gauntlet", "-tournament", "roundrobin"}));
  EXPECT_EQ(run.config.games, 5u);
  EXPECT_EQ(run.config.kind, tournament::TournamentKind::RoundRobin);
}

// The format comes from the file name's own extension, compared without case. A name that is only
// ".pgn" counts as having no extension, and an extension on a directory does not count. An
// explicit format= wins on either side of file=.
TEST(ParseArgs, OpeningFormatFollowsTheNameUnlessGiven) {
  struct Case {
    std::vector<std::string> keys;
    book::BookFormat format;
  } cases[] = {
      {{"file=book.PGN"}, book::BookFormat::Pgn},
      {{"file=dir.x/book.pgn"}, book::BookFormat::Pgn},
      {{"file=.pgn"}, book::BookFormat::Epd},
      {{"file=dir/.pgn"}, book::BookFormat::Epd},
      {{"file=book.pgnx"}, book::BookFormat::Epd},
      {{"file=book.pgn/lines"}, book::BookFormat::Epd},
      {{"file=book"}, book::BookFormat::Epd},
      {{"file=book.epd", "format=pgn"}, book::BookFormat::Pgn},
      {{"format=epd", "file=book.pgn"}, book::BookFormat::Epd},
  };
  for (const Case& c : cases) {
    Words words = {"-openings"};
    words.insert(words.end(), c.keys.begin(), c.keys.end());
    // The first key names the row in a failure message.
    EXPECT_EQ(parse_run(with_engines(words)).openings.format, c.format) << c.keys[0];
  }
}

TEST(ParseArgs, SprtBoundsAndModels) {
  RunRequest run = parse_run(with_engines({"-sprt", "elo0=0", "elo1=5"}));
  ASSERT_TRUE(run.config.sprt);
  EXPECT_EQ(run.config.sprt->elo0, 0.0);
  EXPECT_EQ(run.config.sprt->elo1, 5.0);
  // These defaults are -log(19) and +log(19). They match the next case's formulas, lower =
  // log(beta/(1-alpha)) and upper = log((1-beta)/alpha), with alpha and beta of 0.05.
  EXPECT_NEAR(run.config.sprt->lower, -2.9444389791664403, 1e-15);
  EXPECT_NEAR(run.config.sprt->upper, 2.9444389791664403, 1e-15);
  EXPECT_EQ(run.config.sprt->model, stats::EloModel::Normalized);

  run = parse_run(with_engines({"-sprt", "elo0=-1.5", "elo1=+2e0", "alpha=0.1", "beta=0.2", "model=logistic"}));
  EXPECT_EQ(run.config.sprt->elo0, -1.5);
  EXPECT_EQ(run.config.sprt->elo1, 2.0);
  // With alpha 0.1 and beta 0.2 the bounds are log(0.2/0.9), about -1.50, and log(0.8/0.1), about
  // 2.08.
  EXPECT_NEAR(run.config.sprt->lower, std::log(0.2 / 0.9), 1e-15);
  EXPECT_NEAR(run.config.sprt->upper, std::log(0.8 / 0.1), 1e-15);
  EXPECT_EQ(run.config.sprt->model, stats::EloModel::Logistic);

  // A later "-sprt" resets alpha and beta but keeps an earlier model.
  run = parse_run(with_engines({"-games", "1", "-sprt", "elo0=0", "elo1=5", "alpha=0.2", "model=bayesian", "-sprt",
                                "elo0=1", "elo1=3"}));
  EXPECT_EQ(run.config.sprt->model, stats::EloModel::Bayesian);
  EXPECT_EQ(run.config.sprt->elo0, 1.0);
  // upper is back to log(19) because the first -sprt's alpha=0.2 was dropped, while its bayesian
  // model survived.
  EXPECT_NEAR(run.config.sprt->upper, 2.9444389791664403, 1e-15);

  // The bayesian check runs after every word is read, so a -games given after -sprt still counts.
  for (const char* games : {"1", "3"})
    EXPECT_TRUE(parse_run(with_engines({"-sprt", "elo0=0", "elo1=5", "model=bayesian", "-games", games})).config.sprt);
}

TEST(ParseArgs, EngineSettingsMergeWithEach) {
  // A -each given after the engines still applies to them: "10+0.1" becomes a 10000 ms base and a
  // 100 ms increment for both.
  RunRequest run = parse_run({"-engine", "cmd=a.exe", "-engine", "cmd=b.exe", "-each", "tc=10+0.1"});
  ASSERT_EQ(run.config.engines.size(), 2u);
  for (const auto& e : run.config.engines) {
    EXPECT_EQ(e.time_control.base_ms, 10000u);
    EXPECT_EQ(e.time_control.increment_ms, 100u);
  }
  EXPECT_EQ(run.config.engines[0].name, "a");
  EXPECT_EQ(run.config.engines[1].name, "b");

  // A key set on an engine beats -each whichever comes first, while a later -each overrides an
  // earlier one key by key. So engine a keeps proto=uci but takes the later ponder=false.
  run = parse_run({"-each", "tc=1", "option.Threads=2", "option.Hash=16", "proto=xboard", "ponder=true", "-engine",
                   "cmd=a", "option.threads=4", "option.Hash=64", "option.hash=128", "option.Move Overhead=5",
                   "proto=uci", "-engine", "cmd=b", "name=B", "dir=/tmp", "args=-x  1\t--log", "st=0.5",
                   "timemargin=50", "nodes=99", "depth=7", "-each", "ponder=false", "proto=winboard"});
  // Option names match without regard to case. threads=4 and hash=128 replace the -each values but
  // keep the first spelling and position, and of Hash=64 and hash=128 the last wins.
  const auto& a = run.config.engines[0];
  EXPECT_EQ(a.options, (std::vector<std::pair<std::string, std::string>>{
                           {"Threads", "4"}, {"Hash", "128"}, {"Move Overhead", "5"}}));
  EXPECT_EQ(a.protocol, engine::Protocol::Uci);
  EXPECT_FALSE(a.ponder);  // the later "-each" wins key by key
  const auto& b = run.config.engines[1];
  EXPECT_EQ(b.name, "B");
  EXPECT_EQ(b.command.dir, "/tmp");
  // args splits on runs of spaces and tabs, so the double space and the tab leave no empty words.
  EXPECT_EQ(b.command.args, (std::vector<std::string>{"-x", "1", "--log"}));
  // b has no proto of its own, so the later -each decides, and "winboard" names the Cecp protocol.
  EXPECT_EQ(b.protocol, engine::Protocol::Cecp);
  EXPECT_EQ(b.time_control.base_ms, 1000u);
  EXPECT_EQ(b.time_control.move_time_ms, 500u);
  EXPECT_EQ(b.time_control.margin_ms, 50u);
  EXPECT_EQ(b.time_control.nodes, 99u);
  EXPECT_EQ(b.time_control.depth, 7u);
  // b sets no options, so it keeps the first -each values, and a's overrides do not reach it.
  EXPECT_EQ(b.options, (std::vector<std::pair<std::string, std::string>>{{"Threads", "2"}, {"Hash", "16"}}));

  // "cecp" is a protocol name too; a tiny positive st stays a limit.
  run = parse_run({"-engine", "cmd=a", "proto=cecp", "st=0.0001", "-engine", "cmd=b", "st=1.0005"});
  EXPECT_EQ(run.config.engines[0].protocol, engine::Protocol::Cecp);
  // 0.0001 s is 0.1 ms, yet the move time is 1 ms. A positive st is never rounded down to 0, the
  // value an engine without st has.
  EXPECT_EQ(run.config.engines[0].time_control.move_time_ms, 1u);
}

// The name is the stem of the last path component. Trailing separators and a final "." are
// skipped, and a leading dot alone is no extension. "..x" leaves "." as its stem, while "/" and
// "dir/.." stay whole. A byte that is not valid UTF-8 becomes the encoded replacement character.
TEST(ParseArgs, EngineNamesComeFromTheProgramStem) {
  struct Case {
    const char* cmd;
    const char* name;
  } cases[] = {
      {"/usr/games/stockfish", "stockfish"}, {"engines/korvane-avx2", "korvane-avx2"}, {"a.b.exe", "a.b"},
      {".hidden", ".hidden"},                {"dir/..x", "."},                        {"dir/engine/", "engine"},
      {"dir/engine/.", "engine"},            {"/", "/"},                              {"dir/..", "dir/.."},
      {"name.", "name"},                     {"bad\xff.exe", "bad\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    // The second engine, zz, keeps the names unique for every row.
    const RunRequest run = parse_run({"-engine", std::string("cmd=") + c.cmd, "tc=1", "-engine", "cmd=zz", "tc=1"});
    ASSERT_EQ(run.config.engines.size(), 2u);
    EXPECT_EQ(run.config.engines[0].name, c.name) << c.cmd;
    EXPECT_EQ(run.config.engines[0].command.path, c.cmd);  // the program itself is kept byte for byte
  }
}

// Per the rows, a time control is an optional moves count and "/", then seconds or
// minutes:seconds, then an optional "+" increment. Seconds round to the nearest millisecond, so
// 0.0004 gives 0 and 0.0006 gives 1. Times too big for 64 bits clamp to the maximum, but a moves
// count past 32 bits fails. Minutes must be whole, only the moves count may carry a sign, and
// infinities, NaN, hex and spaces are refused.
TEST(ParseArgs, TimeControlTexts) {
  struct Case {
    const char* text;
    std::optional<TimeControlText> expected;
  } cases[] = {
      {"40/2:30+1", TimeControlText{150000, 1000, 40}},
      {"10+0.1", TimeControlText{10000, 100, 0}},
      {"60", TimeControlText{60000, 0, 0}},
      {"0:0.5", TimeControlText{500, 0, 0}},
      {"+40/1e1", TimeControlText{10000, 0, 40}},
      {"1:+2", std::nullopt},
      {"0.0004+0.0006", TimeControlText{0, 1, 0}},
      {"0", TimeControlText{0, 0, 0}},
      {"18446744073709551615:0", TimeControlText{UINT64_MAX, 0, 0}},
      {"1e300+1e300", TimeControlText{UINT64_MAX, UINT64_MAX, 0}},
      {"/60", std::nullopt},
      {"60+", std::nullopt},
      {"1:", std::nullopt},
      {":30", std::nullopt},
      {"-5", std::nullopt},
      {"+5", std::nullopt},
      {"", std::nullopt},
      {"40/", std::nullopt},
      {"4294967296/60", std::nullopt},
      {"1:2:3", std::nullopt},
      {"1:-5", std::nullopt},
      {"60+-1", std::nullopt},
      {"60+inf", std::nullopt},
      {"nan", std::nullopt},
      {"1e400", std::nullopt},
      {"1.5:00", std::nullopt},
      {" 60", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = parse_time_control(c.text);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.text;
    if (!got) continue;
    EXPECT_EQ(got->base_ms, c.expected->base_ms) << c.text;
    EXPECT_EQ(got->increment_ms, c.expected->increment_ms) << c.text;
    EXPECT_EQ(got->moves_per_period, c.expected->moves_per_period) << c.text;
  }
}

// The whole text must be a finite decimal: an optional sign, digits with a point on either side or
// none, and an optional exponent that has digits. Overflow such as 1e309 is refused like inf, and
// a trailing space or a comma fails.
TEST(ParseArgs, FiniteNumbersOnly) {
  struct Case {
    const char* text;
    std::optional<double> value;
  } cases[] = {
      {"1.5", 1.5}, {"+1.5", 1.5},         {"-2", -2.0},         {".5", 0.5},          {"5.", 5.0},
      {"1e3", 1e3}, {"-1E-3", -1e-3},      {"", std::nullopt},   {"+", std::nullopt},  {"-", std::nullopt},
      {"++1", std::nullopt}, {"1e", std::nullopt}, {"inf", std::nullopt}, {"-infinity", std::nullopt},
      {"NaN", std::nullopt}, {"1e309", std::nullopt}, {"0x1p3", std::nullopt}, {"1,5", std::nullopt},
      {"1 ", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_finite_double(c.text), c.value) << c.text;
}

TEST(ParseArgs, ValuesThatLookLikeOptionsAreValues) {
  // The shell hands over "args=-x 1" as one word, and "" as an empty one.
  RunRequest run = parse_run(with_engines({"-engine", "cmd=c", "tc=1", "args=-x 1", "-event", "", "-site", "-5"}));
  // engines[2] is the engine added after the two from with_engines, and "-x 1" arrived as one word
  // that is split on its space.
  EXPECT_EQ(run.config.engines[2].command.args, (std::vector<std::string>{"-x", "1"}));
  EXPECT_EQ(run.config.event, "");
  // "-5" is the site's value because a dash before a digit never starts an option.
  EXPECT_EQ(run.config.site, "-5");
}

TEST(ParseArgs, AffinityChoosesProcessors) {
  RunRequest run = parse_run(with_engines({"-use-affinity", "2-9,14-21", "-concurrency", "2"}));
  EXPECT_EQ(run.config.cpus, (std::vector<uint32_t>{2, 3, 4, 5, 6, 7, 8, 9, 14, 15, 16, 17, 18, 19, 20, 21}));

  std::vector<uint32_t> all;
  // A bare -use-affinity takes every logical cpu the os layer reports, in the order it reports
  // them.
  for (const auto& cpu : os::logical_cpus()) all.push_back(static_cast<uint32_t>(cpu.number));
  run = parse_run(with_engines({"-use-affinity"}));
  EXPECT_EQ(run.config.cpus, all);

  std::vector<uint32_t> performance;
  for (uint64_t cpu : os::core_class_cpus(true)) performance.push_back(static_cast<uint32_t>(cpu));
  EXPECT_EQ(parse_run(with_engines({"-use-affinity", "p"})).config.cpus, performance);
  // The "e" error can only be checked on a machine whose os layer reports no cores of that class.
  if (os::core_class_cpus(false).empty()) {
    EXPECT_EQ(describe(parse_args(with_engines({"-use-affinity", "e"}))),
              "error: -use-affinity: this processor has no such cores");
  }
}

TEST(ParseArgs, HelpTextIsByteExact) {
  // The macro's string literal prefixes the relative path, and binary mode keeps line endings
  // exactly as stored.
  std::ifstream in(VELMORA_TEST_DATA "/runner/help.txt", std::ios::binary);
  std::stringstream golden;
  golden << in.rdbuf();
  EXPECT_EQ(HELP_TEXT, golden.str());
  // The size and newline count fail on their own, so changing the golden file alone cannot hide a
  // change in the text.
  EXPECT_EQ(HELP_TEXT.size(), 1403u);
  EXPECT_EQ(std::count(HELP_TEXT.begin(), HELP_TEXT.end(), '\n'), 25);
  EXPECT_EQ(VERSION_LINE, "velmorun 0.1.0");
}

}  // namespace
}  // namespace runner
