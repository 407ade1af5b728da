/*
 * Plays the games of one worker thread. run_worker sets up a Worker and its slice of CPUs, then
 * loops: takes a ScheduledGame, finds its opening, starts any engine not yet running, sends
 * GameStarted, plays the game with Worker::play and sends GameFinished. Worker::play walks one
 * game ply by ply: stop check, game status, adjudication, then a search by the side to move,
 * waited for in short slices against the clock's deadline. Engines that disconnect, time out or
 * are interrupted are dropped at the game's end and started again before their next game; engines
 * still held are quit when the loop ends.
 */
#include <algorithm>
#include <chrono>
#include <fmt/format.h>

#include "book/book.h"
#include "chess/fen.h"
#include "chess/san.h"
#include "play/play.h"
#include "sys/fatal.h"
#include "sys/text.h"
#include "tournament/clock.h"

namespace play {

using chess::Color;
using tournament::FinishedGame;
using tournament::GameOutcome;
using tournament::Termination;
using tournament::WorkerMessage;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr uint64_t HANDSHAKE_S = 10;
constexpr engine::Duration SYNC_TIMEOUT = 60s;
constexpr engine::Duration NEW_GAME_TIMEOUT = 60s;
constexpr engine::Duration QUIT_TIMEOUT = 2s;
// Waiting for a move in 50 ms slices lets a stop request be noticed within about one slice even
// when no deadline is near.
constexpr auto WAIT_SLICE = 50ms;

std::string_view colour_word(Color c) { return c == Color::White ? "White" : "Black"; }

uint64_t whole_ms(Clock::duration d) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  return ms < 0 ? 0 : uint64_t(ms);
}

// What one worker owns for its whole life.
struct Worker {
  tournament::Scheduler& scheduler;
  const tournament::TournamentConfig& config;
  // Refers to run_worker's own sender parameter, which outlives the Worker.
  const sys::Sender<WorkerMessage>& sender;
  const EngineStarter& start;
  // The CPUs this worker's engines are pinned to; no value means no pinning.
  std::optional<std::vector<uint64_t>> cpu_slice;
  std::vector<std::unique_ptr<engine::Engine>> engines;  // by engine index, kept between games
  // The best scored report of the current search, reset before each search and filled through
  // on_info.
  std::optional<engine::SearchInfo> best_info;
  engine::InfoCallback on_info;

  bool start_engine(size_t index);
  std::optional<book::Opening> opening(const tournament::ScheduledGame& game);
  FinishedGame play(const tournament::ScheduledGame& game, const book::Opening& opening);
};

// Starts, pins, configures and syncs the engine, in that order, and only then stores it and
// reports its Threads and Hash texts. Any failure stops the whole run and sends one Error naming
// the engine; nothing is stored, so the caller ends its loop.
bool Worker::start_engine(size_t index) {
  const tournament::TournamentEngine& spec = config.engines[index];
  const auto fail = [&](const std::string& text) {
    scheduler.request_stop();
    sender.send({WorkerMessage::Error{fmt::format("engine {}: {}", spec.name, text)}});
    return false;
  };
  auto started = start(spec.command, spec.protocol, HANDSHAKE_S);
  if (!started) return fail(engine::error_text(started.error()));
  std::unique_ptr<engine::Engine> e = std::move(*started);
  if (cpu_slice)
    if (auto set = e->set_affinity(*cpu_slice); !set) return fail(set.error());
  for (const auto& [name, value] : spec.options)
    if (auto set = e->set_option(name, value); !set) return fail(engine::error_text(set.error()));
  if (auto synced = e->sync(SYNC_TIMEOUT); !synced) return fail(engine::error_text(synced.error()));
  sender.send({WorkerMessage::EngineTexts{results_option_text(spec.options, *e, "Threads", "t"),
                                          results_option_text(spec.options, *e, "Hash", "MB"), index}});
  engines[index] = std::move(e);
  return true;
}

std::optional<book::Opening> Worker::opening(const tournament::ScheduledGame& game) {
  // Without a book every game starts from the standard position with no book moves.
  if (!config.book) return book::Opening{chess::start_position(), {}};
  const book::OpeningBook& b = *config.book;
  const auto fail = [&](const book::BookError& error) {
    scheduler.request_stop();
    sender.send({WorkerMessage::Error{fmt::format("opening book: {}", book::book_error_text(error))}});
    return std::nullopt;
  };
  // An empty order leaves no entry to pick, so it is reported as an empty book and stops the run.
  if (b.order.empty()) return fail(book::BookError{book::Empty{}});
  auto opening = book::opening_at(b, book::entry_for_encounter(b, config.opening_start, game.encounter));
  if (!opening) return fail(opening.error());
  return std::move(*opening);
}

