/*
 * Allocates, clears and reads or writes the transposition table. create maps the entries with
 * mmap, aligned to 2 MiB when large enough, and maps a separate bitmap, written_, with one bit for
 * each 64-byte block of four entries. store sets a block's bit, and clear zeroes only the blocks
 * whose bits are set. Each entry is a data word plus a check word equal to data XOR key; probe
 * accepts an entry only when the two XOR back to the key. Moves and resize replace the storage
 * through release, which unmaps both mappings.
 */
#include "tt.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <sys/sysinfo.h>
#include <utility>

#include "os.h"

namespace korvane {

namespace {

// Relaxed atomic_ref makes each word load or store whole, with no ordering; a pair torn by two
// threads fails the key check.
uint64_t load_word(const uint64_t& w) { return std::atomic_ref<const uint64_t>(w).load(std::memory_order_relaxed); }
void store_word(uint64_t& w, uint64_t v) { std::atomic_ref<uint64_t>(w).store(v, std::memory_order_relaxed); }

}  // namespace

std::expected<TranspositionTable, std::string> TranspositionTable::create(uint64_t megabytes) {
  using Error = std::unexpected<std::string>;
  // For example, 16 MB gives 1,048,576 entries and 16 MiB of memory.
  const uint64_t count = megabytes * TT_ENTRIES_PER_MB;
  const uint64_t bytes = count * 16;
  // With overcommit the system may promise more than it can back, and the search would die on first
  // touch: refuse a table larger than the machine's memory and swap together.
  struct sysinfo info {};
  // When sysinfo fails, the size check is skipped.
  if (::sysinfo(&info) == 0) {
    // The sum is computed in 128 bits, so multiplying by mem_unit cannot overflow.
    const unsigned __int128 total =
        (static_cast<unsigned __int128>(info.totalram) + info.totalswap) * info.mem_unit;
    if (bytes > total)
      return Error(std::to_string(megabytes) + " MB bellek ayrılamadı: bellek ve takas alanı toplam " +
                   std::to_string(static_cast<uint64_t>(total >> 20)) + " MB");
  }
  // Anonymous pages arrive zero-filled and are backed only when first touched. The table starts on
  // a 2 MiB boundary so that it can live in huge pages: fewer TLB misses on random probes, and a
  // cleared table faults back in 2 MiB at a time.
  constexpr uint64_t HUGE_PAGE = 2 * 1024 * 1024;
  // A table under 2 MiB (1 MB) is neither padded nor aligned.
  const uint64_t slack = bytes >= HUGE_PAGE ? HUGE_PAGE : 0;
  void* mapped = ::mmap(nullptr, bytes + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED)
    return Error(std::to_string(megabytes) + " MB bellek ayrılamadı: " + system_error_text("mmap", errno));
  auto* base = static_cast<char*>(mapped);
  char* p = base;
  if (slack) {
    // Rounds up to the next 2 MiB boundary: a mapping at 0x7f0000100000 gives 0x7f0000200000, the
    // first 1 MiB is unmapped, and the spare 1 MiB at the end is unmapped on the next line.
    p = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(base) + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1));
    if (p > base) ::munmap(base, static_cast<size_t>(p - base));
    if (char* tail = p + bytes; tail < base + bytes + slack) ::munmap(tail, static_cast<size_t>(base + bytes + slack - tail));
    ::madvise(p, bytes, MADV_HUGEPAGE);  // a refusal costs only speed
  }
  // One bit per four entries, rounded up to whole 64-bit words: 65,536 entries give 16,384 blocks,
  // 256 words and 2,048 bytes.
  const uint64_t written_bytes = (count / 4 + 63) / 64 * 8;
  void* written = ::mmap(nullptr, written_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (written == MAP_FAILED) {
    const int e = errno;
    ::munmap(p, bytes);
    return Error(std::to_string(megabytes) + " MB bellek ayrılamadı: " + system_error_text("mmap", e));
  }
  TranspositionTable t;
  t.words_ = reinterpret_cast<uint64_t*>(p);
  t.count_ = count;
  t.bytes_ = bytes;
  t.written_ = static_cast<uint64_t*>(written);
  t.written_bytes_ = written_bytes;
  return t;
}

TranspositionTable::TranspositionTable(uint64_t megabytes) {
  auto t = create(megabytes);
  if (!t) fatal("aktarım tablosu için bellek ayrılamadı: " + t.error());
  *this = std::move(*t);
}

