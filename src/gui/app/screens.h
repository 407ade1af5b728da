#pragma once
// The match dialog and match run, and the position editor, as the dispatcher drives them.
#include <cstdint>

#include "gui/app/app.h"

namespace app {

// Shows the running match, or opens the match dialog on the remembered choice (or defaults).
void open_match(App& app);
// Cycles one field of the open match dialog's choice.
void next_match_choice(App& app, int8_t field);
// Starts the open dialog's match; a refusal goes to the status line and the dialog stays.
void start_match(App& app);
void stop_match(App& app);
// Releases the match (stopping a run still going) and leaves the match view.
void close_match(App& app);
void hide_match(App& app);
void open_match_game(App& app, uint64_t index);
// The match dialog's book path, chosen in a file dialog.
void set_match_book(App& app, const std::filesystem::path& path);

// Opens the editor on the current position, abandoning what the engines were asked.
void open_editor(App& app);
// EditorPiece to EditorCancel; nothing while the editor is closed (EditorCancel excepted).
void editor_action(App& app, const Action& action);
// A click on the editor board's square.
void editor_click(App& app, chess::Square square);

}  // namespace app
