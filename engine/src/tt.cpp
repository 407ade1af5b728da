#include "tt.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <sys/sysinfo.h>
#include <unistd.h>
#include <utility>

#include "os.h"

namespace korvane {

namespace {

uint64_t load_word(const uint64_t& w) { return std::atomic_ref<const uint64_t>(w).load(std::memory_order_relaxed); }
void store_word(uint64_t& w, uint64_t v) { std::atomic_ref<uint64_t>(w).store(v, std::memory_order_relaxed); }

}  // namespace

std::expected<TranspositionTable, std::string> TranspositionTable::create(uint64_t megabytes) {
  using Error = std::unexpected<std::string>;
  const uint64_t count = megabytes * TT_ENTRIES_PER_MB;
  const uint64_t bytes = count * 16;
  // With overcommit the system may promise more than it can back, and the search would die on first
  // touch: refuse a table larger than the machine's memory and swap together.
  struct sysinfo info {};
  if (::sysinfo(&info) == 0) {
    const unsigned __int128 total =
        (static_cast<unsigned __int128>(info.totalram) + info.totalswap) * info.mem_unit;
    if (bytes > total)
      return Error(std::to_string(megabytes) + " MB bellek ayrılamadı: " + system_error_text("mmap", ENOMEM));
  }
  // Anonymous pages arrive zero-filled and are backed only when first touched. The table starts on
  // a 2 MiB boundary so that it can live in huge pages: fewer TLB misses on random probes, and a
  // cleared table faults back in 2 MiB at a time.
  constexpr uint64_t HUGE_PAGE = 2 * 1024 * 1024;
  const uint64_t slack = bytes >= HUGE_PAGE ? HUGE_PAGE : 0;
  void* mapped = ::mmap(nullptr, bytes + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED)
    return Error(std::to_string(megabytes) + " MB bellek ayrılamadı: " + system_error_text("mmap", errno));
  auto* base = static_cast<char*>(mapped);
  char* p = base;
  if (slack) {
    p = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(base) + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1));
    if (p > base) ::munmap(base, static_cast<size_t>(p - base));
    if (char* tail = p + bytes; tail < base + bytes + slack) ::munmap(tail, static_cast<size_t>(base + bytes + slack - tail));
    ::madvise(p, bytes, MADV_HUGEPAGE);  // a refusal costs only speed
  }
  TranspositionTable t;
  t.words_ = reinterpret_cast<uint64_t*>(p);
  t.count_ = count;
  t.bytes_ = bytes;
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
    release();
    words_ = std::exchange(other.words_, nullptr);
    count_ = std::exchange(other.count_, 0);
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

TranspositionTable::~TranspositionTable() { release(); }

void TranspositionTable::release() {
  if (words_) ::munmap(words_, bytes_);
  words_ = nullptr;
  count_ = bytes_ = 0;
}

std::expected<void, std::string> TranspositionTable::resize(uint64_t megabytes) {
  auto fresh = create(megabytes);
  if (!fresh) return std::unexpected(fresh.error());
  *this = std::move(*fresh);
  return {};
}

void TranspositionTable::clear() {
  if (!words_) return;
  // Only pages the system already backs are written; the others still read as zero (never touched,
  // or dropped), so a table far larger than what a search used costs no new memory to clear.
  static const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  constexpr size_t PAGES_PER_STEP = 4096;
  unsigned char resident[PAGES_PER_STEP];
  auto* bytes = reinterpret_cast<unsigned char*>(words_);
  for (size_t offset = 0; offset < bytes_;) {
    const size_t length = std::min<size_t>(bytes_ - offset, PAGES_PER_STEP * page);
    const size_t pages = (length + page - 1) / page;
    if (::mincore(bytes + offset, length, resident) != 0) {
      if (::madvise(bytes + offset, length, MADV_DONTNEED) != 0) std::memset(bytes + offset, 0, length);
    } else {
      for (size_t i = 0; i < pages;) {
        if (!(resident[i] & 1)) {
          ++i;
          continue;
        }
        size_t end = i;
        while (end < pages && (resident[end] & 1)) ++end;
        const size_t from = offset + i * page, to = std::min(offset + end * page, static_cast<size_t>(bytes_));
        std::memset(bytes + from, 0, to - from);
        i = end;
      }
    }
    offset += length;
  }
}

std::optional<TtHit> TranspositionTable::probe(uint64_t key) const {
  const uint64_t* e = words_ + 2 * index(key);
  const uint64_t data = load_word(e[1]);
  const uint64_t check = load_word(e[0]);
  const auto bound = static_cast<TtBound>((data >> 40) & 3);
  if ((check ^ data) != key || bound == NoBound) return std::nullopt;
  return TtHit{static_cast<EngineMove>(data & 0xFFFF), static_cast<int16_t>((data >> 16) & 0xFFFF),
               static_cast<int32_t>((data >> 32) & 0xFF), bound};
}

void TranspositionTable::store(uint64_t key, EngineMove move, int32_t score, int32_t depth, TtBound bound) {
  const uint64_t d = depth < 0 ? 0 : depth > 255 ? 255 : static_cast<uint64_t>(depth);
  const uint64_t data = uint64_t{move} | (uint64_t{static_cast<uint16_t>(score)} << 16) | (d << 32) |
                        (uint64_t{bound & 3u} << 40);
  uint64_t* e = words_ + 2 * index(key);
  store_word(e[1], data);
  store_word(e[0], data ^ key);
}

uint64_t TranspositionTable::used_permille() const {
  uint64_t used = 0;
  const uint64_t n = count_ < 1000 ? count_ : 1000;
  for (uint64_t i = 0; i < n; ++i) used += ((load_word(words_[2 * i + 1]) >> 40) & 3) != 0;
  return n ? used * 1000 / n : 0;
}

}  // namespace korvane