FinishedGame Worker::play(const tournament::ScheduledGame& g, const book::Opening& opening) {
  std::unique_ptr<engine::Engine>& white = engines[g.white];
  std::unique_ptr<engine::Engine>& black = engines[g.black];
  if (!white || !black) sys::fatal("motor az önce başlatıldı");
  const tournament::TournamentEngine& white_spec = config.engines[g.white];
  const tournament::TournamentEngine& black_spec = config.engines[g.black];

  FinishedGame f{chess::Game(opening.start), {}, {}, chess::GameResult::Unknown, Termination::Unterminated};
  f.plies.reserve(opening.moves.size() + 160);
  f.game.positions.reserve(opening.moves.size() + 161);
  f.game.moves.reserve(opening.moves.size() + 160);
  for (chess::Move m : opening.moves) {
    if (!chess::play_move(f.game, m)) sys::fatal("kitap hamleleri okunurken doğrulandı");
    f.plies.push_back({.book = true, .move = m});
  }

  tournament::Clock clocks[2] = {tournament::new_clock(white_spec.time_control),
                                 tournament::new_clock(black_spec.time_control)};
  tournament::AdjudicationState adjudication;
  const tournament::AdjudicationSettings settings = tournament::adjudication_settings(config);
  // Index 0 is White and 1 is Black; a true entry marks an engine to be dropped when the game
  // ends.
  bool dropped[2] = {false, false};
  const auto end = [&f](GameOutcome outcome) {
    f.result = outcome.result;
    f.termination = outcome.termination;
    f.reason = std::move(outcome.reason);
  };

  // Copies the drop flags into the result and resets those engines, so run_worker starts them
  // again before their next game.
  const auto finish = [&] {
    f.white_failed = dropped[0];
    f.black_failed = dropped[1];
    if (dropped[0]) white.reset();
    if (dropped[1]) black.reset();
    return std::move(f);
  };

  // An engine that cannot begin the game loses it as a disconnect; Black is not set up when White
  // already failed.
  if (!white->new_game(white_spec.time_control, white_spec.ponder, NEW_GAME_TIMEOUT)) {
    end(game_outcome(Color::White, Termination::Abandoned, "disconnects"));
    dropped[0] = true;
    return finish();
  }
  if (!black->new_game(black_spec.time_control, black_spec.ponder, NEW_GAME_TIMEOUT)) {
    end(game_outcome(Color::Black, Termination::Abandoned, "disconnects"));
    dropped[1] = true;
    return finish();
  }

  for (;;) {
    if (scheduler.stopped()) {
      end({chess::GameResult::Unknown, Termination::Unterminated, "Game interrupted"});
      break;
    }
    const chess::GameStatus status = chess::game_status(f.game);
    // Every ending other than checkmate, stalemate, insufficient material and the fifty-move rule
    // is reported as a threefold repetition draw.
    if (!status.ongoing()) {
      switch (status.kind) {
        case chess::GameStatusKind::Checkmate:
          end({status.winner == Color::White ? chess::GameResult::WhiteWins : chess::GameResult::BlackWins,
               Termination::Normal, fmt::format("{} mates", colour_word(status.winner))});
          break;
        case chess::GameStatusKind::Stalemate:
          end({chess::GameResult::Draw, Termination::Normal, "Draw by stalemate"});
          break;
        case chess::GameStatusKind::InsufficientMaterial:
          end({chess::GameResult::Draw, Termination::Normal, "Draw by insufficient mating material"});
          break;
        case chess::GameStatusKind::FiftyMoveRule:
          end({chess::GameResult::Draw, Termination::Normal, "Draw by fifty moves rule"});
          break;
        default:
          end({chess::GameResult::Draw, Termination::Normal, "Draw by 3-fold repetition"});
          break;
      }
      break;
    }
    const Color side = f.game.current().side_to_move;
    const size_t s = side == Color::White ? 0 : 1;
    // Adjudication runs before each search, on the position the side to move faces, using scores
    // recorded after earlier moves.
    if (auto verdict = tournament::adjudicate(adjudication, settings, f.game.current(), side)) {
      if (*verdict == tournament::Adjudication::SideToMoveWins)
        end({side == Color::White ? chess::GameResult::WhiteWins : chess::GameResult::BlackWins,
             Termination::Adjudication, fmt::format("{} wins by adjudication", colour_word(side))});
      else
        end({chess::GameResult::Draw, Termination::Adjudication, "Draw by adjudication"});
      break;
    }

    engine::Engine& mover = s == 0 ? *white : *black;
    tournament::Clock& clock = clocks[s];
    const engine::GoLimits limits = tournament::go_limits(clocks[0], clocks[1], side);
    auto started = mover.start_search(f.game, limits);
    if (!started) {
      end(game_outcome(side, Termination::Abandoned, "disconnects"));
      dropped[s] = true;
      break;
    }
    const engine::Instant search_start = *started;
    // Cleared so a score from an earlier search is never attached to this move.
    best_info.reset();
    // Without a deadline the wait below ends only on an answer, an error other than Timeout, or a
    // stop.
    const std::optional<engine::Instant> deadline = tournament::move_deadline(clock, search_start);

    engine::EngineResult<engine::BestMove> answer = std::unexpected(engine::EngineError::timeout("bestmove"));
    bool timed_out = false, interrupted = false;
    engine::Instant waited_until{};
    for (;;) {
      engine::Instant until = Clock::now() + WAIT_SLICE;
      // Each slice ends at the deadline when that is sooner, e.g. 20 ms before the deadline the
      // slice is 20 ms, not 50.
      if (deadline && *deadline < until) until = *deadline;
      answer = mover.wait_for_move(until, on_info);
      // Only a Timeout error means the slice ran out; any answer or other error ends the wait.
      if (answer || answer.error().kind != engine::EngineError::Timeout) break;
      waited_until = Clock::now();
      if (deadline && waited_until >= *deadline) {
        timed_out = true;
        break;
      }
      if (scheduler.stopped()) {
        interrupted = true;
        break;
      }
    }
    // An interrupted game has no result, and its engine, which has not answered, is dropped and
    // started afresh for its next game.
    if (interrupted) {
      end({chess::GameResult::Unknown, Termination::Unterminated, "Game interrupted"});
      dropped[s] = true;
      break;
    }
    if (timed_out) {
      // The clock is charged the time waited up to the moment the deadline was seen, which gives
      // the overrun shown in the reason.
      tournament::update_clock(clock, whole_ms(waited_until - search_start));
      end(game_outcome(side, Termination::TimeForfeit,
                       fmt::format("loses on time ({}ms overrun)", tournament::overrun_ms(clock))));
      dropped[s] = true;
      break;
    }
    if (!answer) {
      // A resignation is a normal loss and keeps the engine; any other error counts as a
      // disconnect and drops it.
      if (answer.error().kind == engine::EngineError::Resigned) {
        end(game_outcome(side, Termination::Normal, "resigns"));
      } else {
        end(game_outcome(side, Termination::Abandoned, "disconnects"));
        dropped[s] = true;
      }
      break;
    }

    const engine::BestMove& best = *answer;
    // Time is measured to the instant carried by the answer, not to when this thread read it.
    const uint64_t elapsed = whole_ms(best.time - search_start);
    const bool flag_fell = tournament::update_clock(clock, elapsed);
    const chess::Position& here = f.game.current();
    // UCI notation is tried first, then SAN; text that is neither loses the game as an illegal
    // move without dropping the engine.
    std::optional<chess::Move> move = chess::parse_uci_move(here, best.text);
    if (!move)
      if (auto san = chess::parse_san(here, best.text)) move = *san;
    if (!move) {
      end(game_outcome(side, Termination::IllegalMove, fmt::format("makes an illegal move: {}", best.text)));
      break;
    }
    if (!chess::play_move(f.game, *move)) sys::fatal("parse_uci_move yasal hamle verir");

    const std::optional<engine::Score> score = best_info ? best_info->score : std::nullopt;
    // The score is recorded against the position after the move, for later adjudication checks.
    tournament::record_score(adjudication, settings, side, f.game.current(), score);
    if (config.move_events) sender.send({WorkerMessage::MoveMade{g.number, *move}});
    f.plies.push_back({best_info ? best_info->nodes : std::nullopt, best_info ? best_info->depth : std::nullopt,
                       score, elapsed, false, *move});
    // A move made after the flag fell is still played and recorded, and only then is the game
    // forfeited.
    if (flag_fell) {
      end(game_outcome(side, Termination::TimeForfeit,
                       fmt::format("loses on time ({}ms overrun)", tournament::overrun_ms(clock))));
      break;
    }
    if ((s == 0 ? white_spec : black_spec).ponder && best.ponder) {
      // Limits are taken after this move's time was charged, so pondering sees the updated clocks;
      // a failure to start pondering is ignored here.
      const engine::GoLimits ponder_limits = tournament::go_limits(clocks[0], clocks[1], side);
      (void)mover.start_pondering(f.game, *best.ponder, ponder_limits);
    }
    // Counts only engine moves; book plies are never added.
    ++adjudication.engine_plies;
  }
  return finish();
}

}  // namespace

