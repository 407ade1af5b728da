#pragma once
// Menu and desktop shortcuts as freedesktop desktop entries.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sys {

// A desktop action: what a right click on the entry offers beside starting it.
struct DesktopAction {
  std::string id;  // letters, digits and '-'
  std::string name;
  std::vector<std::pair<std::string, std::string>> translated_names;  // (locale, name): Name[locale]
  std::filesystem::path program;
  std::vector<std::string> arguments;  // plain words: letters, digits and "-_=./"
};

struct DesktopEntry {
  std::string name;
  std::filesystem::path program;  // started without arguments
  std::filesystem::path working_folder;
  std::filesystem::path icon;
  std::vector<DesktopAction> actions;
};

// A string value escaped as desktop entries require (backslash, and the control characters
// \n, \t, \r written as escapes).
std::string desktop_string(std::string_view text);

// The program as one Exec argument: always in double quotes, with '"', '`', '$' and '\' escaped
// inside them and '%' doubled, then escaped once more as a string value.
std::string desktop_exec(std::string_view program);

// The entry's text; an error when a path holds a control character or is not UTF-8, which no
// entry can carry.
std::expected<std::string, std::string> desktop_entry_text(const DesktopEntry& entry);

// The program that an entry's text starts, read back from the Exec line of its main group as
// desktop_exec writes it; none when that line is missing or has another form.
std::optional<std::filesystem::path> desktop_entry_program(std::string_view text);

// Writes the entry, mode 0755 (desktops start only executable entries), through a renamed
// temporary file.
std::expected<void, std::string> write_desktop_entry(const std::filesystem::path& file, const DesktopEntry& entry);

}  // namespace sys
