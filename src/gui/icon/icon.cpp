/*
 * Draws the application icon, a rounded square with a White knight, with cairo and packs it into
 * an ICO file. Each size in ICON_SIZES is drawn into its own off-screen bitmap. Sizes below 256
 * are stored as 32-bit DIBs with an AND mask and larger ones as PNG, behind a directory of 16-byte
 * entries. export_icon chooses between the ICO file and a PNG preview sheet by the path's
 * extension. render_piece_preview draws every piece kind in both colours on alternating squares
 * into a PNG.
 */
#include "gui/icon/icon.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "gui/canvas/piece.h"
#include "sys/fatal.h"

namespace icon {

namespace {

// Little-endian: 0x1234 is written as 0x34 then 0x12, and bits above 16 are dropped.
void put_u16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  // Low half first, so the whole value is little-endian.
  put_u16(out, v & 0xFFFF);
  put_u16(out, v >> 16);
}

std::string io_error(const std::filesystem::path& path, int error) {
  // The message reads "path: system text (os error N)".
  return fmt::format("{}: {} (os error {})", canvas::path_text(path), std::system_category().message(error), error);
}

// Writes the whole file in one piece, replacing what was there.
std::expected<void, std::string> write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  // A new file gets mode 0644 before the umask is applied; an existing file is truncated.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(io_error(path, errno));
  size_t done = 0;
  // write may store only part of the buffer, so the loop continues from where it stopped, and an
  // interrupted call is retried.
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // errno is saved before close, which could overwrite it.
      int error = errno;
      ::close(fd);
      return std::unexpected(io_error(path, error));
    }
    done += static_cast<size_t>(n);
  }
  // A close interrupted by a signal counts as success.
  if (::close(fd) != 0 && errno != EINTR) return std::unexpected(io_error(path, errno));
  return {};
}

// A picture and a context on it, as every off-screen image starts.
struct Picture {
  canvas::PixelBitmap bitmap;
  canvas::Context cr;
};

std::expected<Picture, std::string> new_picture(uint32_t width, uint32_t height) {
  auto bitmap = canvas::create_bitmap(width, height);
  if (!bitmap) return std::unexpected(bitmap.error());
  canvas::Context cr = canvas::create_context(*bitmap);
  return Picture{std::move(*bitmap), std::move(cr)};
}

}  // namespace

void draw_app_icon(cairo_t* cr, float x, float y, float size) {
  const float s = size;
  // The inset is at least half the line width set below (0.03s against 0.015s, and 0.5 against
  // 0.5), so the stroke stays inside the size-by-size square.
  const float d = std::max(0.03f * s, 0.5f);
  const float left = x + d, top = y + d, right = x + s - d, bottom = y + s - d;
  const float r = 0.2f * s;
  // Corners have radius 0.2 of the size, and k = 0.5523 r places the Bézier handles so that each
  // corner curve approximates a quarter circle.
  const float k = 0.5523f * r;
  using canvas::PathCommand;
  const PathCommand square[] = {
      {canvas::MOVE, left + r, top, 0, 0, 0, 0},
      {canvas::LINE, right - r, top, 0, 0, 0, 0},
      {canvas::CURVE, right - r + k, top, right, top + r - k, right, top + r},
      {canvas::LINE, right, bottom - r, 0, 0, 0, 0},
      {canvas::CURVE, right, bottom - r + k, right - r + k, bottom, right - r, bottom},
      {canvas::LINE, left + r, bottom, 0, 0, 0, 0},
      {canvas::CURVE, left + r - k, bottom, left, bottom - r + k, left, bottom - r},
      {canvas::LINE, left, top + r, 0, 0, 0, 0},
      {canvas::CURVE, left, top + r - k, left + r - k, top, left + r, top},
      {canvas::CLOSE, 0, 0, 0, 0, 0, 0},
  };
  // save and restore keep the line settings from reaching the knight and the caller's drawing.
  cairo_save(cr);
  canvas::build_path(cr, square);
  canvas::set_color(cr, ICON_FILL);
  // preserve keeps the path, so the same outline is stroked next.
  cairo_fill_preserve(cr);
  canvas::set_color(cr, ICON_OUTLINE);
  cairo_set_line_width(cr, std::max(0.03f * s, 1.0f));
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_stroke(cr);
  cairo_restore(cr);
  // The knight is drawn after restore at 88% of the size, offset 6% across and 5% down.
  canvas::draw_piece(cr, chess::Color::White, chess::PieceKind::Knight, x + 0.06f * s, y + 0.05f * s, 0.88f * s, 255);
}

