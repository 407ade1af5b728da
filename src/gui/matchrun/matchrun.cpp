#include "gui/matchrun/matchrun.h"

namespace matchrun {

RunningMatch& RunningMatch::operator=(RunningMatch&& other) noexcept {
  if (this != &other) {
    if (stop) stop->store(true);
    sprt_progress = other.sprt_progress;
    first_name = std::move(other.first_name);
    second_name = std::move(other.second_name);
    results = std::move(other.results);
    warnings = std::move(other.warnings);
    finished_games = std::move(other.finished_games);
    final_text = std::move(other.final_text);
    watched = std::move(other.watched);
    stop = std::move(other.stop);
    total_games = other.total_games;
    finished_count = other.finished_count;
    finished = other.finished;
    outcome = other.outcome;
  }
  return *this;
}

RunningMatch::~RunningMatch() {
  if (stop) stop->store(true);
}

}  // namespace matchrun
