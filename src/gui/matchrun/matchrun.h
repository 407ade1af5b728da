#pragma once
// What the window keeps of the match it started: the live report, the game it follows move by
// move, and the stop flag it shares with the runner thread.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chess/game.h"
#include "gui/events/events.h"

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
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  uint64_t total_games = 0;
  uint64_t finished_count = 0;
  bool finished = false;
  uint8_t outcome = 2;  // 0 H0 accepted, 1 H1 accepted, 2 none

  RunningMatch() = default;
  RunningMatch(RunningMatch&&) noexcept = default;
  RunningMatch& operator=(RunningMatch&& other) noexcept;
  RunningMatch(const RunningMatch&) = delete;
  RunningMatch& operator=(const RunningMatch&) = delete;
  ~RunningMatch();
};

}  // namespace matchrun
