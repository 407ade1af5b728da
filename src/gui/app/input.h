#pragma once
// The board's mouse input and the keyboard map, as logic over points and keys. The window hands
// in its points in device pixels and the board geometry of the layout in force.
#include <cstdint>
#include <optional>

#include "chess/types.h"
#include "gui/app/app.h"

namespace app {

struct BoardGeometry {
  float left = 0;
  float top = 0;
  float square = 0;
};

// The square under the point, honouring the flip; none off the board.
std::optional<chess::Square> square_at(const BoardGeometry& board, bool flipped, float x, float y);
// The centre of a square in device pixels.
struct BoardPoint {
  float x;
  float y;
};
BoardPoint square_centre(const BoardGeometry& board, bool flipped, chess::Square s);

// The promotion picker's four squares from the promotion square towards the middle of the
// board, offering Queen, Knight, Rook and Bishop in that order.
std::array<chess::Square, 4> picker_squares(chess::Square to);

// A press on the board: chooses from an open picker, selects a piece (starting a drag) or
// completes a move from the selection. A move to the last rank opens the picker instead.
std::optional<chess::Move> board_click(App& app, const BoardGeometry& board, float x, float y);
// A release while dragging: the move from the drag square to the square under the point.
std::optional<chess::Move> drop_piece(App& app, const BoardGeometry& board, float x, float y);

// Whether the board takes a click: in analysis always, in play only while the game goes on and
// a person is to move.
bool board_takes_input(const App& app);

// A board move the person made, played as the mode wants (play mode charges the clock).
void play_board_move(App& app, chess::Move move);

// A press on the board inside the main window: taken only as board_takes_input says.
void press_board(App& app, const BoardGeometry& board, float x, float y);
// A release of the mouse: ends any drag; the move is played only when the board still takes
// input (a side switched to an engine during the drag must not have the move played for it) and
// no dialog lies over it.
void release_board(App& app, const BoardGeometry& board, float x, float y);

// Keys: the upper-case letters and digits as themselves, named keys above the Unicode range.
using Key = uint32_t;
namespace keys {
inline constexpr Key Left = 0x110000, Right = 0x110001, Up = 0x110002, Down = 0x110003, Home = 0x110004,
                     End = 0x110005, PageUp = 0x110006, PageDown = 0x110007, Enter = 0x110008, Escape = 0x110009,
                     Backspace = 0x11000A, F1 = 0x11000B, F2 = 0x11000C;
}

// The keyboard map; `ctrl` is Ctrl without Alt (AltGr combinations are no Ctrl).
std::optional<Effect> key_action(App& app, Key key, bool ctrl, bool shift);

}  // namespace app
