#pragma once

#include <QString>

#include <functional>

// Asks the user for a folder with the platform's folder dialog, brought to the front by a tiny transparent owner
// window even while the client is behind other windows. Tests answer in its place.
class FolderPicker final
{
public:
    using Answer = std::function<QString(const QString& caption)>;

    FolderPicker() = delete;

    // The chosen folder; "" when the user cancelled.
    static QString chooseFolder(const QString& caption);
    // Tests only: answer every question with `answer` (empty: show the real dialog again).
    static void setTestAnswer(Answer answer);
};
