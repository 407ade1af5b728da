/*
 * Runs one engine per slot on a detached thread, fed SessionRequests through a channel whose
 * sending end and shared state the window keeps in a SessionHandle. send_request spawns a session
 * on demand, and respawns it with a forced new game when a send fails. Each request carries a
 * generation; raise_cancel lifts the shared cancel counter, and every generation at or below it is
 * stale: queued requests are skipped, a running search is stopped and its move is not reported.
 * The engine starts with the first request, and the first engine error ends the session after one
 * EngineError event.
 */
#include "gui/session/session.h"

#include <chrono>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "sys/fatal.h"
#include "sys/folders.h"

namespace session {

namespace {

using namespace std::chrono_literals;
using engine::EngineError;
using events::UiEvent;

constexpr uint64_t HANDSHAKE_S = 10;
constexpr engine::Duration SYNC_LIMIT = 30s;
constexpr engine::Duration NEW_GAME_LIMIT = 30s;
constexpr engine::Duration QUIT_LIMIT = 2s;
// How often a waiting session looks at its cancel counter.
constexpr auto SLICE = 40ms;

uint64_t elapsed_ms(engine::Instant from, engine::Instant to) {
  // A `to` before `from` gives 0 rather than a wrapped unsigned value.
  if (to < from) return 0;
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

class Session {
 public:
  Session(uint64_t slot, settings::EngineEntry entry, sys::Receiver<SessionRequest> requests, SharedState shared,
          events::UiEventSender sender, events::UiWaker waker)
      : slot_(slot),
        entry_(std::move(entry)),
        requests_(std::move(requests)),
        shared_(std::move(shared)),
        sender_(std::move(sender)),
        waker_(std::move(waker)) {}

  void run() {
    for (;;) {
      auto next = requests_.recv();
      if (!next) break;  // the handle was released
      SessionRequest request = std::move(*next);
      if (stale(request.generation)) continue;
      auto served = serve(request);
      if (!served) {
        fail(served.error(), request.generation);
        return;
      }
    }
    // Only a released handle reaches here and quits the engine; a failed request returns earlier,
    // after fail has dropped it.
    if (engine_) engine::quit(std::move(engine_), QUIT_LIMIT);
  }

 private:
  // With the counter at 5, generations up to 5 are stale and 6 is current.
  bool stale(uint64_t generation) const { return shared_->cancel.load() >= generation; }

  void send(UiEvent event) { events::send_ui_event(sender_, waker_, std::move(event)); }

  engine::EngineResult<void> start() {
    auto started = engine::start_engine(entry_.command, entry_.protocol, HANDSHAKE_S);
    if (!started) return std::unexpected(started.error());
    engine_ = std::move(*started);
    // Saved options go in before the sync; the first one refused aborts the start.
    for (const auto& [name, value] : entry_.options) {
      if (auto set = engine_->set_option(name, value); !set) return set;
    }
    return engine_->sync(SYNC_LIMIT);
  }

  // One request to its end: answered, resigned, or abandoned and stopped. An error ends the
  // session.
  engine::EngineResult<void> serve(const SessionRequest& request) {
    if (!engine_) {
      if (auto started = start(); !started) return started;
    }
    if (request.new_game) {
      // Records which generation's new game was taken before the engine is told to start it.
      shared_->new_game_taken.store(request.generation);
      if (auto done = engine_->new_game(request.time_control, false, NEW_GAME_LIMIT); !done) return done;
    }
    for (const auto& [name, value] : request.extra_options) {
      if (auto set = engine_->set_option(name, value); !set) return set;
    }
    auto search_start = engine_->start_search(request.game, request.limits);
    if (!search_start) return std::unexpected(search_start.error());
    const engine::InfoCallback on_info = forward_search_info(sender_, waker_, slot_, request.generation);
    for (;;) {
      // Waits in 40 ms slices so that a cancel raised mid-search is noticed between them, while
      // info lines keep flowing through on_info.
      auto answer = engine_->wait_for_move(std::chrono::steady_clock::now() + SLICE, on_info);
      if (answer) {
        // A move that arrives after its request was cancelled is dropped, and the request still
        // counts as served.
        if (!stale(request.generation)) {
          const uint64_t elapsed = elapsed_ms(*search_start, answer->time);
          send(UiEvent{UiEvent::BestMove{std::move(*answer), slot_, request.generation, elapsed}});
        }
        return {};
      }
      switch (answer.error().kind) {
        case EngineError::Timeout:
          if (!stale(request.generation)) continue;
          // Cancelled while searching: the search is stopped and the request ends with the stop's
          // result.
          return engine_->stop();
        case EngineError::Resigned:
          send(UiEvent{UiEvent::Resigned{slot_, request.generation}});
          return {};
        default:
          return std::unexpected(answer.error());
      }
    }
  }

  // The engine is gone for good: the window hears of it once and the session ends. A request
  // queued behind the failed one would otherwise wait forever, so the failure is reported under
  // the newest request still current, and the channel is closed before the report goes out.
  void fail(const EngineError& error, uint64_t generation) {
    engine_.reset();
    while (auto queued = requests_.try_recv()) {
      // Keeps the newest current generation: failing on 7 with 8 and 9 queued and the counter at
      // 8, the error is reported under 9.
      if (!stale(queued->generation)) generation = std::max(generation, queued->generation);
    }
    { sys::Receiver<SessionRequest> closed = std::move(requests_); }
    send(UiEvent{UiEvent::EngineError{engine::error_text(error), slot_, generation}});
  }

  uint64_t slot_;
  settings::EngineEntry entry_;
  sys::Receiver<SessionRequest> requests_;
  SharedState shared_;
  events::UiEventSender sender_;
  events::UiWaker waker_;
  std::unique_ptr<engine::Engine> engine_;
};

}  // namespace

void raise_cancel(std::atomic<uint64_t>& counter, uint64_t generation) {
  uint64_t seen = counter.load();
  // The counter only rises: a failed exchange reloads `seen`, and the loop ends once the counter
  // holds at least `generation`, whoever stored it.
  while (seen < generation && !counter.compare_exchange_weak(seen, generation)) {
  }
}

void start_detached(const char* what, std::move_only_function<void()> body) {
  try {
    // A thread that cannot be created stops the program through sys::fatal with the reason.
    std::thread(std::move(body)).detach();
  } catch (const std::system_error& e) {
    sys::fatal(fmt::format("{} iş parçacığı başlatılamadı: {}", what, e.what()));
  }
}

SessionHandle spawn_session(uint64_t slot, settings::EngineEntry entry, events::UiEventSender sender,
                            events::UiWaker waker) {
  auto channel = sys::make_channel<SessionRequest>();
  auto shared = std::make_shared<SessionShared>();
  start_detached("motor oturumu", [slot, entry = std::move(entry), requests = std::move(channel.receiver), shared,
                                   sender = std::move(sender), waker = std::move(waker)]() mutable {
    run_session(slot, std::move(entry), std::move(requests), std::move(shared), std::move(sender), std::move(waker));
  });
  // The window keeps the sending end and the shared state; the thread owns the receiver and a
  // second reference to the state.
  return SessionHandle(std::move(channel.sender), std::move(shared));
}

void send_request(std::optional<SessionHandle>& handle, uint64_t slot, const settings::EngineEntry& entry,
                  const events::UiEventSender& sender, const events::UiWaker& waker, SessionRequest request) {
  if (!handle) handle = spawn_session(slot, entry, sender, waker);
  if (handle->send(request)) return;
  handle.reset();
  handle = spawn_session(slot, entry, sender, waker);
  // The replacement session starts its engine from nothing, so the request must begin a new game.
  request.new_game = true;
  handle->send(std::move(request));
}

void run_session(uint64_t slot, settings::EngineEntry entry, sys::Receiver<SessionRequest> requests,
                 SharedState shared, events::UiEventSender sender, events::UiWaker waker) {
  Session(slot, std::move(entry), std::move(requests), std::move(shared), std::move(sender), std::move(waker)).run();
}

engine::InfoCallback forward_search_info(const events::UiEventSender& sender, const events::UiWaker& waker,
                                         uint64_t slot, uint64_t generation) {
  // Sender and waker are held by reference; in serve they are the Session's own members, which
  // outlive the search the callback reports on.
  return [&sender, &waker, slot, generation](engine::SearchInfo info) {
    events::send_ui_event(sender, waker, UiEvent{UiEvent::SearchInfo{std::move(info), slot, generation}});
  };
}

std::optional<std::filesystem::path> engines_folder() {
  const std::filesystem::path& program = sys::program_path();
  // No folder when the program path is unknown or has no parent; otherwise "engines" beside the
  // program.
  if (program.empty() || !program.has_parent_path()) return std::nullopt;
  return program.parent_path() / "engines";
}

}  // namespace session
