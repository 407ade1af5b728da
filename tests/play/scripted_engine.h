#pragma once
// Engines that play from a script inside the test, for games with every kind of ending.
//
// An Engine needs a child process; each scripted engine runs "head -n 1", which ends on the
// "quit" a worker sends when it is done, so engines that are kept end at once and dropped
// ones are killed.
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "play/play.h"

namespace play_test {

// What an engine does with one search.
struct Answer {
  enum Kind { Move, Resign, Crash, Stall };
  Kind kind = Move;
  std::string text;          // the move text for Move
  int64_t after_ms = 0;      // the stamp of the "bestmove" line, after the search start
  std::vector<engine::SearchInfo> infos;
  std::optional<std::string> ponder;
  std::function<void()> on_search;  // runs when the search starts
};

inline Answer play(std::string text, std::optional<engine::Score> score = std::nullopt, int64_t after_ms = 0) {
  Answer a{Answer::Move, std::move(text), after_ms};
  if (score) {
    engine::SearchInfo info;
    info.depth = 7;
    info.nodes = 1234;
    info.score = score;
    a.infos.push_back(info);
  }
  return a;
}
inline Answer cp(std::string text, int32_t centipawns) { return play(std::move(text), engine::Score{engine::Score::Cp, centipawns}); }
inline Answer resign() { return {Answer::Resign}; }
inline Answer crash() { return {Answer::Crash}; }
inline Answer stall() { return {Answer::Stall}; }

// The script of one configured engine, shared by every copy a worker starts.
struct Script {
  std::mutex mutex;
  std::deque<Answer> answers;  // taken in order by every copy; empty: stall
  std::map<std::string, std::string> values;  // what option_value answers
  bool fail_start = false;
  bool fail_new_game = false;
  std::function<void()> before_new_game;  // runs as each copy begins a game; may wait
  std::atomic<int> starts = 0;
  std::atomic<int> searches = 0;
  std::atomic<int> ponders = 0;
  std::vector<std::pair<std::string, std::string>> options_set;

  void add(std::initializer_list<Answer> list) {
    std::lock_guard lock(mutex);
    answers.insert(answers.end(), list.begin(), list.end());
  }
  Answer next() {
    std::lock_guard lock(mutex);
    if (answers.empty()) return stall();
    Answer a = std::move(answers.front());
    answers.pop_front();
    return a;
  }
};

class ScriptedEngine final : public engine::Engine {
 public:
  ScriptedEngine(engine::EngineProcess process, std::shared_ptr<Script> script)
      : Engine(std::move(process)), script_(std::move(script)) {}

  std::string name() const override { return "scripted"; }
  std::optional<std::string> option_value(std::string_view name) const override {
    std::lock_guard lock(script_->mutex);
    auto found = script_->values.find(std::string(name));
    if (found == script_->values.end()) return std::nullopt;
    return found->second;
  }
  std::vector<engine::EngineOption> options() const override { return {}; }
  engine::EngineResult<void> set_option(std::string_view name, std::string_view value) override {
    std::lock_guard lock(script_->mutex);
    script_->options_set.emplace_back(name, value);
    return {};
  }
  engine::EngineResult<void> sync(engine::Duration) override { return {}; }
  engine::EngineResult<void> new_game(const engine::EngineTimeControl&, bool, engine::Duration) override {
    if (script_->before_new_game) script_->before_new_game();
    if (script_->fail_new_game) return std::unexpected(engine::EngineError::timeout("readyok"));
    return {};
  }
  engine::EngineResult<engine::Instant> start_search(const chess::Game&, const engine::GoLimits&) override {
    ++script_->searches;
    answer_ = script_->next();
    start_ = std::chrono::steady_clock::now();
    if (answer_.on_search) answer_.on_search();
    return start_;
  }
  engine::EngineResult<engine::BestMove> wait_for_move(engine::Instant deadline,
                                                       const engine::InfoCallback& on_info) override {
    switch (answer_.kind) {
      case Answer::Move:
        for (const auto& info : answer_.infos) on_info(info);
        return engine::BestMove{answer_.text, answer_.ponder, start_ + std::chrono::milliseconds(answer_.after_ms)};
      case Answer::Resign: return std::unexpected(engine::EngineError::resigned());
      case Answer::Crash: return std::unexpected(engine::EngineError::exited());
      case Answer::Stall: break;
    }
    std::this_thread::sleep_until(deadline);
    return std::unexpected(engine::EngineError::timeout("bestmove"));
  }
  engine::EngineResult<void> start_pondering(const chess::Game&, std::string_view, const engine::GoLimits&) override {
    ++script_->ponders;
    return {};
  }
  engine::EngineResult<void> stop() override { return {}; }

 private:
  std::shared_ptr<Script> script_;
  Answer answer_;
  engine::Instant start_{};
};

// Engines "W" and "B", scripted under those names, with a clock of a minute each.
inline tournament::TournamentConfig scripted_pair(uint64_t rounds = 1, uint64_t games = 1, uint64_t concurrency = 1) {
  tournament::TournamentConfig config;
  for (const char* name : {"W", "B"}) {
    tournament::TournamentEngine e;
    e.name = name;
    e.command.path = name;
    e.time_control.base_ms = 60000;
    config.engines.push_back(e);
  }
  config.rounds = rounds;
  config.games = games;
  config.concurrency = concurrency;
  return config;
}

// Starts the scripted engine named by the command's path.
struct ScriptedStarter {
  std::map<std::string, std::shared_ptr<Script>> scripts;

  std::shared_ptr<Script>& operator[](const std::string& name) {
    auto& s = scripts[name];
    if (!s) s = std::make_shared<Script>();
    return s;
  }

  play::EngineStarter starter() {
    return [this](const engine::EngineCommand& command, engine::Protocol, uint64_t)
               -> engine::EngineResult<std::unique_ptr<engine::Engine>> {
      std::shared_ptr<Script> script = (*this)[command.path];
      ++script->starts;
      if (script->fail_start) return std::unexpected(engine::EngineError::start(command.path + ": not here"));
      auto process = engine::spawn_engine_process({"head", {"-n", "1"}, std::nullopt});
      if (!process) return std::unexpected(process.error());
      return std::make_unique<ScriptedEngine>(std::move(*process), script);
    };
  }
};

}  // namespace play_test
