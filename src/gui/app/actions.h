#pragma once
// Every user command as one Action applied to the state, and the typing that reaches the edited
// field of the engine-options dialog.
#include <optional>
#include <string_view>

#include "gui/app/app.h"

namespace app {

// Never fails: an action whose precondition does not hold does nothing. The status line is
// cleared first, whatever the action; a waiting start-up notice takes it when the action leaves
// it empty.
std::optional<Effect> perform_action(App& app, const Action& action);

// Escape in a dialog: the options dialog returns to the engines list, any other closes (an open
// match dialog's choice is remembered). Not an action: the status line stays.
void escape_dialog(App& app);

// A typed character, or pasted text, for the edited field of the options dialog; nothing when
// no field is being edited.
void type_option_character(App& app, char32_t c);
void paste_into_option_field(App& app, std::string_view text);

// The options dialog while it is open.
dialog::EngineOptions* open_engine_options(App& app);

}  // namespace app
