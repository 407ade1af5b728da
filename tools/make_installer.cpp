// Makes an installing setup: the plain setup (the stub) with the suite's files appended as its
// payload. Every name is checked, duplicates are refused, and the result is read back through the
// installer's own payload reader before it is kept.
//
//   make_installer STUB OUT VERSION NAME=FILE...
#include <sys/stat.h>

#include <cstdio>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "setup/payload.h"
#include "sys/files.h"
#include "update/version.h"

namespace {

std::expected<void, std::string> make(int argc, char** argv) {
  if (argc < 4) return std::unexpected(std::string("usage: make_installer STUB OUT VERSION NAME=FILE..."));
  const std::string_view version = argv[3];
  if (version.size() > 255) return std::unexpected(std::string("the version is longer than 255 bytes"));
  auto stub = sys::read_file(argv[1]);
  if (!stub) return std::unexpected(stub.error());
  if (setup::find_payload(*stub)) return std::unexpected(fmt::format("{} already carries a payload", argv[1]));

  std::vector<setup::PayloadEntry> entries;
  std::set<std::string, std::less<>> names;
  for (int i = 4; i < argc; ++i) {
    const std::string_view word = argv[i];
    const size_t equals = word.find('=');
    if (equals == std::string_view::npos) return std::unexpected(fmt::format("'{}' is not NAME=FILE", word));
    const std::string name(word.substr(0, equals));
    if (!update::is_safe_file_name(name)) return std::unexpected(fmt::format("'{}' is not a safe file name", name));
    if (!names.insert(name).second) return std::unexpected(fmt::format("'{}' is named twice", name));
    auto data = sys::read_file(std::string(word.substr(equals + 1)));
    if (!data) return std::unexpected(data.error());
    entries.push_back({name, std::move(*data)});
  }

  const std::string installer = setup::append_payload(*stub, version, entries);
  const auto offset = setup::find_payload(installer);
  auto payload = offset ? setup::read_payload(installer, *offset) : std::unexpected(std::string("no trailer"));
  if (!payload) return std::unexpected(fmt::format("the written payload does not read back: {}", payload.error()));
  bool same = *offset == stub->size() && payload->version == version && payload->entries.size() == entries.size();
  for (size_t i = 0; same && i < entries.size(); ++i)
    same = payload->entries[i].name == entries[i].name && payload->entries[i].data == entries[i].data;
  if (!same) return std::unexpected(std::string("the written payload reads back different"));
  if (auto written = sys::write_file_atomically(argv[2], installer, 0755); !written) return written;
  // A rebuilt installer keeps the old file's mode through the write; it must stay runnable.
  if (::chmod(argv[2], 0755) != 0) return std::unexpected(fmt::format("chmod {} failed", argv[2]));
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (auto made = make(argc, argv); !made) {
    std::fprintf(stderr, "make_installer: %s\n", made.error().c_str());
    return 1;
  }
  return 0;
}
