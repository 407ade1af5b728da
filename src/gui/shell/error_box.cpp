/*
 * Shows a modal error message over an optional owner window. Because it opens the display itself,
 * it works before any window exists; off the UI thread or without a display it reports false and
 * shows nothing.
 */
#include "gui/shell/error_box.h"

#include <gtk/gtk.h>

#include <string>

#include "gui/shell/window.h"
#include "sys/text.h"

namespace shell {

bool show_error_box(std::string_view text, const Window* owner) {
  if (!open_display() || !on_ui_thread()) return false;
  const std::string message = sys::decode_utf8_lossy(text);
  GtkWidget* box = gtk_message_dialog_new(GTK_WINDOW(native_window(owner)), GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                          GTK_BUTTONS_OK, "%s", message.c_str());
  // The caption is copied into a std::string because a string_view need not be NUL-terminated.
  const std::string caption(ERROR_BOX_CAPTION);
  gtk_window_set_title(GTK_WINDOW(box), caption.c_str());
  gtk_window_set_position(GTK_WINDOW(box), owner ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
  gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  while (gtk_events_pending()) gtk_main_iteration();
  return true;
}

}  // namespace shell
