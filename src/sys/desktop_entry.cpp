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
  if (entry.actions.empty()) return text;
  text += "Actions=";
  for (const DesktopAction& action : entry.actions) text += action.id + ';';
  text += '\n';
  for (const DesktopAction& action : entry.actions) {
    text += fmt::format("\n[Desktop Action {}]\nName={}\n", action.id, desktop_string(action.name));
    for (const auto& [locale, name] : action.translated_names)
      text += fmt::format("Name[{}]={}\n", locale, desktop_string(name));
    text += "Exec=" + desktop_exec(action.program.native());
    for (const std::string& argument : action.arguments) text += ' ' + argument;
    text += '\n';
  }
  return text;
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