std::vector<uint8_t> encode_icon_dib(const canvas::PixelBitmap& bitmap) {
  const uint32_t n = bitmap.width();
  if (n == 0 || bitmap.height() != n) sys::fatal("assertion failed: icon picture is square and not empty");
  // Each AND-mask row has one bit per pixel, padded to 32 bits: 16 pixels need 4 bytes and 48 need
  // 8.
  const uint32_t mask_row = (n + 31) / 32 * 4;
  std::vector<uint8_t> out;
  out.reserve(40 + size_t{n} * n * 4 + size_t{mask_row} * n);
  // The 40-byte info header. The height is doubled because ICO images count the colour and mask
  // halves together. Then come one plane, 32 bits, no compression, the image size and four zero
  // fields.
  put_u32(out, 40);
  put_u32(out, n);
  put_u32(out, 2 * n);
  put_u16(out, 1);
  put_u16(out, 32);
  put_u32(out, 0);
  put_u32(out, (mask_row + 4 * n) * n);
  for (int i = 0; i < 4; ++i) put_u32(out, 0);

  std::span<const uint8_t> pixels = bitmap.pixels();
  // Rows go bottom-up, as DIB pixel data is stored.
  for (uint32_t row = n; row-- > 0;) {
    const uint8_t* p = pixels.data() + size_t{row} * n * 4;
    for (uint32_t x = 0; x < n; ++x, p += 4) {
      const uint32_t alpha = p[3];
      // A fully transparent pixel is stored as four zeros.
      if (alpha == 0) {
        out.insert(out.end(), {0, 0, 0, 0});
        continue;
      }
      for (int c = 0; c < 3; ++c)
        out.push_back(static_cast<uint8_t>(std::min<uint32_t>((alpha / 2 + p[c] * 255u) / alpha, 255)));
      out.push_back(static_cast<uint8_t>(alpha));
    }
  }
  // The AND mask, also bottom-up, sets the bit for each fully transparent pixel, most significant
  // bit first: x = 9 sets 0x40 in the row's second byte.
  for (uint32_t row = n; row-- > 0;) {
    const size_t start = out.size();
    out.resize(start + mask_row, 0);
    const uint8_t* p = pixels.data() + size_t{row} * n * 4;
    for (uint32_t x = 0; x < n; ++x)
      if (p[x * 4 + 3] == 0) out[start + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  }
  return out;
}

std::expected<std::vector<uint8_t>, std::string> icon_file_bytes() {
  std::vector<std::vector<uint8_t>> entries;
  for (uint32_t size : ICON_SIZES) {
    auto picture = new_picture(size, size);
    if (!picture) return std::unexpected(picture.error());
    draw_app_icon(picture->cr.get(), 0, 0, static_cast<float>(size));
    picture->cr.reset();
    // Sizes below 256 are stored as DIB, 256 and above as PNG.
    if (size < 256) {
      entries.push_back(encode_icon_dib(picture->bitmap));
    } else {
      // Encoded in memory: a predictably named file in a shared temporary folder could be
      // a link planted by another user.
      auto png = canvas::encode_png(picture->bitmap);
      if (!png) return std::unexpected(png.error());
      entries.push_back(std::move(*png));
    }
  }
  std::vector<uint8_t> out;
  // The ICO header: reserved 0, type 1 for icons, then the image count.
  put_u16(out, 0);
  put_u16(out, 1);
  put_u16(out, static_cast<uint32_t>(ICON_SIZES.size()));
  // Image data starts after the 6-byte header and one 16-byte directory entry per size.
  uint32_t offset = 6 + 16 * static_cast<uint32_t>(ICON_SIZES.size());
  for (size_t i = 0; i < ICON_SIZES.size(); ++i) {
    // A side of 256 or more is written as 0, which ICO reads as 256.
    const uint8_t side = ICON_SIZES[i] >= 256 ? 0 : static_cast<uint8_t>(ICON_SIZES[i]);
    out.push_back(side);
    out.push_back(side);
    out.push_back(0);
    out.push_back(0);
    put_u16(out, 1);
    put_u16(out, 32);
    put_u32(out, static_cast<uint32_t>(entries[i].size()));
    put_u32(out, offset);
    offset += static_cast<uint32_t>(entries[i].size());
  }
  for (const auto& entry : entries) out.insert(out.end(), entry.begin(), entry.end());
  return out;
}

// Case-insensitive "png" after the last dot, ASCII only: "Icon.PNG" matches, while ".png" (nothing
// before the dot) and "a.pngx" do not.
bool is_png_path(const std::filesystem::path& path) {
  const std::string name = path.filename().native();
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  const std::string_view ext = std::string_view(name).substr(dot + 1);
  if (ext.size() != 3) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return lower(ext[0]) == 'p' && lower(ext[1]) == 'n' && lower(ext[2]) == 'g';
}

std::expected<void, std::string> export_icon(const std::filesystem::path& path) {
  // Any other extension, or none, gets the ICO file.
  if (!is_png_path(path)) {
    auto bytes = icon_file_bytes();
    if (!bytes) return std::unexpected(bytes.error());
    return write_file(path, *bytes);
  }
  // The PNG path gets a preview sheet with every size drawn twice, once on the top half's fill and
  // once on the bottom half's.
  auto picture = new_picture(608, 560);
  if (!picture) return std::unexpected(picture.error());
  cairo_t* cr = picture->cr.get();
  canvas::fill_rect(cr, 0, 0, 608, 280, 0xFFF3F3F3);
  canvas::fill_rect(cr, 0, 280, 608, 280, 0xFF202020);
  // x offsets, indexed by position in ICON_SIZES.
  constexpr std::array<float, 8> LEFT = {12, 40, 72, 108, 152, 204, 264, 340};
  for (float top : {12.0f, 292.0f})
    for (size_t i = 0; i < ICON_SIZES.size(); ++i) draw_app_icon(cr, LEFT[i], top, static_cast<float>(ICON_SIZES[i]));
  picture->cr.reset();
  return canvas::save_png(picture->bitmap, path);
}

std::expected<void, std::string> render_piece_preview(const std::filesystem::path& path) {
  // Six pieces across at 170 wide make the 1020 width; rows of 170, 170, 64 and 64 make the 468
  // height.
  constexpr float CELL = 170;
  constexpr canvas::Argb LIGHT = 0xFFEBDDBF, DARK = 0xFFA9794F;
  struct Row {
    float top;
    float height;
    chess::Color color;
    bool light_first;
  };
  constexpr Row ROWS[] = {{0, 170, chess::Color::White, true},
                          {170, 170, chess::Color::Black, false},
                          {340, 64, chess::Color::White, false},
                          {404, 64, chess::Color::Black, true}};
  constexpr chess::PieceKind KINDS[] = {chess::PieceKind::King,   chess::PieceKind::Queen,  chess::PieceKind::Rook,
                                        chess::PieceKind::Bishop, chess::PieceKind::Knight, chess::PieceKind::Pawn};
  auto picture = new_picture(1020, 468);
  if (!picture) return std::unexpected(picture.error());
  cairo_t* cr = picture->cr.get();
  for (const Row& row : ROWS) {
    for (int i = 0; i < 6; ++i) {
      // light_first chooses whether the row's first square takes LIGHT, so the colours alternate
      // along each row.
      const bool light = (i % 2 == 0) == row.light_first;
      canvas::fill_rect(cr, CELL * i, row.top, CELL, row.height, light ? LIGHT : DARK);
      // Small pieces are centred across their cell: a 64-high row is offset by (170 - 64) / 2 =
      // 53.
      canvas::draw_piece(cr, row.color, KINDS[i], CELL * i + (CELL - row.height) / 2, row.top, row.height, 255);
    }
  }
  picture->cr.reset();
  return canvas::save_png(picture->bitmap, path);
}

}  // namespace icon
