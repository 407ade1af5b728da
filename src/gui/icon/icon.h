#pragma once
// The program icon (drawn at any size, exported as an icon file or a PNG preview) and the
// piece-set preview.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "gui/canvas/canvas.h"

namespace icon {

inline constexpr canvas::Argb ICON_FILL = 0xFF8F6240;
inline constexpr canvas::Argb ICON_OUTLINE = 0xFF5E3F28;

// The sizes of the icon file, in file order.
inline constexpr std::array<uint32_t, 8> ICON_SIZES = {16, 20, 24, 32, 40, 48, 64, 256};

// A brown rounded square with a white knight, top-left at (x, y).
void draw_app_icon(cairo_t* cr, float x, float y, float size);

// One icon-file entry for a square picture: a 40-byte header, the colours bottom row first
// and no longer premultiplied, then the transparency mask.
std::vector<uint8_t> encode_icon_dib(const canvas::PixelBitmap& bitmap);

// The bytes of the icon file: header, directory, then each size's entry (256 as a PNG).
std::expected<std::vector<uint8_t>, std::string> icon_file_bytes();

// True when the last component's extension (after a dot that is not its first character) is
// "png" in any letter case.
bool is_png_path(const std::filesystem::path& path);

// A 608 × 560 PNG preview of the icon when the path ends in ".png", else the icon file.
std::expected<void, std::string> export_icon(const std::filesystem::path& path);

// A 1020 × 468 PNG of the piece set on Wood-coloured cells.
std::expected<void, std::string> render_piece_preview(const std::filesystem::path& path);

}  // namespace icon
