// A UCI engine that answers every search at once with a legal move chosen by a fixed rule, for
// measuring what the match runner itself costs per game.
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "chess/fen.h"
#include "chess/movegen.h"
#include "chess/san.h"

namespace {

void say(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// "position startpos|fen F [moves ...]"; the position stays as it was on a malformed command.
chess::Position read_position(std::string_view command, const chess::Position& fallback) {
  command.remove_prefix(std::string_view("position ").size());
  size_t moves_at = command.find(" moves");
  std::string_view setup = command.substr(0, moves_at);
  chess::Position pos = chess::start_position();
  if (setup.starts_with("fen ")) {
    auto read = chess::parse_fen(setup.substr(4));
    if (!read) return fallback;
    pos = *read;
  }
  if (moves_at == std::string_view::npos) return pos;
  std::string_view moves = command.substr(moves_at + 6);
  while (!moves.empty()) {
    while (!moves.empty() && moves.front() == ' ') moves.remove_prefix(1);
    const size_t end = std::min(moves.find(' '), moves.size());
    if (end == 0) break;
    auto move = chess::parse_uci_move(pos, moves.substr(0, end));
    if (!move) return fallback;
    chess::make(pos, *move);
    moves.remove_prefix(end);
  }
  return pos;
}

}  // namespace

int main() {
  chess::Position pos = chess::start_position();
  uint64_t game = 0;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line == "uci") {
      say("id name instant");
      say("uciok");
    } else if (line == "isready") {
      say("readyok");
    } else if (line == "ucinewgame") {
      ++game;
    } else if (line.starts_with("position ")) {
      pos = read_position(line, pos);
    } else if (line.starts_with("go")) {
      const chess::MoveList moves = chess::legal_moves(pos);
      if (moves.empty()) {
        say("bestmove 0000");
        continue;
      }
      const uint64_t pick = (game * 0x9E3779B97F4A7C15ull + pos.fullmove_number * 40503u) >> 17;
      say("info depth 1 score cp 0 nodes 1");
      say("bestmove " + chess::move_text(moves[pick % moves.size()]));
    } else if (line == "quit") {
      return 0;
    }
  }
  return 0;
}
