/*
 * Finds the per-user folders from the environment, the program's own file, and GNU build ids. Both
 * build id paths end in build_id_in_notes: running_build_id gives it the note segments mapped in
 * memory, and file_build_id gives it the ones it finds through an ELF64 file's program header
 * table.
 */
#include "sys/folders.h"

#include <elf.h>
#include <link.h>

#include <cstdint>
#include <cstdlib>
#include <system_error>

namespace sys {

namespace {

// An XDG variable holds only absolute paths; a relative one is ignored as the rules require.
std::optional<std::filesystem::path> xdg_folder(const char* variable, const char* below_home) {
  if (auto value = environment(variable); value && value->starts_with('/')) return std::filesystem::path(*value);
  if (auto home = environment("HOME")) return std::filesystem::path(*home) / below_home;
  return std::nullopt;
}

// Reads a little-endian value of `size` bytes (at most 8) starting at `at`, building it from the
// last byte down: bytes 34 12 give 0x1234. Callers must keep at + size within bytes.
uint64_t read_le(std::string_view bytes, size_t at, size_t size) {
  uint64_t value = 0;
  for (size_t i = size; i-- > 0;) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

// The descriptor of the "GNU" note of type NT_GNU_BUILD_ID among the notes, each padded to 4 bytes.
std::string build_id_in_notes(std::string_view notes) {
  auto padded = [](uint64_t size) { return (size + 3) & ~uint64_t{3}; };
  while (notes.size() >= 12) {
    const uint64_t name_size = read_le(notes, 0, 4), desc_size = read_le(notes, 4, 4), type = read_le(notes, 8, 4);
    const uint64_t name_room = padded(name_size), desc_room = padded(desc_size);
    // A note is a 12-byte header (name size, descriptor size, type), then the name and the
    // descriptor, each padded; a note that runs past the end stops the search. A name size of 4
    // with a descriptor of 20 puts the descriptor at 16 and the next note at 36.
    if (name_room > notes.size() - 12 || desc_room > notes.size() - 12 - name_room) break;
    const std::string_view name = notes.substr(12, static_cast<size_t>(name_size));
    if (type == NT_GNU_BUILD_ID && name == std::string_view("GNU\0", 4))
      return std::string(notes.substr(static_cast<size_t>(12 + name_room), static_cast<size_t>(desc_size)));
    notes.remove_prefix(static_cast<size_t>(12 + name_room + desc_room));
  }
  return {};
}

}  // namespace

std::optional<std::string_view> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string_view(value);
}

std::optional<std::filesystem::path> config_home() { return xdg_folder("XDG_CONFIG_HOME", ".config"); }
std::optional<std::filesystem::path> data_home() { return xdg_folder("XDG_DATA_HOME", ".local/share"); }
std::optional<std::filesystem::path> state_home() { return xdg_folder("XDG_STATE_HOME", ".local/state"); }

const std::filesystem::path& program_path() {
  // Read on the first call only, as a function-local static; a failed read leaves an empty path
  // for that call and every later one.
  static const std::filesystem::path path = [] {
    std::error_code error;
    std::filesystem::path own = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : own;
  }();
  return path;
}

std::string running_build_id() {
  std::string id;
  // The first object reported is the program itself, whoever loaded it.
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* found) {
        for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& header = info->dlpi_phdr[i];
          if (header.p_type != PT_NOTE) continue;
          const auto* notes = reinterpret_cast<const char*>(info->dlpi_addr + header.p_vaddr);
          *static_cast<std::string*>(found) = build_id_in_notes(std::string_view(notes, header.p_memsz));
          if (!static_cast<std::string*>(found)->empty()) break;
        }
        // Returning nonzero stops dl_iterate_phdr after this first object; its note segments are
        // searched until one holds an id.
        return 1;
      },
      &id);
  return id;
}

std::string file_build_id(std::string_view file) {
  // Bytes 4 and 5 must say 64-bit class and little-endian; e_phoff, e_phentsize and e_phnum then
  // sit at 0x20, 0x36 and 0x38.
  if (file.size() < 64 || !file.starts_with("\x7F" "ELF") || file[4] != 2 || file[5] != 1) return {};
  const uint64_t table = read_le(file, 0x20, 8), entry_size = read_le(file, 0x36, 2), count = read_le(file, 0x38, 2);
  // 0x28 bytes cover p_type, p_offset (0x08) and p_filesz (0x20), the only fields read.
  if (entry_size < 0x28) return {};
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t at = table + i * entry_size;
    // An entry past the end ends the search with no id, while a note segment lying outside the
    // bytes is only skipped.
    if (at > file.size() || file.size() - at < 0x28) return {};
    if (read_le(file, static_cast<size_t>(at), 4) != PT_NOTE) continue;
    const uint64_t offset = read_le(file, static_cast<size_t>(at + 0x08), 8);
    const uint64_t size = read_le(file, static_cast<size_t>(at + 0x20), 8);
    if (offset > file.size() || size > file.size() - offset) continue;
    std::string id = build_id_in_notes(file.substr(static_cast<size_t>(offset), static_cast<size_t>(size)));
    if (!id.empty()) return id;
  }
  return {};
}

}  // namespace sys
