#include <fmt/format.h>
#include <system_error>
#include <thread>
#include <vector>

#include "play/play.h"

namespace play {

using tournament::RunSummary;
using tournament::WorkerMessage;

// Runs a tournament: checks the configuration, opens the PGN output, then starts worker_count
// threads, each holding its own copy of the sender. This thread feeds every WorkerMessage into the
// RunRecorder until the channel closes, joins the workers and returns the recorder's summary. A
// configuration or PGN error returns a stopped-early summary carrying the error, with no thread
// started.
RunSummary run_tournament(const tournament::TournamentConfig& config, tournament::StopCheck stop_check,
                          const tournament::Reporter& reporter, const EngineStarter& start) {
  const uint64_t total = tournament::total_games(config);
  const auto failed = [&](std::string text) {
    RunSummary summary = tournament::new_run_summary(config.engines.size(), total);
    summary.first_error = std::move(text);
    summary.stopped_early = true;
    return summary;
  };
  if (auto message = tournament::check_tournament_config(config)) return failed(std::move(*message));
  std::optional<tournament::PgnOutput> pgn;
  if (config.pgn_out) {
    auto opened = tournament::PgnOutput::open(*config.pgn_out);
    if (!opened) return failed(std::move(opened.error()));
    pgn = std::move(*opened);
  }

  // The scheduler lives only inside this call, so it may borrow the caller's configuration.
  tournament::Scheduler scheduler(std::shared_ptr<const tournament::TournamentConfig>(std::shared_ptr<void>(), &config),
                                  std::move(stop_check));
  tournament::RunRecorder recorder(config, scheduler, reporter, std::move(pgn));
  auto channel = sys::make_channel<WorkerMessage>();

  std::vector<std::thread> workers;
  const size_t count = tournament::worker_count(config);
  workers.reserve(count);
  {
    // The runner keeps no sender: the channel closes when the last worker has ended.
    sys::Sender<WorkerMessage> sender = std::move(channel.sender);
    for (size_t i = 0; i < count; ++i) {
      try {
        workers.emplace_back([&scheduler, &start, s = sender, i]() mutable { run_worker(scheduler, std::move(s), i, start); });
      } catch (const std::system_error& e) {
        scheduler.request_stop();
        recorder.handle({WorkerMessage::Error{fmt::format("pthread_create: {}", e.code().message())}});
        break;
      }
    }
  }
  while (auto message = channel.receiver.recv()) recorder.handle(std::move(*message));
  // By the time the channel has closed each worker has left run_worker, so these joins do not wait
  // on a running game.
  for (std::thread& t : workers) t.join();
  return recorder.finish();
}

}  // namespace play
