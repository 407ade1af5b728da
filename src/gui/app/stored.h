#pragma once
// The application state and settings.json: saving it, and the changes that save it.
#include <cstdint>

#include "gui/app/app.h"

namespace app {

// The state's settings part, as the file holds it.
settings::Settings stored_settings(const App& app);

// Writes the settings file when the state has a path; a failure goes to the status line.
void save_settings(App& app);

// Removes one engine, fixing up the players' and the analysis engine's indices, and saves.
void remove_engine(App& app, uint64_t index);

// Stores the window's placement and saves, only when it changed.
void remember_window_placement(App& app, const settings::WindowPlacement& placement);

// An open match dialog's choice becomes the remembered one, saved only when it changed.
void remember_match_settings(App& app);

}  // namespace app
