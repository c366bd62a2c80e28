/*
 * Shows a GTK dialog for opening a file or choosing a folder and reports the chosen local path.
 * GTK is started on the first call, and the outcome is cached, so without a display each later
 * call returns at once. The dialog runs modally; after it is destroyed, pending GTK events are
 * processed so that the window is gone before control returns. The chosen path is checked with
 * stat to be a regular file, or a folder when one was asked for.
 */
#include "ofSystemUtils.h"

#include <gtk/gtk.h>
#include <sys/stat.h>

namespace {

// GTK is started on the first dialog only; 1 when it runs, -1 when it
// cannot (no display), 0 before the first try.
int gtkState = 0;

bool gtkReady()
{
    if (gtkState == 0) {
        // The program's own number formatting must not change with the
        // user's locale.
        gtk_disable_setlocale();
        gtkState = gtk_init_check(nullptr, nullptr) ? 1 : -1;
    }
    return gtkState > 0;
}

void drainEvents()
{
    while (gtk_events_pending()) gtk_main_iteration();
    // Sends the window's removal to the display at once instead of at the next GTK call.
    if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
}

std::string validUtf8(const std::string& text)
{
    // GTK takes UTF-8 titles; invalid bytes are replaced in a newly allocated copy, which is freed
    // after it has been copied.
    if (g_utf8_validate(text.c_str(), static_cast<gssize>(text.size()), nullptr)) return text;
    gchar* fixed = g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size()));
    std::string result = fixed;
    g_free(fixed);
    return result;
}

bool isKind(const std::string& path, bool folder)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    // stat follows symbolic links, so a link to a folder counts as a folder.
    return folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
}

std::string lastComponent(const std::string& path)
{
    // Trailing slashes are dropped first: "/home/a/" gives "a", and "/" gives an empty name.
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

} // namespace

ofFileDialogResult::ofFileDialogResult() : bSuccess(false) {}

std::string ofFileDialogResult::getName() const
{
    return fileName;
}

std::string ofFileDialogResult::getPath() const
{
    return filePath;
}

ofFileDialogResult ofSystemLoadDialog(std::string windowTitle, bool bFolderSelection, std::string defaultPath)
{
    ofFileDialogResult result;
    if (!gtkReady()) return result;

    const GtkFileChooserAction action =
        bFolderSelection ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkWidget* dialog = gtk_file_chooser_dialog_new(validUtf8(windowTitle).c_str(), nullptr, action,
                                                    "_Cancel", GTK_RESPONSE_CANCEL, "_Open",
                                                    GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    // Restricts the dialog to local files, so the chosen item has a filename that stat can check.
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    if (!defaultPath.empty()) {
        if (isKind(defaultPath, true))
            gtk_file_chooser_set_current_folder(chooser, defaultPath.c_str());
        else if (isKind(defaultPath, false))
            gtk_file_chooser_set_filename(chooser, defaultPath.c_str());
    }

    gtk_window_present(GTK_WINDOW(dialog));
    const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
    if (response == GTK_RESPONSE_ACCEPT) {
        // The returned name is newly allocated, or null when there is none.
        if (gchar* chosen = gtk_file_chooser_get_filename(chooser)) {
            const std::string path = chosen;
            g_free(chosen);
            // Checked again with stat, so a path of the wrong kind, or one that no longer exists,
            // leaves bSuccess false.
            if (isKind(path, bFolderSelection)) {
                result.filePath = path;
                result.fileName = lastComponent(path);
                result.bSuccess = true;
            }
        }
    }
    gtk_widget_destroy(dialog);
    drainEvents();
    return result;
}