TranspositionTable::TranspositionTable(TranspositionTable&& other) noexcept { *this = std::move(other); }

TranspositionTable& TranspositionTable::operator=(TranspositionTable&& other) noexcept {
  if (this != &other) {
    // The current mappings are freed before the other table's are taken over.
    release();
    words_ = std::exchange(other.words_, nullptr);
    count_ = std::exchange(other.count_, 0);
    bytes_ = std::exchange(other.bytes_, 0);
    written_ = std::exchange(other.written_, nullptr);
    written_bytes_ = std::exchange(other.written_bytes_, 0);
  }
  return *this;
}

TranspositionTable::~TranspositionTable() { release(); }

void TranspositionTable::release() {
  if (words_) ::munmap(words_, bytes_);
  if (written_) ::munmap(written_, written_bytes_);
  words_ = written_ = nullptr;
  count_ = bytes_ = written_bytes_ = 0;
}

std::expected<void, std::string> TranspositionTable::resize(uint64_t megabytes) {
  // The new table is fully created first; on failure *this is left as it was.
  auto fresh = create(megabytes);
  if (!fresh) return std::unexpected(fresh.error());
  *this = std::move(*fresh);
  return {};
}

void TranspositionTable::clear() {
  const uint64_t n = written_bytes_ / 8;
  for (uint64_t i = 0; i < n; ++i) {
    // Bit b of word i marks block i * 64 + b, which starts 8 words per block into words_: word 1,
    // bit 3 is block 67, at words_ + 536.
    for (uint64_t blocks = written_[i]; blocks; blocks &= blocks - 1)
      std::memset(words_ + (i * 64 + static_cast<uint64_t>(std::countr_zero(blocks))) * 8, 0, 64);
    written_[i] = 0;
  }
}

std::optional<TtHit> TranspositionTable::probe(uint64_t key) const {
  // Two words per entry: check first, then data.
  const uint64_t* e = words_ + 2 * index(key);
  const uint64_t data = load_word(e[1]);
  const uint64_t check = load_word(e[0]);
  const auto bound = static_cast<TtBound>((data >> 40) & 3);
  // An empty slot is all zero, so its bound is NoBound and it is never a hit.
  if ((check ^ data) != key || bound == NoBound) return std::nullopt;
  // Bits 0–15 hold the move, 16–31 the score as int16, 32–39 the depth and 40–41 the bound.
  return TtHit{static_cast<EngineMove>(data & 0xFFFF), static_cast<int16_t>((data >> 16) & 0xFFFF),
               static_cast<int32_t>((data >> 32) & 0xFF), bound};
}

void TranspositionTable::store(uint64_t key, EngineMove move, int32_t score, int32_t depth, TtBound bound) {
  // The depth is clamped to fit its 8 bits.
  const uint64_t d = depth < 0 ? 0 : depth > 255 ? 255 : static_cast<uint64_t>(depth);
  // The score keeps its low 16 bits in two's complement, and probe's int16 cast restores the sign:
  // −50 is stored as 0xFFCE.
  const uint64_t data = uint64_t{move} | (uint64_t{static_cast<uint16_t>(score)} << 16) | (d << 32) |
                        (uint64_t{bound & 3u} << 40);
  const uint64_t i = index(key);
  uint64_t* e = words_ + 2 * i;
  store_word(e[1], data);
  store_word(e[0], data ^ key);
  // Helpers store at once; the bit is usually set already, so the shared word is mostly only read.
  const uint64_t bit = uint64_t{1} << ((i >> 2) & 63);
  std::atomic_ref<uint64_t> mark(written_[i >> 8]);
  // The bit is read first, so a block already marked costs no read-modify-write on the shared
  // word.
  if (!(mark.load(std::memory_order_relaxed) & bit)) mark.fetch_or(bit, std::memory_order_relaxed);
}

uint64_t TranspositionTable::used_permille() const {
  uint64_t used = 0;
  // Only the first 1000 slots are sampled, or all of them in a smaller table.
  const uint64_t n = count_ < 1000 ? count_ : 1000;
  for (uint64_t i = 0; i < n; ++i) used += ((load_word(words_[2 * i + 1]) >> 40) & 3) != 0;
  // n is zero only for a table without storage; 250 slots in use out of 1000 give 250.
  return n ? used * 1000 / n : 0;
}

}  // namespace korvane
