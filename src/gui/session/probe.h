#pragma once
// Short-lived engine threads: detection finds out which protocol a chosen program speaks and
// what it calls itself; the option probe asks a configured engine for the options it offers.
// Each sends exactly one event and ends. Also the options dialog's fields built from an answer.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "gui/dialog/dialog.h"
#include "gui/events/events.h"
#include "gui/settings/settings.h"

namespace session {

// The answer of a detection: the engine's name and protocol, or an error text.
events::UiEvent::EngineDetected detect_engine_answer(const std::string& path);

// The thread body of a detection: one EngineDetected event for the path.
void detect_engine(std::string path, events::UiEventSender sender, events::UiWaker waker);
// Starts detection on a detached thread.
void start_engine_detection(std::string path, events::UiEventSender sender, events::UiWaker waker);

// The thread body of a probe: one EngineOptions event for the engine index.
void probe_engine_options(uint64_t index, engine::EngineCommand command, engine::Protocol protocol,
                          events::UiEventSender sender, events::UiWaker waker);
// Starts a probe of the entry's program on a detached thread.
void start_option_probe(uint64_t index, const settings::EngineEntry& entry, events::UiEventSender sender,
                        events::UiWaker waker);

// The dialog's fields in report order: buttons have none; the saved value of the same name
// (ASCII case ignored) or the default, committed.
std::vector<dialog::OptionField> option_fields(const std::vector<engine::EngineOption>& options,
                                               const std::vector<std::pair<std::string, std::string>>& saved);

// A spin field's text read as a decimal (white space around it ignored), the default when it does
// not read, clamped to the range; other kinds are left as they are.
void commit_option_field(dialog::OptionField& field);

}  // namespace session