// E.g. loser Black with "resigns" gives WhiteWins and the reason "Black resigns".
GameOutcome game_outcome(Color loser, Termination termination, std::string text) {
  return {loser == Color::White ? chess::GameResult::BlackWins : chess::GameResult::WhiteWins, termination,
          fmt::format("{} {}", colour_word(loser), text)};
}

std::string results_option_text(const std::vector<std::pair<std::string, std::string>>& options,
                                const engine::Engine& e, std::string_view name, std::string_view suffix) {
  // A configured option matched without regard to ASCII case wins, e.g. option.threads=4 gives
  // "4t"; otherwise the engine's own value is used, e.g. Hash 16 gives "16MB".
  for (const auto& [option, value] : options)
    if (sys::equal_ascii_case(option, name)) return fmt::format("{}{}", value, suffix);
  if (auto value = e.option_value(name)) return fmt::format("{}{}", *value, suffix);
  return "NULL";
}

void keep_best_info(std::optional<engine::SearchInfo>& slot, engine::SearchInfo info) {
  // Reports without a score are ignored. An exact report replaces anything and a bounded one
  // replaces only a bounded one, so a later bounded score never displaces an earlier exact one.
  if (!info.score) return;
  if (info.bound != engine::ScoreBound::Exact && slot && slot->bound == engine::ScoreBound::Exact) return;
  slot = std::move(info);
}

