#pragma once
// The controller side of UCI: the handshake, option declarations, and the Engine operations.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/engine.h"

namespace engine {

// One "option" line read into an option; none for a line that declares no usable option.
std::optional<EngineOption> parse_option_declaration(std::string_view line);

// The text before and after the first "default", also inside a longer word.
std::optional<std::pair<std::string_view, std::string_view>> split_option_default(std::string_view text);

// "position startpos|fen {} [moves ...]": the whole game from its first position.
std::string position_command(const chess::Game& game);

std::string go_command(const GoLimits& limits);

// The position command of a game, kept from one call to the next: when the game only gained
// moves since the last call, their text is appended instead of the whole command rebuilt.
class PositionCommand {
 public:
  const std::string& text(const chess::Game& game);

 private:
  std::string text_;
  std::optional<chess::Position> start_;
  std::vector<chess::Move> moves_;
};

class UciEngine final : public Engine {
 public:
  // Sends "uci" and reads the name and option declarations until "uciok".
  static EngineResult<std::unique_ptr<UciEngine>> handshake(EngineProcess process, uint64_t timeout_s);

  std::string name() const override { return name_; }
  std::optional<std::string> option_value(std::string_view name) const override;
  std::vector<EngineOption> options() const override { return options_; }
  EngineResult<void> set_option(std::string_view name, std::string_view value) override;
  EngineResult<void> sync(Duration timeout) override;
  EngineResult<void> new_game(const EngineTimeControl& time_control, bool ponder, Duration timeout) override;
  EngineResult<Instant> start_search(const chess::Game& game, const GoLimits& limits) override;
  EngineResult<BestMove> wait_for_move(Instant deadline, const InfoCallback& on_info) override;
  EngineResult<void> start_pondering(const chess::Game& game, std::string_view ponder_move,
                                     const GoLimits& limits) override;
  EngineResult<void> stop() override;

 private:
  explicit UciEngine(EngineProcess process) : Engine(std::move(process)) {}

  EngineResult<void> stop_pondering();
  // Writes "stop" and consumes the search's "bestmove".
  EngineResult<void> stop_search();

  std::string name_;
  std::vector<EngineOption> options_;
  PositionCommand position_;
  std::optional<std::string> ponder_move_;  // the move a running ponder search expects
  bool ponder_on_ = false;
  // A "go" was written whose "bestmove" has not been read yet.
  bool search_outstanding_ = false;
};

}  // namespace engine
