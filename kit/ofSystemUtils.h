#pragma once
// The system's open-file dialog.

#include <string>

class ofFileDialogResult {
public:
    ofFileDialogResult();

    // The chosen file's name without its folder.
    std::string getName() const;
    // The chosen file's full path.
    std::string getPath() const;

    std::string filePath;
    std::string fileName;
    bool bSuccess;
};

// Shows a modal open-file dialog titled windowTitle and blocks until it is
// closed. bSuccess is set, with the path and the name, only when a regular
// local file was chosen (a folder with bFolderSelection). defaultPath, when
// given, is the folder the dialog starts in, or a file it starts on. Without
// a display, or on cancel, bSuccess is false and both strings are empty.
ofFileDialogResult ofSystemLoadDialog(std::string windowTitle = "", bool bFolderSelection = false,
                                      std::string defaultPath = "");
