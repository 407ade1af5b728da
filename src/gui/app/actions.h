#pragma once
// Every user command as one Action applied to the state.
#include <optional>

#include "gui/app/app.h"

namespace app {

std::optional<Effect> perform_action(App& app, const Action& action);

}  // namespace app
