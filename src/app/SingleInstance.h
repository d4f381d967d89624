#pragma once

#include <QObject>

class QLocalServer;
class QLockFile;

// One running client per product: the first start owns a lock file and a
// local server; a later start asks it to come to the front and steps back.
class SingleInstance final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SingleInstance)

public:
    // The message a second start sends (the first user window message number + 200).
    static constexpr const char* kActivationMessage = "1224";

    explicit SingleInstance(const QString& key, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is the only instance. Otherwise asks the running
    // instance to show itself (when it is already listening) and returns false.
    bool claim();

signals:
    void activationRequested();

private:
    void readActivation();
    bool notifyRunningInstance() const;
    // The lock file and server socket path, without the lock's suffix.
    QString endpoint() const;

    QString m_key;
    // The private folder of the lock and the server; empty until claim() found one.
    QString m_dir;
    QLockFile* m_lock = nullptr;
    QLocalServer* m_server = nullptr;
};
