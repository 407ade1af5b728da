/*
 * Moves UTF-8 text between the program and the desktop's CLIPBOARD selection through GTK, on the
 * UI thread only. Each call first gets the clipboard handle, which is null away from the UI thread
 * or without a display, and then does nothing.
 */
#include "gui/shell/clipboard.h"

#include <gtk/gtk.h>

#include "gui/shell/window.h"
#include "sys/text.h"

namespace shell {

namespace {

GtkClipboard* clipboard() { return on_ui_thread() ? gtk_clipboard_get(GDK_SELECTION_CLIPBOARD) : nullptr; }

}  // namespace

void set_clipboard_text(std::string_view text) {
  GtkClipboard* board = clipboard();
  if (!board) return;
  // GTK is given valid UTF-8 only, and the explicit length keeps embedded NULs from cutting the
  // text short.
  const std::string valid = sys::decode_utf8_lossy(text);
  gtk_clipboard_set_text(board, valid.data(), static_cast<gint>(valid.size()));
  // Any target may be stored, so the text outlives the program under a clipboard manager.
  gtk_clipboard_set_can_store(board, nullptr, 0);
}

std::optional<std::string> clipboard_text() {
  GtkClipboard* board = clipboard();
  if (!board) return std::nullopt;
  // Blocks until the clipboard owner answers; a null result covers both no owner and no text
  // target.
  gchar* text = gtk_clipboard_wait_for_text(board);
  if (!text) return std::nullopt;
  // The text is copied out before the GLib buffer is freed.
  std::string result = sys::decode_utf8_lossy(text);
  g_free(text);
  return result;
}

void keep_clipboard() {
  if (GtkClipboard* board = clipboard()) gtk_clipboard_store(board);
}

}  // namespace shell
