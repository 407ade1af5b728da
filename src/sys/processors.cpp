/*
 * Reads the online processor list and each processor's core class from a sysfs tree, asks the
 * scheduler which processors this process may use, and checks CPUID for x86-64-v3 support.
 * read_processors parses every list through parse_kernel_cpu_list and takes classes from the
 * hybrid cpu_core and cpu_atom lists when both read, otherwise from ranked cpu_capacity values,
 * otherwise 0. A failed read gives an empty or absent result, not an error.
 */
#include "sys/processors.h"

#include <cpuid.h>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "sys/number.h"
#include "sys/text.h"

namespace sys {

namespace {

// Returns the whole file as bytes, or none when it cannot be opened or the read goes bad; an empty
// file gives an empty string.
std::optional<std::string> read_small_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

std::optional<std::vector<uint64_t>> read_cpu_list_file(const std::string& path) {
  auto text = read_small_file(path);
  if (!text) return std::nullopt;
  return parse_kernel_cpu_list(*text);
}

}  // namespace

// Items are split at commas, each a single number or an inclusive range, and appended in file
// order without sorting or dropping duplicates: "0-3,8" with a trailing newline gives 0, 1, 2, 3,
// 8, and text that trims to nothing gives an empty list.
std::optional<std::vector<uint64_t>> parse_kernel_cpu_list(std::string_view text) {
  text = trim(text);
  std::vector<uint64_t> cpus;
  while (!text.empty()) {
    const size_t comma = text.find(',');
    std::string_view item = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    const size_t dash = item.find('-');
    auto first = parse_u64(item.substr(0, dash));
    auto last = dash == std::string_view::npos ? first : parse_u64(item.substr(dash + 1));
    // A bound keeps a corrupt file from making a list of billions.
    if (!first || !last || *last < *first || *last - *first > 65535) return std::nullopt;
    for (uint64_t cpu = *first; cpu <= *last; ++cpu) cpus.push_back(cpu);
  }
  return cpus;
}

std::vector<ProcessorEntry> read_processors(const std::string& sysfs_root) {
  const std::string cpu_dir = sysfs_root + "/devices/system/cpu";
  auto online = read_cpu_list_file(cpu_dir + "/online");
  if (!online) return {};

  std::map<uint64_t, uint8_t> classes;
  auto big = read_cpu_list_file(sysfs_root + "/devices/cpu_core/cpus");
  auto little = read_cpu_list_file(sysfs_root + "/devices/cpu_atom/cpus");
  // Both lists must read; little cores are entered first, so a processor named in both ends as
  // class 1.
  if (big && little) {
    for (uint64_t cpu : *little) classes[cpu] = 0;
    for (uint64_t cpu : *big) classes[cpu] = 1;
  } else {
    std::map<uint64_t, uint64_t> capacity;
    for (uint64_t cpu : *online) {
      auto text = read_small_file(cpu_dir + "/cpu" + std::to_string(cpu) + "/cpu_capacity");
      auto value = text ? parse_u64(trim(*text)) : std::nullopt;
      if (value) capacity[cpu] = *value;
    }
    // Classes only mean something when every processor reports its capacity.
    if (capacity.size() == online->size()) {
      std::set<uint64_t> distinct;
      for (const auto& [cpu, value] : capacity) distinct.insert(value);
      // A class is the rank of the value among the distinct capacities, capped at 255: capacities
      // 1024, 512, 1024 give classes 1, 0, 1.
      for (const auto& [cpu, value] : capacity)
        classes[cpu] = static_cast<uint8_t>(std::min<size_t>(255, std::distance(distinct.begin(), distinct.find(value))));
    }
  }

  std::vector<ProcessorEntry> entries;
  entries.reserve(online->size());
  // Entries keep the online list's order; a processor with no class gets 0.
  for (uint64_t cpu : *online) {
    auto found = classes.find(cpu);
    entries.push_back({cpu, found == classes.end() ? uint8_t{0} : found->second});
  }
  return entries;
}

std::optional<std::vector<uint64_t>> allowed_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Pid 0 asks about the calling thread; the set is scanned upwards, so the list comes out sorted.
  if (sched_getaffinity(0, sizeof set, &set) != 0) return std::nullopt;
  std::vector<uint64_t> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &set)) cpus.push_back(static_cast<uint64_t>(cpu));
  return cpus;
}

uint64_t online_processor_count() {
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf gives -1 on failure, which becomes 1 like any count below 1.
  return n < 1 ? 1 : static_cast<uint64_t>(n);
}

}  // namespace sys

namespace sys {

bool has_x86_64_v3() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  const bool fma = c & (1u << 12), movbe = c & (1u << 22), osxsave = c & (1u << 27), avx = c & (1u << 28),
             f16c = c & (1u << 29);
  if (!(fma && movbe && osxsave && avx && f16c)) return false;
  // The kernel must save the SSE and AVX register state across switches.
  unsigned xcr0_low = 0, xcr0_high = 0;
  // xgetbv is reached only after OSXSAVE was seen, since the instruction is unavailable without
  // it.
  __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
  if ((xcr0_low & 6u) != 6u) return false;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  const bool bmi1 = b & (1u << 3), avx2 = b & (1u << 5), bmi2 = b & (1u << 8);
  if (!(bmi1 && avx2 && bmi2)) return false;
  if (!__get_cpuid(0x80000001, &a, &b, &c, &d)) return false;
  return c & (1u << 5);  // LZCNT
}

}  // namespace sys
