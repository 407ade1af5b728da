#pragma once
// The one interface through which the suite drives every engine, UCI or CECP.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "chess/game.h"
#include "engine/error.h"
#include "engine/option.h"
#include "engine/process.h"
#include "engine/search_info.h"

namespace engine {

enum class Protocol : uint8_t { Uci = 0, Cecp = 1 };

struct BestMove {
  std::string text;  // as the engine wrote it; "0000" when a UCI engine named none
  std::optional<std::string> ponder;
  Instant time;  // when the answering line was read
};

// One engine's limits for a whole game.
struct EngineTimeControl {
  std::optional<uint64_t> nodes;
  std::optional<uint32_t> depth;
  uint64_t base_ms = 0;
  uint64_t increment_ms = 0;
  uint64_t move_time_ms = 0;  // 0: none
  uint64_t margin_ms = 0;     // read by the clocks, not by the engines
  uint32_t moves_per_period = 0;  // 0: the base time is for the whole game
};

// The limits of one search.
struct GoLimits {
  std::optional<uint64_t> wtime;
  std::optional<uint64_t> btime;
  std::optional<uint64_t> winc;
  std::optional<uint64_t> binc;
  std::optional<uint64_t> movetime;
  std::optional<uint64_t> nodes;
  std::optional<uint32_t> movestogo;
  std::optional<uint32_t> depth;
  bool infinite = false;
  bool ponder = false;
};

template <typename T>
using EngineResult = std::expected<T, EngineError>;

// A running engine. Used by one thread at a time; dropping it kills the child without
// writing anything to it.
class Engine {
 public:
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  virtual ~Engine() = default;

  virtual std::string name() const = 0;
  virtual std::optional<std::string> option_value(std::string_view name) const = 0;
  virtual std::vector<EngineOption> options() const = 0;
  virtual EngineResult<void> set_option(std::string_view name, std::string_view value) = 0;
  virtual EngineResult<void> sync(Duration timeout) = 0;
  virtual EngineResult<void> new_game(const EngineTimeControl& time_control, bool ponder, Duration timeout) = 0;
  // The instant just after the search command was written.
  virtual EngineResult<Instant> start_search(const chess::Game& game, const GoLimits& limits) = 0;
  // A Timeout leaves the search running; a later call with a later deadline reads on.
  virtual EngineResult<BestMove> wait_for_move(Instant deadline, const InfoCallback& on_info) = 0;
  // `game` is the game after the engine's own move.
  virtual EngineResult<void> start_pondering(const chess::Game& game, std::string_view ponder_move,
                                             const GoLimits& limits) = 0;
  virtual EngineResult<void> stop() = 0;

  // Never waits, writes nothing: false once the child has ended or cannot be asked.
  bool is_running();
  std::expected<void, std::string> set_affinity(std::span<const uint64_t> processors);

  // Writes "quit", waits up to the timeout, then kills the child. True when it ended in time.
  friend bool quit(std::unique_ptr<Engine> engine, Duration timeout);

 protected:
  explicit Engine(EngineProcess process) : process_(std::move(process)) {}
  EngineProcess process_;
};

bool quit(std::unique_ptr<Engine> engine, Duration timeout);

// Starts the program and runs the protocol's handshake within `timeout_s` seconds. On any
// failure the child, if started, is killed.
EngineResult<std::unique_ptr<Engine>> start_engine(const EngineCommand& command, Protocol protocol,
                                                   uint64_t timeout_s);

}  // namespace engine
