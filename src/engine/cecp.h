#pragma once
// The controller side of CECP (xboard protocol version 2).
//
// A CECP engine keeps its own copy of the game and its own clocks. To avoid a reset before
// every move, the engine record remembers the game it has told the engine; when the next
// request is that game plus the opponent's one move, only that move is sent.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/engine.h"

namespace engine {

// The key and value pairs of a "feature" line's text (after the word "feature").
std::vector<std::pair<std::string, std::string>> parse_feature_pairs(std::string_view text);

// A thinking line ("ply score centiseconds nodes pv..."), or none.
std::optional<SearchInfo> parse_thinking_line(std::string_view line);

// What a line says about the engine's answer.
struct CecpAnswer {
  enum Kind : uint8_t { None, Move, Resign };
  Kind kind = None;
  std::string move;
  friend bool operator==(const CecpAnswer&, const CecpAnswer&) = default;
};
CecpAnswer parse_cecp_answer(std::string_view line);

// "st {}" or "level {} {} {}" for a time control, or none when it sets no time.
std::optional<std::string> time_control_command(const EngineTimeControl& time_control);

class CecpEngine final : public Engine {
 public:
  // Sends "xboard" and "protover 2", then answers feature lines: until "done=1", or 2 s
  // without any feature line, or `timeout_s` seconds in all.
  static EngineResult<std::unique_ptr<CecpEngine>> handshake(EngineProcess process, uint64_t timeout_s);

  std::string name() const override { return name_; }
  std::optional<std::string> option_value(std::string_view) const override { return std::nullopt; }
  std::vector<EngineOption> options() const override { return {}; }
  EngineResult<void> set_option(std::string_view name, std::string_view value) override;
  EngineResult<void> sync(Duration timeout) override;
  EngineResult<void> new_game(const EngineTimeControl& time_control, bool ponder, Duration timeout) override;
  EngineResult<Instant> start_search(const chess::Game& game, const GoLimits& limits) override;
  EngineResult<BestMove> wait_for_move(Instant deadline, const InfoCallback& on_info) override;
  EngineResult<void> start_pondering(const chess::Game&, std::string_view, const GoLimits&) override { return {}; }
  EngineResult<void> stop() override;

 private:
  explicit CecpEngine(EngineProcess process) : Engine(std::move(process)) {}

  void apply_feature(std::string_view key, std::string_view value);
  EngineResult<void> send_move(const chess::Position& position, chess::Move move);
  bool continues_known_game(const chess::Game& game) const;
  EngineResult<void> full_set_up(const chess::Game& game);

  EngineTimeControl time_control_;
  std::string name_;
  std::optional<chess::Game> known_game_;
  uint32_t ping_counter_ = 0;
  bool use_ping_ = false;
  bool use_usermove_ = false;
  bool use_san_ = false;
  bool use_time_ = true;
  bool use_memory_ = false;
  bool use_smp_ = false;
  // The engine is in its playing state: it answers a move sent to it with a move of its own.
  bool searching_ = false;
  // The engine was asked to move and has not answered yet.
  bool thinking_ = false;
};

}  // namespace engine
