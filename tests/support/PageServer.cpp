/*
 * Answers each HTTP request on a loopback connection with the page stored for its path, or an
 * empty 404, then closes the connection. Bytes gather in a socket property across readyRead
 * signals until the blank line ending the headers arrives; request bodies are never parsed.
 */
#include "PageServer.h"

#include <QTcpSocket>

PageServer::PageServer()
{
    connect(&m_server, &QTcpServer::newConnection, this, &PageServer::accept);
}

void PageServer::accept()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        // Owned by the server, so sockets still open go with it; a disconnected socket deletes
        // itself.
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void PageServer::answer(QTcpSocket* socket)
{
    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", request);
    if (!request.contains("\r\n\r\n"))
        return;
    const QList<QByteArray> requestLine = request.left(request.indexOf("\r\n")).split(' ');
    const QString target = QString::fromLatin1(requestLine.value(1));
    // The query is dropped before lookup, so "/a?x=1" finds the page set for "/a"; with no '?',
    // indexOf gives -1 and left(-1) keeps the whole target.
    const QString path = target.left(target.indexOf(QLatin1Char('?')));
    const auto page = m_pages.constFind(path);
    const QByteArray status = page == m_pages.cend() ? "404 Not Found" : "200 OK";
    const QByteArray body = page == m_pages.cend() ? QByteArray() : *page;
    socket->write("HTTP/1.1 " + status + "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                  QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    socket->disconnectFromHost();
}
