#pragma once

#include <QObject>

class QSoundEffect;

// The sound of a new message, played when the user's "useSound" setting allows it.
class MessageSound final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MessageSound)

public:
    static const QString kSource;

    explicit MessageSound(QObject* parent = nullptr);
    ~MessageSound() override;

    // Plays the sound unless sound is switched off; returns whether it was started.
    bool play();

private:
    QSoundEffect* m_effect = nullptr;
};
