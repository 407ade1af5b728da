#pragma once
// Standard Algebraic Notation and coordinate move text, always read against the legal moves.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "chess/position.h"

namespace chess {

enum class SanError : uint8_t { NotAMove, Illegal, Ambiguous };

std::string_view san_error_text(SanError e);

std::string san(const Position& pos, Move m);

std::expected<Move, SanError> parse_san(const Position& pos, std::string_view text);

// The legal move that coordinate text ("e2e4", "e7e8q") names, or none.
std::optional<Move> parse_uci_move(const Position& pos, std::string_view text);

}  // namespace chess