void run_worker(tournament::Scheduler& scheduler, sys::Sender<WorkerMessage> sender, size_t index,
                const EngineStarter& start) {
  const tournament::TournamentConfig& config = scheduler.config();
  Worker w{scheduler, config, sender, start, std::nullopt, {}, std::nullopt, {}};
  // The callback writes into w.best_info, so it is valid only while w lives.
  w.on_info = [&slot = w.best_info](engine::SearchInfo info) { keep_best_info(slot, std::move(info)); };
  w.engines.resize(config.engines.size());

  uint64_t threads = 1;
  // The slice size is the largest Threads setting across all engines, at least 1.
  for (const auto& e : config.engines) threads = std::max(threads, tournament::configured_threads(e.options));
  if (config.cpus) {
    // The check made the list long enough; never read past it all the same.
    const std::vector<uint32_t>& cpus = *config.cpus;
    // Worker index takes cpus[index*threads, index*threads+threads), clipped to the list; e.g. 8
    // CPUs and 2 threads: worker 3 gets cpus[6..8), worker 4 or above gets an empty slice.
    const uint64_t first = index > cpus.size() / threads ? cpus.size() : index * threads;
    const uint64_t count = std::min<uint64_t>(threads, cpus.size() - first);
    w.cpu_slice.emplace(cpus.begin() + first, cpus.begin() + first + count);
  }

  while (!scheduler.stopped()) {
    const std::optional<tournament::ScheduledGame> game = scheduler.next_game();
    if (!game) break;
    const std::optional<book::Opening> opening = w.opening(*game);
    if (!opening) break;
    // Only engines not running are started, so kept engines carry over between games; a failure
    // has already stopped the run.
    if (!w.engines[game->white] && !w.start_engine(game->white)) break;
    if (!w.engines[game->black] && !w.start_engine(game->black)) break;
    sender.send({WorkerMessage::GameStarted{opening->moves, opening->start, *game}});

    const tournament::LocalStamp start_stamp = tournament::local_stamp(std::chrono::system_clock::now());
    const auto started = Clock::now();
    auto finished = std::make_unique<FinishedGame>(w.play(*game, *opening));
    const tournament::LocalStamp end_stamp = tournament::local_stamp(std::chrono::system_clock::now());
    // The duration is clamped at zero and split into whole seconds and the remaining nanoseconds;
    // e.g. 3.25 s becomes 3 and 250000000.
    const auto duration = std::max(Clock::now() - started, Clock::duration::zero());
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(duration).count();
    WorkerMessage::GameFinished message{uint64_t(ns / 1'000'000'000), uint32_t(ns % 1'000'000'000),
                                        std::move(finished), *game, start_stamp, end_stamp};
    // A failed send means the runner no longer receives, so the worker ends.
    if (!sender.send({std::move(message)})) break;
    if (scheduler.stop_flag()) break;
  }

  // Each engine still held is handed to quit with the 2 s timeout.
  for (auto& e : w.engines)
    if (e) engine::quit(std::move(e), QUIT_TIMEOUT);
}

}  // namespace play
