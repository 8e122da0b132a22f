/*
 * Shows a blocking GTK message box with one OK button, text and caption converted to UTF-8;
 * without a display it prints "caption: text" to standard error.
 */
#include "platform/message_box.h"

#include <gtk/gtk.h>

#include <cstdio>

#include "platform/codepage.h"

namespace platform {

void showSystemMessageBox(const std::wstring& text, const std::wstring& caption) {
    const std::string message = encodeUtf8(text);
    const std::string title = encodeUtf8(caption);
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "%s: %s\n", title.c_str(), message.c_str());
        return;
    }
    // The text goes in as a %s argument, so percent signs in it are not read as format directives.
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_OTHER,
                                               GTK_BUTTONS_OK, "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

}  // namespace platform
