#pragma once
// The one message type that worker threads send to the window, and the wake-up call that makes
// the window drain them.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "chess/game.h"
#include "engine/engine.h"
#include "pgn/pgn.h"
#include "sys/channel.h"
#include "update/events.h"

namespace events {

// Shared by the window and every worker; copies call the same function. The default waker does
// nothing (no window yet, or a headless run).
class UiWaker {
 public:
  UiWaker() = default;
  explicit UiWaker(std::function<void()> wake) : wake_(std::make_shared<const std::function<void()>>(std::move(wake))) {}
  void wake() const {
    if (wake_ && *wake_) (*wake_)();
  }
  void operator()() const { wake(); }

 private:
  std::shared_ptr<const std::function<void()>> wake_;
};

// A match run's reports, in the window's form. Each carries the number of the match it belongs
// to, so a stopped match still winding down cannot write into the next one.
struct MatchEvent {
  struct GameStarted {
    std::string white;
    std::string black;
    chess::Position start;
    std::vector<chess::Move> opening;
    uint64_t number = 0;
  };
  struct MoveMade {
    uint64_t number = 0;
    chess::Move move;
  };
  struct GameFinished {
    std::string white;
    std::string black;
    std::string reason;
    pgn::PgnGame game;
    uint64_t number = 0;
    uint8_t result = 3;  // 0 White wins, 1 Black wins, 2 draw, 3 unknown
  };
  struct Results {
    std::optional<double> sprt_progress;
    std::string text;
    uint64_t finished = 0;
  };
  struct Warning {
    std::string text;
  };
  struct Finished {
    std::optional<std::string> text;
    uint8_t decision = 2;  // 0 H0 accepted, 1 H1 accepted, 2 none
  };
  std::variant<GameStarted, MoveMade, GameFinished, Results, Warning, Finished> value;
  uint64_t match = 0;
};

// Engine sessions serve slots: 0 White, 1 Black, 2 analysis.
inline constexpr uint64_t ANALYSIS_SLOT = 2;

struct UiEvent {
  struct SearchInfo {
    engine::SearchInfo info;
    uint64_t slot = 0;
    uint64_t generation = 0;
  };
  struct BestMove {
    engine::BestMove best;
    uint64_t slot = 0;
    uint64_t generation = 0;
    uint64_t elapsed_ms = 0;
  };
  struct EngineError {
    std::string text;
    uint64_t slot = 0;
    uint64_t generation = 0;
  };
  struct Resigned {
    uint64_t slot = 0;
    uint64_t generation = 0;
  };
  struct EngineDetected {
    struct Found {
      std::string name;
      engine::Protocol protocol = engine::Protocol::Uci;
    };
    std::string path;
    std::variant<Found, std::string> result;  // the engine, or an error text
  };
  struct Match {
    MatchEvent event;
  };
  struct Update {
    update::UpdateEvent event;
  };
  struct EngineOptions {
    bool error = false;
    std::vector<engine::EngineOption> options;
    std::string error_text;
    uint64_t engine = 0;
  };
  std::variant<SearchInfo, BestMove, EngineError, Resigned, EngineDetected, Match, Update, EngineOptions> value;
};

using UiEventSender = sys::Sender<UiEvent>;
using UiEventReceiver = sys::Receiver<UiEvent>;

// Sends the event (dropped when the window is gone) and wakes the window either way.
void send_ui_event(const UiEventSender& sender, const UiWaker& waker, UiEvent event);

}  // namespace events
