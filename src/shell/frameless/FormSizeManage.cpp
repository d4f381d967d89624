/*
 * Stores the main window size as plain "W,H" text in a file under the application's Data/conf
 * folder, written atomically through QSaveFile.
 */
#include "shell/frameless/FormSizeManage.h"

#include "app/QApi.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

QString FormSizeManage::sizeFilePath()
{
    return QApi::instance()->applicationDir() + QStringLiteral("/Data/conf/22780358870497643540117482425477");
}

bool FormSizeManage::saveWindowSize(int width, int height)
{
    const QString path = sizeFilePath();
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        qDebug() << "cannot create the folder for the window size file" << path;
        return false;
    }
    // Written aside and renamed, so a full disk or a crash never leaves a half-written size behind.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        qDebug() << "cannot write the window size file" << path << file.errorString();
        return false;
    }
    // For 1280 by 720 the content is exactly "1280,720", with no newline.
    file.write(QByteArray::number(width) + ',' + QByteArray::number(height));
    // Until commit the old file is untouched; a failed commit discards the temporary copy.
    if (!file.commit()) {
        qDebug() << "cannot write the window size file" << path << file.errorString();
        return false;
    }
    return true;
}
