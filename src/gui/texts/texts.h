#pragma once
// The interface texts in Turkish and English, looked up by id at the moment of drawing.
#include <cstdint>
#include <string_view>

namespace texts {

enum class Language : uint8_t { Turkish = 0, English = 1 };

// A text id, 0 to 119.
using UiText = uint8_t;
inline constexpr UiText UI_TEXT_COUNT = 120;

// Only bit 0 of the language byte counts (even Turkish, odd English).
std::string_view ui_text(Language language, UiText id);

}  // namespace texts
