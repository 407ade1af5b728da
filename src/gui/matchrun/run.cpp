// The match thread and its reporter.
#include <cmath>

#include <fmt/format.h>

#include "gui/matchrun/matchrun.h"
#include "rng/rng.h"
#include "stats/stats.h"
#include "tournament/results.h"

namespace matchrun {

namespace {

using events::MatchEvent;
using events::UiEvent;

// Each match event is stamped with the match number before it goes out, so the window can drop
// those of an earlier match.
void send_match_event(const events::UiEventSender& sender, const events::UiWaker& waker, uint64_t match,
                      decltype(MatchEvent::value) value) {
  events::send_ui_event(sender, waker, UiEvent{UiEvent::Match{MatchEvent{std::move(value), match}}});
}

// How far the test has gone towards the bound on its side: negative towards H0.
std::optional<double> sprt_progress(const tournament::TournamentConfig& config, const tournament::RunSummary& summary) {
  if (!config.sprt) return std::nullopt;
  stats::ResultCounts counts{};
  // Results are keyed by the engine pair {0, 1}; until that pair has any, the counts stay zero.
  if (auto found = summary.results.find({0, 1}); found != summary.results.end()) counts = found->second;
  const double llr = stats::sprt_llr(*config.sprt, counts, config.games == 2);
  // The lower bound is negative, so a negative LLR gives a negative share: with bounds ±2.944, an
  // LLR of −1.472 gives −0.5 and +1.472 gives 0.5; ±1 means a bound is reached.
  return llr >= 0 ? std::abs(llr) / config.sprt->upper : std::abs(llr) / config.sprt->lower;
}

}  // namespace

tournament::StopCheck match_cancelled(StopFlag stop) {
  // Reads the shared flag on every call, so a stop raised by the window is seen at the run's next
  // check.
  return [stop = std::move(stop)] { return stop->load(); };
}

tournament::Reporter match_reporter(const tournament::TournamentConfig& config, uint64_t match,
                                    events::UiEventSender sender, events::UiWaker waker) {
  // The config is held by reference: run_match keeps it alive for the whole run_tournament call
  // that uses this reporter.
  return [&config, match, sender = std::move(sender), waker = std::move(waker)](const tournament::TournamentEvent& event) {
    const auto name = [&config](size_t index) { return config.engines[index].name; };
    auto value = std::visit(
        [&](const auto& e) -> decltype(MatchEvent::value) {
          using E = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<E, tournament::TournamentEvent::GameStarted>) {
            // Engine indices in the event become names from the config.
            return MatchEvent::GameStarted{name(e.game.white), name(e.game.black), e.start,
                                           {e.opening_moves.begin(), e.opening_moves.end()}, e.game.number};
          } else if constexpr (std::is_same_v<E, tournament::TournamentEvent::MoveMade>) {
            return MatchEvent::MoveMade{e.number, e.move};
          } else if constexpr (std::is_same_v<E, tournament::TournamentEvent::GameFinished>) {
            pgn::PgnGame game = tournament::to_pgn_game(e.finished);
            // The PGN tags are overwritten with the configured names and a one-based round taken
            // from the encounter index.
            pgn::set_tag(game.tags, "White", name(e.game.white));
            pgn::set_tag(game.tags, "Black", name(e.game.black));
            pgn::set_tag(game.tags, "Round", std::to_string(e.game.encounter + 1));
            return MatchEvent::GameFinished{name(e.game.white), name(e.game.black), e.finished.reason,
                                            std::move(game), e.game.number,
                                            static_cast<uint8_t>(e.finished.result)};
          } else if constexpr (std::is_same_v<E, tournament::TournamentEvent::Results>) {
            return MatchEvent::Results{sprt_progress(config, e.summary), tournament::format_results(config, e.summary),
                                       e.summary.games_done};
          } else {
            // Any other event kind is passed on as a warning carrying its text.
            return MatchEvent::Warning{std::string(e.text)};
          }
        },
        event.value);
    send_match_event(sender, waker, match, std::move(value));
  };
}

std::expected<book::OpeningBook, std::string> load_match_book(const std::string& path) {
  auto loaded = book::load_opening_book(path, book::book_format_for_path(path));
  if (!loaded) return std::unexpected(fmt::format("{}: {}", path, book::book_error_text(loaded.error())));
  // A fresh clock seed shuffles the opening order of each loaded book, so each match gets its own
  // order.
  rng::shuffle(loaded->order, rng::clock_seed());
  return std::move(*loaded);
}

void run_match(uint64_t match, tournament::TournamentConfig config, std::optional<std::string> book_path,
               events::UiEventSender sender, events::UiWaker waker, StopFlag stop, const play::EngineStarter& start) {
  if (book_path) {
    auto loaded = load_match_book(*book_path);
    if (!loaded) {
      // A book that fails to load still ends the match with one Finished event, outcome 2 (no
      // decision), and no game is played.
      send_match_event(sender, waker, match, MatchEvent::Finished{std::move(loaded.error()), 2});
      return;
    }
    config.book = std::move(*loaded);
  }
  const tournament::RunSummary summary =
      play::run_tournament(config, match_cancelled(stop), match_reporter(config, match, sender, waker), start);
  // The run's first error and its SPRT decision close the match; this is the only other place a
  // Finished event is sent.
  send_match_event(sender, waker, match,
                   MatchEvent::Finished{summary.first_error, static_cast<uint8_t>(summary.decision)});
}

}  // namespace matchrun
