#pragma once
// The payload an installing `setup` carries behind its own program: the suite's version and files,
// the SHA-256 digest of the program and those (the program becomes the uninstaller, so it is
// checked as well), and a 16-byte trailer (the stub's length, then the magic). A file without
// a valid trailer is the plain uninstaller.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace setup {

inline constexpr std::string_view PAYLOAD_MAGIC = "VMSETUP1";
inline constexpr size_t TRAILER_SIZE = 16;
inline constexpr size_t DIGEST_SIZE = 32;

// Every flaw of a payload gives this one text: the user can only fetch the file again.
inline constexpr std::string_view DAMAGED_INSTALLER = "setup: the installer file is damaged; download it again";

struct PayloadEntry {
  std::string name;  // relative, '/' between components, passes update::is_safe_file_name
  std::string data;
};

struct Payload {
  std::string version;
  std::vector<PayloadEntry> entries;  // in install order
};

// Where the payload begins (the stub's length), or none when the file carries no trailer.
std::optional<uint64_t> find_payload(std::string_view file);

// The length an ELF64 program's own image takes: its headers, segments and sections. None for a
// file that is no such program.
std::optional<uint64_t> elf_image_size(std::string_view file);

// A program file that is neither a bare uninstaller nor a whole installer: no trailer ends it, yet
// its length is not its program's own, as when a download of an installer was cut short.
bool is_cut_installer(std::string_view file);

// Checks the digest (of the whole file up to it) and decodes the payload that begins at `offset`.
std::expected<Payload, std::string> read_payload(std::string_view file, uint64_t offset);

// The stub followed by the payload of these entries and the trailer: what the build appends.
// Names are not checked here; the build tool checks them.
std::string append_payload(std::string_view stub, std::string_view version, const std::vector<PayloadEntry>& entries);

}  // namespace setup
