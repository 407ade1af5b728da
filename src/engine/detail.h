#pragma once
// Private helpers the two protocol implementations share.
#include <string_view>

#include "chess/game.h"
#include "engine/engine.h"
#include "sys/text.h"

namespace engine::detail {

// The next line before the deadline; a passed deadline names the awaited word.
EngineResult<EngineLine> next_line(EngineProcess& process, Instant deadline, std::string_view awaited);

// Appends a move already known to be legal in the game's current position.
void append_legal_move(chess::Game& game, chess::Move move);


}  // namespace engine::detail
