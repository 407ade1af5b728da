// Opening suites: the first byte picks the format and a plies cut; every entry is then opened.
#include <cstdint>
#include <string_view>

#include "book/book.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const auto format = (data[0] & 1) ? book::BookFormat::Pgn : book::BookFormat::Epd;
  std::optional<uint64_t> plies;
  if (data[0] & 2) plies = data[0] >> 2;
  auto book = book::parse_opening_book(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1), format, plies);
  if (!book) return 0;
  if (book->entry_count() == 0 || book->order.size() != book->entry_count()) __builtin_trap();
  for (uint32_t i = 0; i < book->entry_count() && i < 200; ++i) {
    auto opening = book::opening_at(*book, i);
    if (opening && plies && opening->moves.size() > *plies) __builtin_trap();
  }
  return 0;
}
