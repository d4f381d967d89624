/*
 * Builds the About window from its form and fills in the name and version from the application's
 * configuration. Each link button opens a page in the desktop's browser. The website button opens
 * the configured website; the other link buttons build a legal-page address from the API host, an
 * agreement type and the product code stored by setAccount, so the product code in that address is
 * whatever setAccount last stored, or empty.
 */
#include "shell/dialogs/AboutMe.h"

#include "app/QApi.h"
#include "shell/bridge/DesktopServices.h"
#include "ui_AboutMe.h"

#include <QPushButton>
#include <QUrl>

// Outside any namespace, as the resource system requires.
static void initAboutImages()
{
    Q_INIT_RESOURCE(gcimages);
}

AboutMe::AboutMe(QWidget* parent)
    : CFramelessWindow(parent)
    , m_ui(std::make_unique<Ui::AboutMeClass>())
{
    // The images must be registered before setupUi so that the form's pictures resolve.
    initAboutImages();
    m_ui->setupUi(this);

    connect(m_ui->closeButton, &QPushButton::clicked, this, &AboutMe::closeButtonClicked);
    connect(m_ui->linkButton1, &QPushButton::clicked, this, &AboutMe::linkButton1);
    connect(m_ui->linkButton1_2, &QPushButton::clicked, this, &AboutMe::linkButton1_2);
    connect(m_ui->linkButton1_3, &QPushButton::clicked, this, &AboutMe::linkButton1_3);
    connect(m_ui->linkButton1_4, &QPushButton::clicked, this, &AboutMe::linkButton1_4);
    connect(m_ui->linkButton1_5, &QPushButton::clicked, this, &AboutMe::linkButton1_5);
    connect(m_ui->checkVersion, &QPushButton::clicked, this, &AboutMe::checkVersion);

    const QApi* api = QApi::instance();
    m_ui->appName->setText(api->appName());
    m_ui->versionNo->setText(versionLine(api->versionName(), api->versionNo()));
    // The version note stays hidden until the check button is pressed.
    m_ui->versionTips->hide();
}

AboutMe::~AboutMe() = default;

void AboutMe::setAccount(const QString& uid, const QString& productCode, const QString& authToken)
{
    m_uid = uid;
    m_productCode = productCode;
    m_authToken = authToken;
}

QString AboutMe::versionLine(const QString& versionName, int versionCode)
{
    // For example, ("2.1", 35) gives "Version 2.1 - 35".
    return QStringLiteral("Version ") + versionName + QStringLiteral(" - ") + QString::number(versionCode);
}

QString AboutMe::agreementUrl(const QString& apiHost, int type, const QString& productCode)
{
    // With an apiHost of "H/", type 2 and product "P", this gives
    // "H//agreement/show/type/2/productCode/P".
    return apiHost + QStringLiteral("/agreement/show/type/") + QString::number(type) + QStringLiteral("/productCode/") +
           productCode;
}

void AboutMe::closeButtonClicked()
{
    // Hiding keeps the window and its stored account values for the next time it is shown.
    hide();
}

void AboutMe::linkButton1()
{
    DesktopServices::instance()->openUrl(QUrl(QApi::instance()->website(), QUrl::TolerantMode));
}

void AboutMe::linkButton1_2()
{
    // The buttons map to agreement types out of order: _2 to 2, _3 to 1, _4 to 3 and _5 to 4.
    openAgreement(2);
}

void AboutMe::linkButton1_3()
{
    openAgreement(1);
}

void AboutMe::linkButton1_4()
{
    openAgreement(3);
}

void AboutMe::linkButton1_5()
{
    openAgreement(4);
}

void AboutMe::checkVersion()
{
    m_ui->versionTips->show();
}

void AboutMe::openAgreement(int type)
{
    // QUrl keeps the doubled slash after a host that ends in "/": the storefront's addresses are taken as given.
    DesktopServices::instance()->openUrl(
        QUrl(agreementUrl(QApi::instance()->apiHost(), type, m_productCode), QUrl::TolerantMode));
}
