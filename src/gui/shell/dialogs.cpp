/*
 * Wraps GTK's native file and folder choosers as modal dialogs over one of the program's windows.
 * choose_file builds the chooser, attaches each filter through make_filter, and runs it through
 * chosen_path, which also releases it. For saves, it then adds the default extension and asks
 * again itself when that changes the name to an existing file. case_free_pattern and
 * with_default_extension are pure string and path helpers used along the way.
 */
#include "gui/shell/dialogs.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <sys/stat.h>

#include "gui/shell/window.h"

namespace shell {

namespace {

GtkWindow* owner_of(const Window* owner) { return GTK_WINDOW(native_window(owner)); }

// Accepts a file only if stat succeeds, it is a regular file (stat follows symlinks), and this
// process may execute it; an entry without a local filename is rejected.
gboolean executable_file(const GtkFileFilterInfo* info, gpointer) {
  if (!info->filename) return FALSE;
  struct stat st {};
  return ::stat(info->filename, &st) == 0 && S_ISREG(st.st_mode) && ::access(info->filename, X_OK) == 0;
}

GtkFileFilter* make_filter(const FileFilter& filter) {
  GtkFileFilter* made = gtk_file_filter_new();
  gtk_file_filter_set_name(made, filter.name.c_str());
  // An executables filter ignores its patterns. Otherwise every pattern is made case-free, because
  // GTK 3 matches case-sensitively.
  if (filter.executables)
    gtk_file_filter_add_custom(made, GTK_FILE_FILTER_FILENAME, executable_file, nullptr, nullptr);
  else
    for (const std::string& pattern : filter.patterns)
      gtk_file_filter_add_pattern(made, case_free_pattern(pattern).c_str());
  return made;
}

// Runs the dialog modally and releases the chooser on every path, so it must not be used
// afterwards. The result is none if the user cancels or the choice has no local filename.
std::optional<std::filesystem::path> chosen_path(GtkFileChooserNative* chooser) {
  std::optional<std::filesystem::path> path;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
    if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser))) {
      path = std::filesystem::path(name);
      g_free(name);
    }
  }
  g_object_unref(chooser);
  return path;
}

bool confirm_replace(const Window* owner, const std::string& question, const std::filesystem::path& path) {
  std::string text = question;
  // Only the first "{}" is replaced, and with the bare file name rather than the full path.
  if (const size_t slot = text.find("{}"); slot != std::string::npos)
    text.replace(slot, 2, path.filename().string());
  GtkWidget* box = gtk_message_dialog_new(owner_of(owner), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                          GTK_BUTTONS_YES_NO, "%s", text.c_str());
  const bool yes = gtk_dialog_run(GTK_DIALOG(box)) == GTK_RESPONSE_YES;
  gtk_widget_destroy(box);
  return yes;
}

}  // namespace

std::string case_free_pattern(std::string_view pattern) {
  std::string out;
  // Only ASCII letters are bracketed; digits, wildcards and non-ASCII bytes pass through. For
  // example, "a1" becomes "[aA]1".
  for (const char c : pattern) {
    const bool lower = c >= 'a' && c <= 'z', upper = c >= 'A' && c <= 'Z';
    if (!lower && !upper) {
      out += c;
      continue;
    }
    out += '[';
    out += lower ? c : static_cast<char>(c - 'A' + 'a');
    out += lower ? static_cast<char>(c - 'a' + 'A') : c;
    out += ']';
  }
  return out;
}

std::filesystem::path with_default_extension(const std::filesystem::path& path, std::string_view extension) {
  // For example, "game" with "pgn" gives "game.pgn", while "game.txt" is kept as it is, and so is
  // a path whose filename is empty.
  if (extension.empty() || path.filename().empty() || path.has_extension()) return path;
  std::filesystem::path out = path;
  // The += concatenates onto the filename without inserting a separator.
  out += ".";
  out += std::string(extension);
  return out;
}

std::optional<std::filesystem::path> choose_file(const Window* owner, const FileDialog& dialog) {
  // Off the UI thread, or without a display, it returns none at once.
  if (!on_ui_thread()) return std::nullopt;
  const GtkFileChooserAction action = dialog.save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      dialog.title.empty() ? nullptr : dialog.title.c_str(), owner_of(owner), action, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_local_only(files, TRUE);
  for (const FileFilter& filter : dialog.filters) gtk_file_chooser_add_filter(files, make_filter(filter));
  if (dialog.save) {
    // GTK's own check only covers the name as typed.
    gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
    if (!dialog.suggested_name.empty()) gtk_file_chooser_set_current_name(files, dialog.suggested_name.c_str());
  }
  auto path = chosen_path(chooser);
  if (!path || !dialog.save) return path;
  // Adding the extension can name a different file that GTK never checked. Typing "game" while
  // "game.pgn" exists leads to the question; No returns none.
  const std::filesystem::path full = with_default_extension(*path, dialog.default_extension);
  std::error_code error;
  // If the existence check fails, the error counts as "not existing", so the path is returned
  // without asking.
  if (full != *path && std::filesystem::exists(full, error) && !confirm_replace(owner, dialog.replace_question, full))
    return std::nullopt;
  return full;
}

std::optional<std::filesystem::path> choose_folder(const Window* owner, const std::string& title) {
  if (!on_ui_thread()) return std::nullopt;
  // The title is passed even when empty, unlike choose_file, which passes null for an empty title.
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      title.c_str(), owner_of(owner), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(chooser), TRUE);
  return chosen_path(chooser);
}

}  // namespace shell
