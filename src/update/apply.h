#pragma once
// Moving a finished download from update.staging into the install folder, in an order that a
// later start can finish or undo: update.json first, then each file's old copy set aside as
// ".old" and the staged file renamed into place, then install.json, then the staging folder goes.
// At every moment each listed file is in exactly one of three states, told apart by which of the
// staged file, the installed file and its ".old" copy exist, so an apply cut short by the
// program's death is never taken for a finished one.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "update/events.h"
#include "update/state.h"

namespace update {

// Asked before every change to the install folder; false stops the work at once, as if the
// program had died there. Only tests stop it.
using ApplyStep = std::function<bool()>;

// Errors: "{}: {}" with the path of update.json (nothing moved), or with a file's relative name
// (everything moved before it put back). A stop gives the error "interrupted" and undoes nothing.
std::expected<void, std::string> apply_staged_files(const std::filesystem::path& folder, const StagedUpdate& staged,
                                                    const ApplyStep& step = {});

// An apply that did not run to its end: update.json not yet started and update.staging still there.
bool apply_was_interrupted(const std::filesystem::path& folder, const UpdateState& state);

// Finishes such an apply, or, when a file cannot be moved, undoes every move and removes
// update.json: the folder then holds the previous version whole. A process that started from a
// half-moved folder may run either version's program: after a move it must start again.
enum class ResumeOutcome : uint8_t { AlreadyInPlace, Finished, Undone };
ResumeOutcome finish_interrupted_apply(const std::filesystem::path& folder, const UpdateState& state,
                              const ApplyStep& step = {});

}  // namespace update
