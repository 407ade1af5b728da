#pragma once
// Shared pieces of the engine-control tests: the fake engine, transcripts, small games.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "chess/fen.h"
#include "chess/game.h"
#include "chess/san.h"
#include "engine/engine.h"
#include "support/temp_folder.h"
#include "support/wait.h"

namespace testing_engine {

// A fresh transcript file, removed with the object.
class Transcript {
 public:
  Transcript() {
    static int counter = 0;
    path_ = (std::filesystem::temp_directory_path() /
             ("velmora-fake-" + std::to_string(getpid()) + "-" + std::to_string(++counter) + ".txt"))
                .string();
    std::filesystem::remove(path_);
  }
  ~Transcript() { std::filesystem::remove(path_); }
  const std::string& path() const { return path_; }
  std::string text() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The transcript once it ends with `last` (the fake writes each command as it reads it).
  std::string wait_for(const std::string& last) const {
    std::string t;
    test_support::wait_until([&] { return (t = text()).ends_with(last); });
    return t;
  }

 private:
  std::string path_;
};

inline engine::EngineCommand fake(const std::string& script, const Transcript* transcript = nullptr) {
  engine::EngineCommand command{FAKE_ENGINE_PATH, {script}, std::nullopt};
  if (transcript) command.args.push_back(transcript->path());
  return command;
}

inline constexpr const char* UCI_BASICS =
    "uci => say id name Fake ; say uciok\n"
    "isready => say readyok\n";

// The game from a FEN (the standard one by default) through SAN moves.
inline chess::Game game_of(std::initializer_list<const char*> sans, std::string_view fen = chess::START_FEN) {
  chess::Game game(*chess::parse_fen(fen));
  for (const char* s : sans) (void)chess::play_move(game, *chess::parse_san(game.positions.back(), s));
  return game;
}

inline engine::Instant in(int ms) { return std::chrono::steady_clock::now() + std::chrono::milliseconds(ms); }

// Dead or a zombie: the process no longer runs. A process reaped between the open and the read
// (ESRCH) reads as an empty text.
inline bool process_gone(int pid) {
  const std::string content = test_support::read_file("/proc/" + std::to_string(pid) + "/stat");
  size_t paren = content.rfind(')');
  return paren == std::string::npos || paren + 2 >= content.size() || content[paren + 2] == 'Z' ||
         content[paren + 2] == 'X';
}

inline bool wait_gone(int pid) {
  return test_support::wait_until([pid] { return process_gone(pid); });
}

// The output closes a moment before the kernel reports the child ended.
inline bool stops_running(engine::Engine& e) {
  return test_support::wait_until([&e] { return !e.is_running(); });
}

}  // namespace testing_engine
