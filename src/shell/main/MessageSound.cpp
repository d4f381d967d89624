#include "shell/main/MessageSound.h"

#include "app/QApi.h"

#include <QSoundEffect>
#include <QUrl>

const QString MessageSound::kSource = QStringLiteral("qrc:/images/Resources/images/message.wav");

MessageSound::MessageSound(QObject* parent)
    : QObject(parent)
{}

MessageSound::~MessageSound() = default;

bool MessageSound::play()
{
    if (QApi::instance()->systemConf(QStringLiteral("useSound"), QStringLiteral("1")) != QLatin1String("1"))
        return false;
    // Made on first use: a machine without sound output never opens an audio device.
    if (!m_effect) {
        m_effect = new QSoundEffect(this);
        m_effect->setSource(QUrl(kSource));
    }
    m_effect->play();
    return true;
}
