// The network file, embedded at build time: the program carries its own weights and reads no file.
#include "nnue.h"

// KORVANE_NETWORK_FILE is the file's path, set by the build. The assembler refuses a file of the
// wrong size, so a truncated or foreign file cannot make a program.
asm(R"(
  .pushsection .rodata.korvane_network, "a"
  .balign 64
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
  return *reinterpret_cast<const NnueNetwork*>(korvane_network_start);
}

}  // namespace korvane
