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

// Plays the moves of a " e2e4 e7e5 ..." list; false at a move that is not legal.
bool play_moves(chess::Position& pos, std::string_view moves) {
  while (!moves.empty()) {
    while (!moves.empty() && moves.front() == ' ') moves.remove_prefix(1);
    const size_t end = std::min(moves.find(' '), moves.size());
    if (end == 0) break;
    auto move = chess::parse_uci_move(pos, moves.substr(0, end));
    if (!move) return false;
    chess::make(pos, *move);
    moves.remove_prefix(end);
  }
  return true;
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
  chess::Position played = pos;
  return play_moves(played, command.substr(moves_at + 6)) ? played : fallback;
}

// The runner sends the whole game before every move; replaying it all would make the answers
// slow down as the game grows. A command that extends the previous one plays only what it adds.
struct PositionReader {
  std::string last;
  chess::Position pos = chess::start_position();

  void read(const std::string& command) {
    chess::Position next = pos;
    const bool extends = last.find(" moves") != std::string::npos && command.size() > last.size() &&
                         command.starts_with(last) && command[last.size()] == ' ';
    if (!extends || !play_moves(next, std::string_view(command).substr(last.size())))
      next = read_position(command, pos);
    pos = next;
    last = command;
  }
};

}  // namespace

int main() {
  PositionReader position;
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
      position.read(line);
    } else if (line.starts_with("go")) {
      const chess::Position& pos = position.pos;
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
