#pragma once
// The per-user folders of the freedesktop base-directory rules and the program's own file.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace sys {

// The environment variable's value, or none when it is unset or empty.
std::optional<std::string_view> environment(const char* name);

// $XDG_CONFIG_HOME, else $HOME/.config; none when neither is set.
std::optional<std::filesystem::path> config_home();
// $XDG_DATA_HOME, else $HOME/.local/share.
std::optional<std::filesystem::path> data_home();
// $XDG_STATE_HOME, else $HOME/.local/state.
std::optional<std::filesystem::path> state_home();

// The running program's file as it was named at start: /proc/self/exe follows a later rename, so
// the first call reads it and every later call returns that. Call it early in main.
const std::filesystem::path& program_path();

// The GNU build id (the linker's identity note) of the running program as it was loaded, and of a
// program file's bytes (ELF64, little-endian); empty when there is none. Run through the dynamic
// loader (ld.so ./setup), /proc/self/exe is the loader: only the two ids tell which file runs.
std::string running_build_id();
std::string file_build_id(std::string_view file);

}  // namespace sys
