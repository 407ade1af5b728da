#pragma once
// The machine's logical processors as the kernel lists them, and the ones this process may use.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sys {

struct ProcessorEntry {
  uint64_t number;
  uint8_t efficiency_class;  // higher is a more powerful core; 0 everywhere on uniform machines
};

// The online processors named under `sysfs_root` ("/sys" on a live system), in the kernel's
// order, with their cores' classes: the hybrid core lists (cpu_core above cpu_atom) where
// present, else the ranks of distinct cpu_capacity values, else 0. Empty when the online list
// is missing or unreadable.
std::vector<ProcessorEntry> read_processors(const std::string& sysfs_root);

// The processors the scheduler lets this process run on; none when it will not say.
std::optional<std::vector<uint64_t>> allowed_processors();

// The C library's count of online processors, at least 1.
uint64_t online_processor_count();

// The kernel's list form ("0-3,8\n"); none when it does not read.
std::optional<std::vector<uint64_t>> parse_kernel_cpu_list(std::string_view text);

}  // namespace sys

namespace sys {

// Whether the processor and the operating system run x86-64-v3 code (AVX2, BMI1, BMI2, FMA,
// LZCNT, MOVBE, F16C, with the AVX state saved by the kernel).
bool has_x86_64_v3();

}  // namespace sys
