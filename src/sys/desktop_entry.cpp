/*
 * Writes freedesktop desktop entries and reads their program back. desktop_entry_text checks every
 * path with fits_an_entry, then formats the main group and one group per action. Values are
 * escaped with desktop_string and Exec programs with desktop_exec. desktop_entry_program undoes
 * that encoding through exec_program. write_desktop_entry writes the text atomically and then sets
 * the file's mode.
 */
#include "sys/desktop_entry.h"

#include "sys/files.h"
#include "sys/paths.h"
#include "sys/process.h"
#include "sys/text.h"

#include <sys/stat.h>

#include <cerrno>

#include <fmt/format.h>

namespace sys {

namespace {

// Checks the path's raw bytes: anything that is not UTF-8, any byte below 0x20, and 0x7F are all
// rejected.
bool fits_an_entry(std::string_view text) {
  if (!is_valid_utf8(text)) return false;
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  return true;
}

}  // namespace

std::string desktop_string(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

// For example, /opt/a$b becomes "/opt/a\$b" inside quotes, and the string escape then doubles that
// backslash; 50% becomes 50%%.
std::string desktop_exec(std::string_view program) {
  std::string quoted = "\"";
  for (char c : program) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  return desktop_string(quoted);
}

std::expected<std::string, std::string> desktop_entry_text(const DesktopEntry& entry) {
  std::vector<const std::filesystem::path*> paths = {&entry.program, &entry.working_folder, &entry.icon};
  for (const DesktopAction& action : entry.actions) paths.push_back(&action.program);
  for (const auto* path : paths)
    if (!fits_an_entry(path->native()))
      return std::unexpected(fmt::format("{}: a desktop entry cannot hold this path", path_text(*path)));
  std::string text = fmt::format(
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Version=1.0\n"
      "Name={}\n"
      "Exec={}\n"
      "Path={}\n"
      "Icon={}\n"
      "Terminal=false\n"
      "Categories=Game;BoardGame;\n",
      desktop_string(entry.name), desktop_exec(entry.program.native()),
      desktop_string(entry.working_folder.native()), desktop_string(entry.icon.native()));
  // Without actions the entry has no Actions key and no action groups.
  if (entry.actions.empty()) return text;
  text += "Actions=";
  for (const DesktopAction& action : entry.actions) text += action.id + ';';
  text += '\n';
  for (const DesktopAction& action : entry.actions) {
    text += fmt::format("\n[Desktop Action {}]\nName={}\n", action.id, desktop_string(action.name));
    for (const auto& [locale, name] : action.translated_names)
      text += fmt::format("Name[{}]={}\n", locale, desktop_string(name));
    text += "Exec=" + desktop_exec(action.program.native());
    // Arguments are appended without quoting or escaping, so each must be a plain word as
    // DesktopAction requires.
    for (const std::string& argument : action.arguments) text += ' ' + argument;
    text += '\n';
  }
  return text;
}

namespace {

// The Exec value back to the program: the string escapes first, then the quoting.
std::optional<std::string> exec_program(std::string_view value) {
  std::string unescaped;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\') {
      unescaped += value[i];
      continue;
    }
    // Only desktop_string's escapes and \s are accepted; a lone trailing backslash or any other
    // escape rejects the value.
    if (++i == value.size()) return std::nullopt;
    switch (value[i]) {
      case '\\': unescaped += '\\'; break;
      case 'n': unescaped += '\n'; break;
      case 't': unescaped += '\t'; break;
      case 'r': unescaped += '\r'; break;
      case 's': unescaped += ' '; break;
      default: return std::nullopt;
    }
  }
  // The whole value must be one quoted argument, so an Exec line with arguments after the program
  // yields none.
  if (unescaped.size() < 2 || !unescaped.starts_with('"') || !unescaped.ends_with('"')) return std::nullopt;
  std::string program;
  for (size_t i = 1; i + 1 < unescaped.size(); ++i) {
    char c = unescaped[i];
    if (c == '\\') {
      // A backslash right before the closing quote, an unescaped quote, or an undoubled % cannot
      // come from desktop_exec.
      if (i + 2 == unescaped.size()) return std::nullopt;
      c = unescaped[++i];
    } else if (c == '"') {
      return std::nullopt;
    } else if (c == '%') {
      if (i + 2 == unescaped.size() || unescaped[i + 1] != '%') return std::nullopt;
      ++i;
    }
    program += c;
  }
  return program;
}

}  // namespace

std::optional<std::filesystem::path> desktop_entry_program(std::string_view text) {
  bool main_group = false;
  // Only the first Exec line inside [Desktop Entry] is read, and it decides the result whether or
  // not it is readable.
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.starts_with('[')) {
      // A header after the main group ends the search, because the main group had no Exec line.
      if (main_group) return std::nullopt;
      main_group = line == "[Desktop Entry]";
    } else if (main_group && line.starts_with("Exec=")) {
      auto program = exec_program(line.substr(5));
      if (!program) return std::nullopt;
      return std::filesystem::path(*program);
    }
  }
  return std::nullopt;
}

std::expected<void, std::string> write_desktop_entry(const std::filesystem::path& file, const DesktopEntry& entry) {
  auto text = desktop_entry_text(entry);
  if (!text) return std::unexpected(text.error());
  auto written = write_file_atomically(file, *text, 0755);
  if (!written) return written;
  // A replaced entry keeps its old mode through the write; desktops need it executable.
  if (::chmod(file.c_str(), 0755) != 0)
    return std::unexpected(fmt::format("chmod {}: {}", path_text(file), os_error_text(errno)));
  return {};
}

}  // namespace sys
