#pragma once
// Playing a tournament: the worker threads that play the games, and the runner that starts them
// and keeps the results.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "sys/channel.h"
#include "tournament/config.h"
#include "tournament/record.h"
#include "tournament/run.h"
#include "tournament/scheduler.h"

namespace play {

// How a worker starts an engine: start_engine, or a stand-in in tests.
using EngineStarter = std::function<engine::EngineResult<std::unique_ptr<engine::Engine>>(
    const engine::EngineCommand& command, engine::Protocol protocol, uint64_t handshake_s)>;

// The body of one worker thread: takes games from the schedule and plays them until the schedule
// is exhausted, the run stops, an engine cannot be started, an opening cannot be read or the
// runner is gone. Engines are kept between games; one that failed is started again when needed.
void run_worker(tournament::Scheduler& scheduler, sys::Sender<tournament::WorkerMessage> sender, size_t index,
                const EngineStarter& start = engine::start_engine);

// Runs the whole match or tournament on the calling thread and returns once every worker has
// ended. The reporter is called on this thread only; the stop check from every worker.
tournament::RunSummary run_tournament(const tournament::TournamentConfig& config, tournament::StopCheck stop_check,
                                      const tournament::Reporter& reporter,
                                      const EngineStarter& start = engine::start_engine);

// The other side wins; the reason is the loser's colour word and the text.
tournament::GameOutcome game_outcome(chess::Color loser, tournament::Termination termination, std::string text);

// How the results header shows a started engine's setting: the configured value, else the
// engine's own, each with the suffix; "NULL" when neither exists.
std::string results_option_text(const std::vector<std::pair<std::string, std::string>>& options,
                                const engine::Engine& engine, std::string_view name, std::string_view suffix);

// Keeps the newest scored report of a search; a bounded report never displaces an exact one.
void keep_best_info(std::optional<engine::SearchInfo>& slot, engine::SearchInfo info);

}  // namespace play
