/*
 * Shows GTK's native folder chooser without blocking. chooseFolder builds and shows the dialog,
 * then returns. Later, onResponse converts the chosen host folder to a Windows path and hands it
 * to the caller's callback. The callback is moved to the heap and its pointer rides on the
 * response signal; onResponse takes it back into a unique_ptr, so the response frees both the
 * callback and the dialog.
 */
#include "platform/folder_chooser.h"

#include <gtk/gtk.h>

#include <memory>

#include "platform/paths.h"
#include "platform/window_host.h"

namespace platform {

namespace {

using Chosen = std::function<void(const std::wstring&)>;

// The dialog reference is dropped before the callback runs; an empty converted path or an empty
// std::function gets no call.
void onResponse(GtkNativeDialog* dialog, gint response, Chosen* chosen) {
    std::unique_ptr<Chosen> callback(chosen);
    std::wstring folder;
    if (response == GTK_RESPONSE_ACCEPT) {
        if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            folder = toWindowsPath(name);
            g_free(name);
        }
    }
    g_object_unref(dialog);
    if (!folder.empty() && *callback) {
        (*callback)(folder);
    }
}

}  // namespace

void chooseFolder(const HostWindow* owner, const std::string& title,
                  const std::wstring& startFolder,
                  std::function<void(const std::wstring&)> chosen) {
    // Without a display GTK cannot start, and the callback is dropped uncalled.
    if (!gtk_init_check(nullptr, nullptr)) {
        return;
    }
    GtkWindow* parent = owner ? GTK_WINDOW(owner->nativeHandle()) : nullptr;
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
    gtk_file_chooser_set_create_folders(GTK_FILE_CHOOSER(dialog), TRUE);
    // An unmapped start folder leaves GTK's default starting folder.
    const std::string start = toHostPath(startFolder);
    if (!start.empty()) {
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), start.c_str());
    }
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    // The dialog and the callback live until the response, which frees both.
    g_signal_connect(dialog, "response", G_CALLBACK(onResponse),
                     std::make_unique<Chosen>(std::move(chosen)).release());
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace platform
