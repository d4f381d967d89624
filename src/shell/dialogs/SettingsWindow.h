#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

class DialogPage;
class QWidget;

// The settings window: a dialog page showing the bundled settings page, on top of the other windows, with the
// labels of the page translated (context "DialogPage").
class SettingsWindow final
{
public:
    SettingsWindow() = delete;

    static QString pageUrl();
    // The label keys of the settings page.
    static QStringList languageKeys();
    // Each key mapped to its translation (the key itself without one).
    static QMap<QString, QString> languageMap();
    // A hidden window with the page loading; the owner connects its signals.
    static DialogPage* create(const QString& authToken, const QString& productCode, QWidget* parent = nullptr);
};
