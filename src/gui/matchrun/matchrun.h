#pragma once
// An engine match started from the window: the choice turned into a tournament, the thread that
// runs it, the reporter that turns its events into window events, and what the window keeps of
// it (the live report, the game it follows move by move, the stop flag shared with the run).
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "book/book.h"
#include "chess/game.h"
#include "engine/engine.h"
#include "gui/events/events.h"
#include "gui/settings/settings.h"
#include "play/play.h"
#include "tournament/config.h"
#include "tournament/run.h"
#include "tournament/scheduler.h"

namespace matchrun {

// A finished game is kept as the run reported it.
using FinishedGame = events::MatchEvent::GameFinished;

struct WatchedGame {
  std::string white;
  std::string black;
  chess::Game game;
  uint64_t number = 0;
  bool finished = false;
};

// The most finished games kept, newest first.
inline constexpr size_t MAX_FINISHED_GAMES = 200;

using StopFlag = std::shared_ptr<std::atomic<bool>>;

// Dropping the record raises the stop flag; the runner keeps its own reference and ends alone.
struct RunningMatch {
  std::optional<double> sprt_progress;
  std::string first_name;
  std::string second_name;
  std::string results;
  std::vector<std::string> warnings;
  std::vector<FinishedGame> finished_games;  // newest first
  std::optional<std::string> final_text;
  std::optional<WatchedGame> watched;
  StopFlag stop = std::make_shared<std::atomic<bool>>(false);
  uint64_t total_games = 0;
  uint64_t finished_count = 0;
  bool finished = false;
  uint8_t outcome = 2;  // 0 H0 accepted, 1 H1 accepted, 2 none
  uint64_t number = 0;  // the match's events carry it

  RunningMatch() = default;
  RunningMatch(RunningMatch&&) noexcept = default;
  RunningMatch& operator=(RunningMatch&& other) noexcept;
  RunningMatch(const RunningMatch&) = delete;
  RunningMatch& operator=(const RunningMatch&) = delete;
  ~RunningMatch();
};

// Cycles one field (0..7) of the match choice for `engines` engines and `processors` logical
// processors: engines, time control, rounds, games at once, SPRT, book (cleared), adjudication.
void next_match_choice(settings::MatchSettings& choice, uint8_t field, size_t engines, uint64_t processors);

// "[moves/]base[+increment]", the base in seconds or "minutes:seconds", seconds with decimals.
std::expected<engine::EngineTimeControl, std::string> parse_match_time_control(std::string_view text);

// The tournament a match choice describes, checked; the error is the text for the status line.
std::expected<tournament::TournamentConfig, std::string> match_config(const settings::MatchSettings& choice,
                                                                      const std::vector<settings::EngineEntry>& engines);

// Builds and checks the match, then runs it on a detached thread that reports through the
// sender. Nothing runs on an error.
std::expected<RunningMatch, std::string> start_match(const settings::MatchSettings& choice,
                                                     const std::vector<settings::EngineEntry>& engines,
                                                     events::UiEventSender sender, events::UiWaker waker);

// The run's stop check: true once the window stopped or dropped the match.
tournament::StopCheck match_cancelled(StopFlag stop);

// Turns each run event into one window event of match `match` and wakes the window. The
// configuration must outlive the reporter.
tournament::Reporter match_reporter(const tournament::TournamentConfig& config, uint64_t match,
                                    events::UiEventSender sender, events::UiWaker waker);

// The suite in a fresh order seeded from the clock; the error is "{path}: {reason}".
std::expected<book::OpeningBook, std::string> load_match_book(const std::string& path);

// The thread body: the suite, the run, then exactly one Finished event.
void run_match(uint64_t match, tournament::TournamentConfig config, std::optional<std::string> book_path,
               events::UiEventSender sender, events::UiWaker waker, StopFlag stop,
               const play::EngineStarter& start = engine::start_engine);

}  // namespace matchrun
