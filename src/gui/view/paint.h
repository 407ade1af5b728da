#pragma once
// One whole frame of the window painted from the application state: the main window or the match
// view, then the open dialog. Painting reads the state and never changes it; the current time is
// passed in and only runs the clock of the side to move.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/search_info.h"
#include "gui/app/app.h"
#include "gui/canvas/canvas.h"
#include "gui/settings/settings.h"
#include "gui/view/layout.h"

namespace view {

// The window's colours.
inline constexpr canvas::Argb BACKGROUND_COLOR = 0xFF2B2927;
inline constexpr canvas::Argb PANEL_COLOR = 0xFF363330;
inline constexpr canvas::Argb BOX_COLOR = 0xFF423E3A;
inline constexpr canvas::Argb HIGHLIGHT_BOX_COLOR = 0xFF4E4943;
inline constexpr canvas::Argb BUTTON_COLOR = 0xFF4A4541;
inline constexpr canvas::Argb EVAL_BAR_COLOR = 0xFF1B1917;  // Black's share
inline constexpr canvas::Argb TRACK_COLOR = 0xFF242220;
inline constexpr canvas::Argb EVAL_WHITE_COLOR = 0xFFF2EFE8;
inline constexpr canvas::Argb MAIN_TEXT_COLOR = 0xFFECE8E1;
inline constexpr canvas::Argb SECONDARY_TEXT_COLOR = 0xFF9C968D;
inline constexpr canvas::Argb ACCENT_COLOR = 0xFFE8C36A;
inline constexpr canvas::Argb WARNING_COLOR = 0xFFE07A5F;
inline constexpr canvas::Argb POSITIVE_COLOR = 0xFF3F8F5B;
inline constexpr canvas::Argb ARROW_COLOR = 0xBE3F8F5B;

// Paints the screen in force (match view, position editor or main window) into a client of
// width × height device pixels at `scale`, then the open dialog over it.
void paint_view(const app::App& app, cairo_t* cr, float width, float height, float scale, app::Instant now);

// The open dialog, over whichever screen is shown, and the position editor's screen.
void paint_dialog(cairo_t* cr, const app::App& app, float width, float height, float scale);
void paint_editor_screen(cairo_t* cr, const app::App& app, float width, float height, float scale);

// Two actions are the same when their codes are and the data their code carries is equal.
bool same_action(const app::Action& a, const app::Action& b);

// Draws the text wrapped to `max_width` and at most `max_lines` lines, left-aligned at x, one line
// every 18 × scale from y, which it advances; a line that would end below `bottom` is not drawn,
// nor any after it.
void draw_paragraph(cairo_t* cr, std::string_view text, float x, float& y, float size, canvas::FontStyle style,
                    float max_width, size_t max_lines, float bottom, float scale, canvas::Argb color);

// The text wrapped as `canvas::wrap_text` does, then made to fit: a line cut short ends in an
// ellipsis within `max_width`, and a single word too wide for a line loses its last characters.
std::vector<std::string> fit_lines(cairo_t* cr, std::string_view text, float size, canvas::FontStyle style,
                                   float max_width, size_t max_lines);

// A failure "{what}: {reason}" (the reason after the last ": ") on at most `max_lines` lines:
// whole when it fits, else with the part before the reason (a path) shortened in the middle, else
// the reason alone: the reason is what the user must read. A text without ": " is fitted as
// `fit_lines` does.
std::vector<std::string> fit_failure(cairo_t* cr, std::string_view text, float size, canvas::FontStyle style,
                                     float max_width, size_t max_lines);

// The value shown for field 0 to 7 of the match dialog.
std::string match_field_text(const settings::MatchSettings& settings, const std::vector<settings::EngineEntry>& engines,
                             texts::Language language, uint64_t field);

// Texts of the panel.
// A clock: "0:09.9" below ten seconds, "1:01" below an hour, "3:02:05" above; never negative.
std::string clock_text(int64_t remaining_ms);
// "#3", "-#3", "+0.35", "-1.20".
std::string score_text(const engine::Score& score);
// "850 kn/s", "2.3 Mn/s".
std::string speed_text(uint64_t nodes_per_second);
// Score, depth and speed of an engine line, as far as it has them, three spaces apart.
std::string info_header(const app::InfoLine& line, texts::Language language);
// "3+2" for a game clock preset; the untimed preset's name.
std::string time_control_label(uint64_t preset, texts::Language language);
// The game's status line: the result with its reason, or the side to move.
std::string game_status_text(const app::App& app);
// The side whose clock runs and whose box is highlighted: none once the game is over.
std::optional<chess::Color> highlighted_side(const app::App& app);
// What a side's clock shows now, in milliseconds (may be negative).
int64_t clock_remaining(const app::App& app, chess::Color side, app::Instant now);
// A button's label.
std::string button_label(const app::App& app, const app::Action& action);

// White's share of the evaluation bar from the first analysis line, 0 to 1.
double white_share(const app::App& app);

// The best-move arrow as a closed polygon, from the start of its shaft round its head; none when
// the centres of the two squares nearly coincide.
std::optional<std::array<Point, 7>> arrow_polygon(Point from_centre, Point to_centre, float square);

// The lines of a results text to show: line feeds split, a carriage return before one dropped,
// every line beginning with "Results of" left out.
std::vector<std::string> results_lines(std::string_view results);

// "1-0", "0-1", "1/2-1/2" or "*" for a finished game's result byte.
std::string_view match_result_text(uint8_t result);

}  // namespace view
