#pragma once

#include <QString>

// The main window's remembered size: "W,H" in a fixed file under Data/conf.
class FormSizeManage final
{
public:
    FormSizeManage() = delete;

    static QString sizeFilePath();
    // Replaces the file's content with "width,height". Returns false when it could not be written; the previous
    // content then stays as it was.
    static bool saveWindowSize(int width, int height);
};
