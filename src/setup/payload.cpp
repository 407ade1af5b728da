/*
 * Reads and writes the payload appended to an executable stub. After the stub come a version, a
 * count of named files with their data, a SHA-256 digest of everything before it, and a trailer of
 * the stub's size and a magic marker. read_payload checks the digest and parses with a
 * bounds-checked cursor; append_payload writes the same layout.
 */
#include "setup/payload.h"

#include "sys/digest.h"
#include "sys/text.h"
#include "update/version.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace setup {

namespace {

// Little-endian: byte 0 is lowest, so the bytes 34 12 give 0x1234. The caller supplies at least
// `size` bytes.
uint64_t read_le(std::string_view bytes, size_t size) {
  uint64_t value = 0;
  for (size_t i = size; i-- > 0;) value = value << 8 | static_cast<uint8_t>(bytes[i]);
  return value;
}

void put_le(std::string& out, uint64_t value, size_t size) {
  for (size_t i = 0; i < size; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
}

// Fixed-size reads from the content; asking for more than remains fails.
class Cursor {
 public:
  explicit Cursor(std::string_view rest) : rest_(rest) {}
  // Compares the 64-bit size before narrowing, so a declared size beyond what remains fails
  // instead of being cut short.
  std::optional<std::string_view> take(uint64_t size) {
    if (size > rest_.size()) return std::nullopt;
    std::string_view part = rest_.substr(0, static_cast<size_t>(size));
    rest_.remove_prefix(static_cast<size_t>(size));
    return part;
  }
  std::optional<uint64_t> number(size_t size) {
    auto part = take(size);
    if (!part) return std::nullopt;
    return read_le(*part, size);
  }
  bool at_end() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

std::unexpected<std::string> damaged() { return std::unexpected(std::string(DAMAGED_INSTALLER)); }

}  // namespace

std::optional<uint64_t> find_payload(std::string_view file) {
  if (file.size() < TRAILER_SIZE) return std::nullopt;
  // The trailer's last 8 bytes must be the magic and its first 8 the payload's offset. That offset
  // must leave room for the trailer.
  if (file.substr(file.size() - 8) != PAYLOAD_MAGIC) return std::nullopt;
  const uint64_t offset = read_le(file.substr(file.size() - TRAILER_SIZE, 8), 8);
  if (offset > file.size() - TRAILER_SIZE) return std::nullopt;
  return offset;
}

std::optional<uint64_t> elf_image_size(std::string_view file) {
  // ELF64, little-endian: the only kind this suite is built as.
  if (file.size() < 64 || !file.starts_with("\x7F" "ELF") || file[4] != 2 || file[5] != 1) return std::nullopt;
  auto field = [&](uint64_t at, size_t size) -> uint64_t {
    // A field past the end of the file reads as 0.
    return at <= file.size() && size <= file.size() - at ? read_le(file.substr(static_cast<size_t>(at), size), size)
                                                          : 0;
  };
  // Saturating, so that absurd header values make a size no file has, not a small one.
  auto end_of = [](uint64_t offset, uint64_t size) { return offset + size < offset ? UINT64_MAX : offset + size; };
  const uint64_t ph_offset = field(0x20, 8), sh_offset = field(0x28, 8);
  const uint64_t ph_size = field(0x36, 2), ph_count = field(0x38, 2);
  const uint64_t sh_size = field(0x3A, 2), sh_count = field(0x3C, 2);
  // Starts at the header's own size, then takes the furthest end of the program and section header
  // tables, each segment's file bytes and each section's bytes.
  uint64_t end = field(0x34, 2);
  if (ph_count > 0) end = std::max(end, end_of(ph_offset, ph_size * ph_count));
  if (sh_count > 0) end = std::max(end, end_of(sh_offset, sh_size * sh_count));
  // Entries shorter than 0x28 would not hold the fields read, so such a table is skipped.
  for (uint64_t i = 0; i < ph_count && ph_size >= 0x28; ++i) {
    const uint64_t at = ph_offset + i * ph_size;
    end = std::max(end, end_of(field(at + 0x08, 8), field(at + 0x20, 8)));
  }
  constexpr uint64_t NO_BITS = 8;  // a section that takes no room in the file
  for (uint64_t i = 0; i < sh_count && sh_size >= 0x28; ++i) {
    const uint64_t at = sh_offset + i * sh_size;
    if (field(at + 0x04, 4) != NO_BITS) end = std::max(end, end_of(field(at + 0x18, 8), field(at + 0x20, 8)));
  }
  return end;
}

bool is_cut_installer(std::string_view file) {
  if (find_payload(file)) return false;
  const auto image = elf_image_size(file);
  // True only when there is no trailer and the file is ELF with an extent that differs from its
  // length, longer or shorter. A file that isn't ELF gives false.
  return image && *image != file.size();
}

std::expected<Payload, std::string> read_payload(std::string_view file, uint64_t offset) {
  if (file.size() < TRAILER_SIZE || offset > file.size() - TRAILER_SIZE) return damaged();
  const std::string_view payload = file.substr(static_cast<size_t>(offset), file.size() - TRAILER_SIZE - offset);
  // A payload without content is damaged, even when it holds the digest of nothing.
  if (payload.size() <= DIGEST_SIZE) return damaged();
  const std::string_view content = payload.substr(0, payload.size() - DIGEST_SIZE);
  // Over the program too: it is installed as the uninstaller, so a damaged byte there counts.
  const sys::Sha256Digest digest = sys::sha256(file.substr(0, static_cast<size_t>(offset) + content.size()));
  if (std::memcmp(digest.data(), payload.data() + content.size(), DIGEST_SIZE) != 0) return damaged();

  Cursor cursor(content);
  const auto version_size = cursor.number(1);
  const auto version = cursor.take(*version_size);
  if (!version || !sys::is_valid_utf8(*version)) return damaged();
  Payload result{std::string(*version), {}};
  const auto count = cursor.number(4);
  if (!count) return damaged();
  for (uint64_t i = 0; i < *count; ++i) {
    const auto name_size = cursor.number(2);
    if (!name_size) return damaged();
    const auto name = cursor.take(*name_size);
    if (!name || !sys::is_valid_utf8(*name)) return damaged();
    const auto data_size = cursor.number(8);
    if (!data_size) return damaged();
    const auto data = cursor.take(*data_size);
    // Names must be valid UTF-8 and pass is_safe_file_name. Any failed read, or any byte left over
    // after the last entry, makes the whole payload damaged.
    if (!data || !update::is_safe_file_name(*name)) return damaged();
    result.entries.push_back({std::string(*name), std::string(*data)});
  }
  if (!cursor.at_end()) return damaged();
  return result;
}

std::string append_payload(std::string_view stub, std::string_view version, const std::vector<PayloadEntry>& entries) {
  // The exact output size, so one reservation covers the whole string.
  size_t size = stub.size() + 1 + version.size() + 4 + DIGEST_SIZE + TRAILER_SIZE;
  for (const PayloadEntry& entry : entries) size += 2 + entry.name.size() + 8 + entry.data.size();
  std::string out;
  out.reserve(size);
  out += stub;
  put_le(out, version.size(), 1);
  out += version;
  put_le(out, entries.size(), 4);
  for (const PayloadEntry& entry : entries) {
    put_le(out, entry.name.size(), 2);
    out += entry.name;
    put_le(out, entry.data.size(), 8);
    out += entry.data;
  }
  const sys::Sha256Digest digest = sys::sha256(out);
  out.append(reinterpret_cast<const char*>(digest.data()), digest.size());
  // The stub's size is where the content starts, and it is the offset find_payload later returns.
  put_le(out, stub.size(), 8);
  out += PAYLOAD_MAGIC;
  return out;
}

}  // namespace setup
