/*
 * Holds the runner's record-keeping for a run. Workers send WorkerMessages, and
 * RunRecorder::handle dispatches them on the runner's thread. Start and move messages go straight
 * to the reporter, while engine texts and the first error are stored in the summary. game_finished
 * counts time forfeits and crashes, appends the PGN, and scores the game from the first engine's
 * side, pairing games when encounters have two games. It then emits interim results, applies the
 * SPRT and stops the run on an abandoned game. finish is called last: it settles stopped_early and
 * moves the summary out.
 */
#include "tournament/run.h"

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pgn/writer.h"

namespace tournament {

RunSummary new_run_summary(size_t n, uint64_t total) {
  RunSummary s;
  s.timeouts.assign(n, 0);
  s.crashed.assign(n, 0);
  // "NULL" is the placeholder until the engine reports its texts.
  s.threads_texts.assign(n, "NULL");
  s.hash_texts.assign(n, "NULL");
  s.total = total;
  return s;
}

std::expected<PgnOutput, std::string> PgnOutput::open(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(fmt::format("{}: {}", path, sys::os_error_text(errno)));
  return PgnOutput(sys::Fd(fd));
}

std::expected<void, std::string> PgnOutput::append(std::string_view text) {
  struct stat before {};
  // The file size is taken before writing so a failed write can be rolled back. If fstat fails, no
  // rollback is attempted.
  const bool sized = fstat(fd_.get(), &before) == 0;
  auto written = sys::write_all(fd_.get(), text);
  if (written) return {};
  // A half-written game would corrupt the file for every reader: cut it off again.
  if (sized) (void)ftruncate(fd_.get(), before.st_size);
  return std::unexpected(written.error());
}

RunRecorder::RunRecorder(const TournamentConfig& config, Scheduler& scheduler, const Reporter& reporter,
                         std::optional<PgnOutput> pgn)
    : config_(config),
      scheduler_(scheduler),
      reporter_(reporter),
      pgn_(std::move(pgn)),
      summary_(new_run_summary(config.engines.size(), total_games(config))) {}

void RunRecorder::handle(WorkerMessage message) {
  std::visit(
      [this](auto& m) {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, WorkerMessage::GameStarted>) {
          // Every start event carries the schedule's total game count.
          report({TournamentEvent::GameStarted{summary_.total, m.game, m.opening_moves, m.start}});
        } else if constexpr (std::is_same_v<M, WorkerMessage::MoveMade>) {
          report({TournamentEvent::MoveMade{m.move, m.number}});
        } else if constexpr (std::is_same_v<M, WorkerMessage::EngineTexts>) {
          // An engine index outside the engine list is ignored.
          if (m.engine < summary_.threads_texts.size()) {
            summary_.threads_texts[m.engine] = std::move(m.threads);
            summary_.hash_texts[m.engine] = std::move(m.hash);
          }
        } else if constexpr (std::is_same_v<M, WorkerMessage::Error>) {
          // Only the first error is kept; later errors are dropped.
          if (!summary_.first_error) summary_.first_error = std::move(m.text);
        } else {
          // The only remaining alternative is GameFinished.
          game_finished(m);
        }
      },
      message.value);
}

namespace {

void add_game(stats::ResultCounts& counts, double score) {
  // Only a score of exactly 1 is a win and exactly 0 a loss; anything else counts as a draw.
  if (score == 1)
    ++counts.wins;
  else if (score == 0)
    ++counts.losses;
  else
    ++counts.draws;
}

size_t pair_bin(double p, double s) {
  // The pair score (0 to 2) is doubled and rounded to half-point steps. For example, p = 1 and s =
  // 0.5 give 3, which is bin 1. p = 1 and s = 0 give 2 with p != s, which is bin 2. Two draws give
  // 2 with p == s, which is bin 3. A pair with 0 points falls to bin 5.
  switch (long(std::lround(2 * (p + s)))) {
    case 4: return 0;
    case 3: return 1;
    case 2: return p != s ? 2 : 3;
    case 1: return 4;
    default: return 5;
  }
}

}  // namespace

