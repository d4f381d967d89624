#include "app/SingleInstance.h"

#include <QDebug>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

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

bool SingleInstance::claim()
{
    if (!m_lock) {
        m_lock = new QLockFile(QDir::tempPath() + QLatin1Char('/') + m_key + QStringLiteral(".lock"));
        // Never treat a live owner's lock as stale by age; a dead owner's lock is
        // recognised by its process id and taken over at once.
        m_lock->setStaleLockTime(0);
    }
    if (!m_lock->tryLock(0)) {
        notifyRunningInstance();
        return false;
    }

    // We own the lock, so any server socket of that name was left by a crashed instance.
    QLocalServer::removeServer(m_key);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::readActivation);
    if (!m_server->listen(m_key))
        qWarning() << "single instance: cannot listen on" << m_key << m_server->errorString();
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
    socket.connectToServer(m_key);
    if (!socket.waitForConnected(1000))
        return false;
    socket.write(kActivationMessage);
    const bool sent = socket.waitForBytesWritten(1000);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(1000);
    return sent;
}
