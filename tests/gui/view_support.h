#pragma once
// Application states for layout and painting tests.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>

#include "chess/san.h"
#include "gui/app/app.h"

namespace gui_test {

inline app::App new_app(const chess::Position& start = chess::start_position()) {
  app::App app{events::UiWaker{}};
  app.game = chess::Game(start);
  return app;
}

inline settings::EngineEntry engine_entry(std::string name) {
  settings::EngineEntry e;
  e.name = std::move(name);
  e.command.path = "/bin/true";
  return e;
}

// The game's moves given in SAN, one after another from where the game stands.
inline void play(app::App& app, std::string_view moves) {
  std::istringstream in{std::string(moves)};
  std::string word;
  while (in >> word) {
    auto move = chess::parse_san(app.game.current(), word);
    ASSERT_TRUE(move) << word;
    ASSERT_TRUE(chess::play_move(app.game, *move)) << word;
  }
}

}  // namespace gui_test
