// The network file, embedded at build time: the program carries its own weights and reads no file.
#include "nnue.h"

// KORVANE_NETWORK_FILE is the file's path, set by the build. The assembler refuses a file of the
// wrong size, so a truncated or foreign file cannot make a program. Page-aligned like the
// accumulators, so a weight row and an accumulator half share their low 12 address bits only lane
// for lane (see the update in nnue.cpp).
asm(R"(
  .pushsection .rodata.korvane_network, "a"
  .balign 4096
korvane_network_start:
  .incbin ")" KORVANE_NETWORK_FILE R"("
korvane_network_end:
  .if korvane_network_end - korvane_network_start - 1607744
  .error "the network file must hold exactly 1607744 bytes"
  .endif
  .popsection
)");

namespace korvane {

extern "C" const unsigned char korvane_network_start[];

const NnueNetwork& nnue_network() {
  static_assert(NNUE_FILE_SIZE == 1'607'744, "keep the assembler's size check in step");
  static_assert(NNUE_PAGE == 4096, "keep the assembler's alignment in step");
  return *reinterpret_cast<const NnueNetwork*>(korvane_network_start);
}

}  // namespace korvane
