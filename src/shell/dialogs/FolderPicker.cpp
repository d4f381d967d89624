/*
 * Shows the platform folder dialog, starting on the desktop, under a transparent tool window shown
 * just for the call so the dialog comes to the front, or returns the answer a test installed.
 */
#include "shell/dialogs/FolderPicker.h"

#include <QFileDialog>
#include <QStandardPaths>
#include <QWidget>

namespace {
FolderPicker::Answer g_testAnswer;
}

QString FolderPicker::chooseFolder(const QString& caption)
{
    // An installed test answer replaces the dialog entirely.
    if (g_testAnswer)
        return g_testAnswer(caption);
    QWidget owner(nullptr, Qt::Tool | Qt::WindowTitleHint);
    owner.setWindowTitle(QStringLiteral("Temp Window"));
    owner.resize(200, 10);
    owner.setWindowOpacity(0);
    owner.show();
    const QString folder = QFileDialog::getExistingDirectory(
        &owner, caption, QStandardPaths::writableLocation(QStandardPaths::DesktopLocation), QFileDialog::ShowDirsOnly);
    owner.hide();
    return folder;
}

void FolderPicker::setTestAnswer(Answer answer)
{
    g_testAnswer = std::move(answer);
}
