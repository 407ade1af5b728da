/*
 * Checks the installer payload format from both sides. The helpers build installers byte by byte:
 * the stub, the content, the SHA-256 of stub plus content, the stub's length as 8 little-endian
 * bytes, then the 8-byte magic. find_payload reads only that 16-byte trailer to get the content's
 * offset. read_payload then checks the digest and parses the content, and every malformed content
 * must fail with the one DAMAGED_INSTALLER text. elf_image_size and is_cut_installer are checked
 * on hand-built ELF64 files.
 */
#include "setup/payload.h"

#include <gtest/gtest.h>

#include <string>

#include "sys/digest.h"

namespace {

using setup::DAMAGED_INSTALLER;

// Encodes the low `size` bytes of value, least significant first: le(0x0102, 2) gives "\x02\x01".
// Callers use sizes 2, 4 and 8.
std::string le(uint64_t value, size_t size) {
  std::string out;
  for (size_t i = 0; i < size; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
  return out;
}

// The stub, the content with its digest (or the given digest) and the trailer.
std::string installer(std::string_view stub, std::string_view content) {
  // The digest spans the stub as well as the content, which is why a flipped stub byte counts as
  // damage below.
  const auto digest = sys::sha256(std::string(stub) + std::string(content));
  return std::string(stub) + std::string(content) + std::string(reinterpret_cast<const char*>(digest.data()), 32) +
         le(stub.size(), 8) + "VMSETUP1";
}

// One entry in the layout read_payload parses: a 2-byte name length, the name, an 8-byte data
// length, then the data.
std::string entry(std::string_view name, std::string_view data) {
  return le(name.size(), 2) + std::string(name) + le(data.size(), 8) + std::string(data);
}

// An ELF64 header (64 bytes) with one section header at `sh_offset` whose section holds the
// bytes from `data_offset` for `data_size`.
std::string elf(uint64_t sh_offset, uint64_t data_offset, uint64_t data_size) {
  // e_ident: the magic, class 2 (64-bit), data 1 (little-endian), version 1, then nine padding
  // bytes up to 16.
  std::string header = std::string("\x7F" "ELF\x02\x01\x01", 7) + std::string(9, '\0');
  // e_type 2 (executable), e_machine 62 (x86-64), e_version 1, no entry point or program headers,
  // and the section header table at sh_offset.
  header += le(2, 2) + le(62, 2) + le(1, 4) + le(0, 8) + le(0, 8) + le(sh_offset, 8) + le(0, 4);
  header += le(64, 2) + le(56, 2) + le(0, 2) + le(64, 2) + le(1, 2) + le(0, 2);
  // sh_type 1 (PROGBITS); sh_offset and sh_size say where the section's bytes start and end.
  std::string section = le(0, 4) + le(1, 4) + le(0, 8) + le(0, 8) + le(data_offset, 8) + le(data_size, 8);
  // Pads the section header to its 64-byte e_shentsize, so elf() always returns 128 bytes.
  section += std::string(64 - section.size(), '\0');
  return header + section;
}

TEST(Payload, AProgramWhoseLengthIsNotItsImagesIsACutInstaller) {
  const std::string whole = elf(64, 128, 16) + std::string(16, 'd');
  // 144 is the section data's end, 128 + 16, which lies past the header table's end at 64 + 64 =
  // 128.
  EXPECT_EQ(setup::elf_image_size(whole), 144u);
  EXPECT_FALSE(setup::is_cut_installer(whole));
  EXPECT_TRUE(setup::is_cut_installer(whole + "payload without its trailer"));
  EXPECT_TRUE(setup::is_cut_installer(whole.substr(0, 140)));
  EXPECT_FALSE(setup::is_cut_installer(installer(whole, "content")));  // a whole installer
  // Absurd offsets and sizes neither crash nor pass for a whole program.
  EXPECT_TRUE(setup::is_cut_installer(elf(UINT64_MAX - 8, 0, 0)));
  // The section ends at UINT64_MAX - 8 + 64, which exceeds 64 bits; the file must still count as
  // cut.
  EXPECT_TRUE(setup::is_cut_installer(elf(64, UINT64_MAX - 8, 64) + std::string(16, 'd')));
  // A file that is no ELF64 program cannot be judged: it is taken for what its trailer says.
  EXPECT_EQ(setup::elf_image_size("#!/bin/sh\n"), std::nullopt);
  EXPECT_FALSE(setup::is_cut_installer("STUB and more"));
}

TEST(Payload, TrailerDecidesWhetherAPayloadIsPresent) {
  const std::string file = installer("STUB", std::string("\0\0\0\0\0", 5));
  struct Case {
    const char* what;
    std::string file;
    std::optional<uint64_t> offset;
  };
  // The offset may reach the trailer's start but not pass it. In the 18-byte files below the
  // trailer starts at 2, so offset 3 is refused and offset 2 is kept.
  const Case cases[] = {
      {"shorter than a trailer", "VMSETUP1", std::nullopt},
      {"empty", "", std::nullopt},
      {"other magic", file.substr(0, file.size() - 1) + "2", std::nullopt},
      {"offset beyond the payload", std::string("ab") + le(3, 8) + "VMSETUP1", std::nullopt},
      {"offset at the trailer", std::string("ab") + le(2, 8) + "VMSETUP1", 2},
      {"bare trailer, empty stub", le(0, 8) + "VMSETUP1", 0},
      {"an installer", file, 4},
  };
  for (const Case& c : cases) EXPECT_EQ(setup::find_payload(c.file), c.offset) << c.what;
}

TEST(Payload, ReadsWhatTheBuilderAppends) {
  // 70000 bytes is more than 2 bytes can count, so the 8-byte data length is used above 65535.
  const std::string big(70000, 'x');
  const std::vector<setup::PayloadEntry> entries = {
      {"velmora", "\x7F" "ELF program"}, {"engines/korvane-avx2", big}, {"empty", ""}, {"velmora", "again"}};
  const std::string file = setup::append_payload("stub bytes", "0.1.0", entries);
  const auto offset = setup::find_payload(file);
  // The payload starts right after the 10-byte stub.
  ASSERT_EQ(offset, 10u);
  EXPECT_EQ(file.substr(0, 10), "stub bytes");
  auto payload = setup::read_payload(file, *offset);
  ASSERT_TRUE(payload) << payload.error();
  EXPECT_EQ(payload->version, "0.1.0");
  ASSERT_EQ(payload->entries.size(), entries.size());  // a repeated name is kept, in order
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(payload->entries[i].name, entries[i].name);
    EXPECT_EQ(payload->entries[i].data, entries[i].data);
  }
  // The exact bytes of a small payload: version, count, then name and data lengths.
  const std::string small = setup::append_payload("", "1", {{"a", "xy"}});
  // 1 version-length byte + 1 version byte + 4 count bytes + 2 name-length bytes + 1 name byte + 8
  // data-length bytes + 2 data bytes = 19, the bytes before the digest.
  EXPECT_EQ(small.substr(0, 1 + 1 + 4 + 2 + 1 + 8 + 2),
            std::string("\x01" "1") + le(1, 4) + le(1, 2) + "a" + le(2, 8) + "xy");
}

TEST(Payload, EveryFlawIsTheOneDamagedText) {
  const std::string empty_content("\0\0\0\0\0", 5);
  // Content bytes: 0 is the version length, 1–5 the version, 6–9 the entry count, then the entry.
  const std::string one_file = std::string("\x05" "0.1.0") + le(1, 4) + entry("velmora", "abc");
  std::string flipped = installer("ST", one_file);
  // Offset 2 skips the stub; content byte 9 is the count's top byte, so the stored digest no
  // longer matches.
  flipped[2 + 9] ^= 1;
  std::string wrong_digest = installer("ST", one_file);
  // size - 17 is the last digest byte, just before the 16-byte trailer.
  wrong_digest[wrong_digest.size() - 17] ^= 0x80;
  std::string program_flipped = installer("ST", one_file);
  program_flipped[1] ^= 1;
  struct Case {
    const char* what;
    std::string file;
  };
  // Each file carries a trailer that find_payload accepts, so every case reaches read_payload.
  const Case cases[] = {
      {"no payload bytes", std::string("ST") + le(2, 8) + "VMSETUP1"},
      {"shorter than a digest", std::string("ST") + std::string(31, 'd') + le(2, 8) + "VMSETUP1"},
      {"only the digest of nothing", installer("ST", "")},
      {"a changed content byte", flipped},
      {"a changed digest byte", wrong_digest},
      {"a changed program byte", program_flipped},
      {"version longer than the content", installer("ST", "\x09" "0.1.0")},
      {"version not UTF-8", installer("ST", std::string("\x01\xFF") + le(0, 4))},
      {"count missing", installer("ST", std::string("\0\0", 2))},
      {"one more entry counted than given", installer("ST", std::string("\0", 1) + le(2, 4) + entry("a", "b"))},
      {"a byte after the last entry", installer("ST", one_file + "!")},
      {"a byte after an empty list", installer("ST", empty_content + "!")},
      {"name not UTF-8", installer("ST", std::string("\0", 1) + le(1, 4) + entry("a\xC3", "b"))},
      {"name starting with a dot", installer("ST", std::string("\0", 1) + le(1, 4) + entry(".hidden", "b"))},
      {"name starting update.", installer("ST", std::string("\0", 1) + le(1, 4) + entry("update.json", "b"))},
      {"name with ..", installer("ST", std::string("\0", 1) + le(1, 4) + entry("a/../b", "b"))},
      {"name length past the end", installer("ST", std::string("\0", 1) + le(1, 4) + le(60000, 2) + "ab")},
      {"huge data length", installer("ST", std::string("\0", 1) + le(1, 4) + le(1, 2) + "a" + le(~0ull, 8) + "b")},
      {"data length one past the end", installer("ST", std::string("\0", 1) + le(1, 4) + le(1, 2) + "a" + le(2, 8) + "b")},
  };
  for (const Case& c : cases) {
    const auto offset = setup::find_payload(c.file);
    ASSERT_TRUE(offset) << c.what;
    auto payload = setup::read_payload(c.file, *offset);
    ASSERT_FALSE(payload) << c.what;
    EXPECT_EQ(payload.error(), DAMAGED_INSTALLER) << c.what;
  }
  // Five bytes (no version, no files) with their digest are a valid, empty payload.
  const std::string empty = installer("", empty_content);
  auto payload = setup::read_payload(empty, *setup::find_payload(empty));
  ASSERT_TRUE(payload);
  EXPECT_EQ(payload->version, "");
  EXPECT_TRUE(payload->entries.empty());
}

}  // namespace
