/*
 * Turns the window's match choice into a checked two-engine round-robin tournament and starts it
 * on a detached thread. parse_match_time_control reads the time-control text through base_ms and
 * seconds_ms; match_config copies the two chosen engines and adds rounds, concurrency, book, SPRT
 * preset and adjudication; start_match numbers a new RunningMatch and hands the config, book path,
 * sender and waker to run_match. The record and the running thread share only the stop flag, which
 * the record raises when it is destroyed or overwritten. next_match_choice cycles one field of the
 * choice at a time.
 */
#include "gui/matchrun/matchrun.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "gui/session/session.h"
#include "sys/number.h"

namespace matchrun {

namespace {

// Each match started in this process gets its own number, so the window can tell its events
// from those of an earlier match still winding down.
std::atomic<uint64_t> next_match_number{1};

// match_config uses this as the upper bound and its negation as the lower one, so the test stops
// at the same log-likelihood distance on either side.
constexpr double SPRT_BOUND = 2.9444389791664403;  // ln((1 - beta) / alpha), alpha = beta = 0.05

// Seconds with decimals, finite and not negative, to whole milliseconds (half away from zero).
std::optional<uint64_t> seconds_ms(std::string_view text) {
  double seconds = 0;
  if (text.empty()) return std::nullopt;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  // The whole text must be the number: "1.5s" or a leading space fails, and "0.0005" rounds to 1
  // ms.
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  if (!std::isfinite(seconds) || seconds < 0) return std::nullopt;
  const double ms = std::round(seconds * 1000);
  // This is 2^64 as a double: the conversion below is defined only for smaller values, so anything
  // at or above it is refused.
  if (!(ms < 18446744073709551616.0)) return std::nullopt;
  return static_cast<uint64_t>(ms);
}

std::optional<uint64_t> base_ms(std::string_view text) {
  const size_t colon = text.find(':');
  // Only the first colon splits, so "2:30" gives 2 × 60000 + 30000 = 150000 ms, while "1:2:3"
  // fails because "2:3" is not a number of seconds.
  if (colon == std::string_view::npos) return seconds_ms(text);
  const std::optional<uint64_t> minutes = sys::parse_u64(text.substr(0, colon));
  const std::optional<uint64_t> seconds = seconds_ms(text.substr(colon + 1));
  // Refuses a total of minutes × 60000 + seconds that would not fit in 64 bits.
  if (!minutes || !seconds || *minutes > (UINT64_MAX - *seconds) / 60000) return std::nullopt;
  return *minutes * 60000 + *seconds;
}

std::expected<tournament::TournamentEngine, std::string> match_engine(const std::vector<settings::EngineEntry>& engines,
                                                                      uint64_t index,
                                                                      const engine::EngineTimeControl& tc,
                                                                      std::string_view suffix) {
  if (index >= engines.size()) return std::unexpected("no such engine");
  const settings::EngineEntry& entry = engines[index];
  tournament::TournamentEngine e;
  e.time_control = tc;
  // Command, options and protocol come from the entry, and pondering is off; the suffix only tells
  // two same-named engines apart.
  e.name = entry.name + std::string(suffix);
  e.command = entry.command;
  e.options = entry.options;
  e.protocol = entry.protocol;
  e.ponder = false;
  return e;
}

}  // namespace

RunningMatch& RunningMatch::operator=(RunningMatch&& other) noexcept {
  if (this != &other) {
    // The record being overwritten owns its own match, so its flag is raised to stop that run
    // before the flag is replaced.
    if (stop) stop->store(true);
    sprt_progress = other.sprt_progress;
    first_name = std::move(other.first_name);
    second_name = std::move(other.second_name);
    results = std::move(other.results);
    warnings = std::move(other.warnings);
    finished_games = std::move(other.finished_games);
    final_text = std::move(other.final_text);
    watched = std::move(other.watched);
    // Moving the shared pointer leaves the other record's flag empty, so its destructor no longer
    // stops the run now owned here.
    stop = std::move(other.stop);
    total_games = other.total_games;
    finished_count = other.finished_count;
    finished = other.finished;
    outcome = other.outcome;
    number = other.number;
  }
  return *this;
}

RunningMatch::~RunningMatch() {
  if (stop) stop->store(true);
}

void next_match_choice(settings::MatchSettings& choice, uint8_t field, size_t engines, uint64_t processors) {
  const uint64_t p = std::max<uint64_t>(processors, 1);
  switch (field) {
    case 0:
      // With no engines the index stays 0 instead of taking a remainder by zero.
      choice.first = engines == 0 ? 0 : (choice.first + 1) % engines;
      break;
    case 1:
      choice.second = engines == 0 ? 0 : (choice.second + 1) % engines;
      break;
    case 2:
      choice.tc = (choice.tc + 1) % settings::MATCH_TIME_CONTROLS.size();
      break;
    case 3:
      choice.rounds = (choice.rounds + 1) % settings::MATCH_ROUNDS.size();
      break;
    case 4:
      // 1, 2, 4, ... up to the processor count, then back to 1; doubling saturates.
      if (choice.concurrency >= p) {
        choice.concurrency = 1;
      } else {
        // With 6 processors the cycle is 1, 2, 4, then 6 (because 4 > 3), then back to 1; a stored
        // 0 becomes 1.
        choice.concurrency = std::max<uint64_t>(choice.concurrency > p / 2 ? p : choice.concurrency * 2, 1);
      }
      break;
    case 5:
      choice.sprt = (choice.sprt + 1) % settings::SPRT_PRESETS.size();
      break;
    case 6:
      choice.book.reset();
      break;
    case 7:
      choice.adjudicate = !choice.adjudicate;
      break;
    default:
      break;
  }
}

std::expected<engine::EngineTimeControl, std::string> parse_match_time_control(std::string_view text) {
  const std::unexpected<std::string> invalid("invalid time control");
  engine::EngineTimeControl tc;
  // Read left to right: an optional move count before the slash, an optional increment after the
  // plus, then the base. "40/5:00+0.5" gives 40 moves, a 500 ms increment and a 300000 ms base;
  // without a slash the move count keeps its default.
  if (const size_t slash = text.find('/'); slash != std::string_view::npos) {
    const std::optional<uint32_t> moves = sys::parse_u32(text.substr(0, slash));
    if (!moves) return invalid;
    tc.moves_per_period = *moves;
    text.remove_prefix(slash + 1);
  }
  std::string_view base = text;
  if (const size_t plus = text.find('+'); plus != std::string_view::npos) {
    const std::optional<uint64_t> increment = seconds_ms(text.substr(plus + 1));
    if (!increment) return invalid;
    tc.increment_ms = *increment;
    base = text.substr(0, plus);
  }
  const std::optional<uint64_t> base_time = base_ms(base);
  if (!base_time) return invalid;
  tc.base_ms = *base_time;
  return tc;
}

std::expected<tournament::TournamentConfig, std::string> match_config(const settings::MatchSettings& choice,
                                                                      const std::vector<settings::EngineEntry>& engines) {
  // at() throws std::out_of_range for an index beyond the preset lists.
  auto tc = parse_match_time_control(settings::MATCH_TIME_CONTROLS.at(choice.tc));
  if (!tc) return std::unexpected(tc.error());
  auto first = match_engine(engines, choice.first, *tc, "");
  if (!first) return std::unexpected(first.error());
  // match_engine has already checked the first index; the bound test guards the second before it
  // is read, and a duplicate name, the same engine twice included, gets " (2)" so the two names
  // differ.
  const bool same_name = choice.second < engines.size() && engines[choice.second].name == engines[choice.first].name;
  auto second = match_engine(engines, choice.second, *tc, same_name ? " (2)" : "");
  if (!second) return std::unexpected(second.error());

  tournament::TournamentConfig config;
  config.engines = {std::move(*first), std::move(*second)};
  config.event = "velmorun tournament";
  config.site = "?";
  config.book_path = choice.book ? choice.book->string() : std::string();
  config.rounds = settings::MATCH_ROUNDS.at(choice.rounds);
  // Each round is two games, which is why start_match counts rounds × 2 and sprt_progress feeds
  // the results as pairs.
  config.games = 2;
  config.concurrency = choice.concurrency;
  config.opening_start = 1;
  config.rating_interval = 1;
  config.kind = tournament::TournamentKind::RoundRobin;
  config.recover = true;
  config.move_events = true;
  if (choice.adjudicate) {
    config.draw = tournament::DrawAdjudication{40, 8, 10};
    config.resign = tournament::ResignAdjudication{3, 600, false};
  }
  const settings::SprtPreset& sprt = settings::SPRT_PRESETS.at(choice.sprt);
  // Only an enabled preset sets an SPRT, with bounds −SPRT_BOUND and +SPRT_BOUND.
  if (sprt.on) config.sprt = stats::SprtConfig{sprt.elo0, sprt.elo1, -SPRT_BOUND, SPRT_BOUND, stats::EloModel::Normalized};
  if (auto message = tournament::check_tournament_config(config)) return std::unexpected(*message);
  return config;
}

std::expected<RunningMatch, std::string> start_match(const settings::MatchSettings& choice,
                                                     const std::vector<settings::EngineEntry>& engines,
                                                     events::UiEventSender sender, events::UiWaker waker) {
  auto config = match_config(choice, engines);
  if (!config) return std::unexpected(config.error());
  RunningMatch running;
  running.first_name = config->engines[0].name;
  running.second_name = config->engines[1].name;
  running.total_games = config->rounds * 2;
  // fetch_add returns the value before the increment, so numbering starts at 1 and each match gets
  // a different number.
  running.number = next_match_number.fetch_add(1);
  std::optional<std::string> book_path;
  if (choice.book) book_path = choice.book->string();
  // The lambda copies the stop pointer, so the runner keeps the flag alive after the returned
  // record is dropped; the config is moved into the thread.
  session::start_detached("maç", [number = running.number, config = std::move(*config), book_path = std::move(book_path),
                                  sender = std::move(sender), waker = std::move(waker), stop = running.stop]() mutable {
    run_match(number, std::move(config), std::move(book_path), std::move(sender), std::move(waker), std::move(stop));
  });
  return running;
}

}  // namespace matchrun
