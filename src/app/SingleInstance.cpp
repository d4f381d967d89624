#include "app/SingleInstance.h"

#include "platform/RuntimeFolder.h"

#include <QDebug>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

SingleInstance::SingleInstance(const QString& key, QObject* parent)
    : QObject(parent)
    , m_key(key)
{}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
    delete m_lock;
}

QString SingleInstance::endpoint() const
{
    return m_dir + QLatin1Char('/') + m_key;
}

bool SingleInstance::claim()
{
    if (!m_lock) {
        // Never a shared folder such as /tmp: another user could take the lock first, or listen in our place.
        const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        m_dir = RuntimeFolder::forCurrentUser(cache.isEmpty() ? QString() : cache + QStringLiteral("/run"));
        if (m_dir.isEmpty()) {
            qWarning() << "single instance: no private folder for the lock, running without the check";
            return true;
        }
        m_lock = new QLockFile(endpoint() + QStringLiteral(".lock"));
        // Never treat a live owner's lock as stale by age; a dead owner's lock is
        // recognised by its process id and taken over at once.
        m_lock->setStaleLockTime(0);
    }
    if (!m_lock->tryLock(0)) {
        notifyRunningInstance();
        return false;
    }

    // We own the lock, so any server socket of that name was left by a crashed instance.
    QLocalServer::removeServer(endpoint());
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::readActivation);
    if (!m_server->listen(endpoint()))
        qWarning() << "single instance: cannot listen on" << endpoint() << m_server->errorString();
    return true;
}

void SingleInstance::readActivation()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (socket->readAll().contains(kActivationMessage))
                emit activationRequested();
        });
    }
}

bool SingleInstance::notifyRunningInstance() const
{
    QLocalSocket socket;
    socket.connectToServer(endpoint());
    if (!socket.waitForConnected(1000))
        return false;
    socket.write(kActivationMessage);
    const bool sent = socket.waitForBytesWritten(1000);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(1000);
    return sent;
}