void RunRecorder::game_finished(WorkerMessage::GameFinished& m) {
  const FinishedGame& f = *m.finished;
  const ScheduledGame& g = m.game;
  // Unterminated games are skipped entirely: they get no count, no PGN entry and no event.
  if (f.termination == Termination::Unterminated) return;

  // Only a decisive result has a loser, so draws never count as timeouts or crashes.
  const std::optional<size_t> loser = f.result == chess::GameResult::WhiteWins   ? std::optional(g.black)
                                      : f.result == chess::GameResult::BlackWins ? std::optional(g.white)
                                                                                 : std::nullopt;
  if (loser && *loser < summary_.timeouts.size()) {
    if (f.termination == Termination::TimeForfeit) ++summary_.timeouts[*loser];
    if (f.termination == Termination::Abandoned) ++summary_.crashed[*loser];
  }

  if (pgn_) {
    pgn::PgnGame game = to_pgn_game(f);
    set_runner_tags(game, config_, g, m.start, m.end, m.duration_s);
    std::string text;
    pgn::write_pgn(game, text);
    text += '\n';
    if (auto written = pgn_->append(text); !written) {
      const std::string warning = fmt::format("could not write the PGN file: {}", written.error());
      report({TournamentEvent::Warning{warning}});
    }
  }

  double s = f.result == chess::GameResult::WhiteWins ? 1 : f.result == chess::GameResult::BlackWins ? 0 : 0.5;
  // The score is converted to the first engine's side, so it is flipped when the first engine
  // played Black.
  if (g.white != g.first_engine) s = 1 - s;

  ++summary_.games_done;
  stats::ResultCounts& counts = summary_.results[{g.first_engine, g.second_engine}];
  bool pair_complete = true;
  if (config_.games != 2) {
    add_game(counts, s);
  } else if (auto pending = summary_.pending_pairs.find(g.encounter); pending != summary_.pending_pairs.end()) {
    const double p = pending->second;
    summary_.pending_pairs.erase(pending);
    add_game(counts, p);
    add_game(counts, s);
    ++counts.pairs[pair_bin(p, s)];
  } else {
    // The first finished game of an encounter waits here and is not counted until its partner
    // finishes.
    summary_.pending_pairs[g.encounter] = s;
    pair_complete = false;
  }

  report({TournamentEvent::GameFinished{g, f}});

  // With pairs, the interval counts encounter numbers rather than finished games. For example,
  // with rating_interval 10, results are reported when the pair with encounter index 9 completes,
  // even if earlier encounters are still pending.
  const uint64_t c = config_.games == 2 ? uint64_t(g.encounter) + 1 : summary_.games_done;
  // The final game always triggers a results report, whatever the interval.
  if (summary_.games_done == summary_.total || (pair_complete && config_.rating_interval != 0 && c % config_.rating_interval == 0))
    report({TournamentEvent::Results{summary_}});

  if (config_.sprt && summary_.decision == stats::SprtDecision::Continue) {
    // The SPRT looks only at the pair of engines 0 and 1.
    const auto found = summary_.results.find({0, 1});
    const stats::ResultCounts pair = found == summary_.results.end() ? stats::ResultCounts{} : found->second;
    const double llr = stats::sprt_llr(*config_.sprt, pair, config_.games == 2);
    summary_.decision = stats::sprt_decision(*config_.sprt, llr);
    // Once the SPRT decides, the decision is no longer Continue, so later games skip this test and
    // the stop and report happen only once.
    if (summary_.decision != stats::SprtDecision::Continue) {
      scheduler_.request_stop();
      report({TournamentEvent::Results{summary_}});
    }
  }

  // The stop-flag check means the warning and stop are issued once, and not again after the run
  // has already been stopped.
  if (f.termination == Termination::Abandoned && !config_.recover && !scheduler_.stop_flag()) {
    scheduler_.request_stop();
    const std::string warning = fmt::format(
        "Game {} stalled / disconnected and no recover option set for engine, stopping tournament.", g.number);
    report({TournamentEvent::Warning{warning}});
    // The run did not end as planned: its host must report it as failed.
    if (!summary_.first_error) summary_.first_error = warning;
  }
}

RunSummary RunRecorder::finish() {
  // A run counts as stopped early only if it ended short of its total and the SPRT did not decide.
  summary_.stopped_early =
      summary_.games_done < summary_.total && summary_.decision == stats::SprtDecision::Continue;
  return std::move(summary_);
}

}  // namespace tournament
