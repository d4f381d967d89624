#pragma once

#include "shell/frameless/CFramelessWindow.h"

#include <memory>

namespace Ui {
class AboutMeClass;
}

// The About window: the logo, the application's name and version, a version check and the links to the
// storefront's website and legal pages, which open in the desktop's browser. Closing only hides it.
class AboutMe final : public CFramelessWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AboutMe)

public:
    explicit AboutMe(QWidget* parent = nullptr);
    ~AboutMe() override;

    void setAccount(const QString& uid, const QString& productCode, const QString& authToken);

    // "Version " + name + " - " + code.
    static QString versionLine(const QString& versionName, int versionCode);
    // A legal page of the storefront: `apiHost` as configured (ending in "/"), then
    // "/agreement/show/type/<type>/productCode/" and the product code.
    static QString agreementUrl(const QString& apiHost, int type, const QString& productCode);

public slots:
    void closeButtonClicked();
    void linkButton1();
    void linkButton1_2();
    void linkButton1_3();
    void linkButton1_4();
    void linkButton1_5();
    void checkVersion();

private:
    void openAgreement(int type);

    std::unique_ptr<Ui::AboutMeClass> m_ui;
    QString m_uid;
    QString m_productCode;
    QString m_authToken;
};
