#pragma once
// The folders one run makes, noted as each is made, so that a failed run takes back just those.
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace setup {

class MadeFolders {
 public:
  // Makes the folder and every missing folder on the way, one step at a time as the path reads
  // ("x/../y" makes x, then y), following links as the system does. The error names the folder:
  // "{folder}: {system text}".
  std::expected<void, std::string> make(const std::filesystem::path& folder);
  bool empty() const { return made_.empty(); }
  // Removes the folders made, the last made first, each only while it is empty and is still the
  // folder this run made; a folder that was there before is never touched. Best effort.
  void remove() const;

 private:
  struct Made {
    std::filesystem::path path;  // resolved, with no link, "." or ".." on the way
    dev_t device;
    ino_t inode;
  };
  std::vector<Made> made_;
};

}  // namespace setup
