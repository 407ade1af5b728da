// Writes what the two engine builds must agree on, byte for byte: for each position the root moves
// in generation order with their perft counts, and a digest of every move list and key of the tree
// below. The test compares the output of korvane-avx2 with korvane-base's.
#include <cstdio>

#include "helpers.h"

namespace {

using namespace korvane;

// Order-sensitive digest of the move lists, keys and FENs' clocks along the whole tree.
void digest_tree(const EngineBoard& b, int depth, uint64_t& digest) {
  const auto mix = [&](uint64_t v) { digest = (digest ^ v) * 0x100000001B3u + (digest >> 29); };
  mix(b.key);
  mix(b.halfmove_clock | uint64_t{b.fullmove_number} << 16 | uint64_t{b.castling} << 32 |
      uint64_t{b.ep_square} << 40);
  const EngineMoveList list = generate_legal_moves(b);
  mix(list.count);
  for (EngineMove m : list) mix(m);
  if (depth == 0) return;
  for (EngineMove m : list) {
    EngineBoard child = b;
    child.make_move(m);
    digest_tree(child, depth - 1, digest);
  }
}

}  // namespace

int main() {
  for (const auto& c : test::PERFT_CASES) {
    const auto b = EngineBoard::from_fen(c.fen);
    if (!b) return 1;
    std::printf("%s\n", b->to_fen().c_str());
    uint64_t total = 0;
    for (EngineMove m : generate_legal_moves(*b)) {
      EngineBoard child = *b;
      child.make_move(m);
      const uint64_t n = perft_count(child, 3);
      total += n;
      std::printf("%s: %llu\n", move_to_uci(m).c_str(), static_cast<unsigned long long>(n));
    }
    uint64_t digest = 0;
    digest_tree(*b, 3, digest);
    std::printf("perft 4: %llu  tree digest %016llX\n\n", static_cast<unsigned long long>(total),
                static_cast<unsigned long long>(digest));
  }
  return 0;
}
