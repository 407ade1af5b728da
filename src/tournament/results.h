#pragma once
// The results text of a match (statistic lines) or a tournament (the standings table).
#include <string>

#include "engine/engine.h"
#include "tournament/config.h"
#include "tournament/run.h"

namespace tournament {

std::string format_results(const TournamentConfig& config, const RunSummary& summary);

// "40/60+0.6", "0.5/move", "12 plies", "1000 nodes" or empty.
std::string limit_text(const engine::EngineTimeControl& tc);

// Two decimals; "nan", "inf", "-inf"; never "-0.00".
std::string number_text(double x);

}  // namespace tournament
