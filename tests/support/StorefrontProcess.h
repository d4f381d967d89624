#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

// Runs the local storefront service (the built `storefront` program) on a
// free loopback port for a test, and talks to its control endpoints. The
// server is stopped when the object goes.
//
//     StorefrontProcess server(StorefrontProcess::sampleCatalogue());
//     QVERIFY2(server.start(), qPrintable(server.errorString()));
//     server.setFaults({{"drop-after", 1000}});
class StorefrontProcess final
{
public:
    explicit StorefrontProcess(const QString& catalogueDir = sampleCatalogue(), const QStringList& extraArguments = {});
    ~StorefrontProcess();

    Q_DISABLE_COPY_MOVE(StorefrontProcess)

    // Starts the server and waits for the port it picked. Safe to call again.
    bool start();
    void stop();
    bool isRunning() const;
    QString errorString() const { return m_error; }

    quint16 port() const { return m_port; }
    qint64 processId() const;
    // "http://127.0.0.1:PORT", without a trailing slash.
    QUrl baseUrl() const;
    // The base URL followed by a path with an optional query, taken verbatim.
    QUrl url(const QString& pathAndQuery) const;

    // One blocking HTTP exchange that sends the path exactly as given (no
    // normalisation, unlike QUrl) and spins no event loop.
    struct Reply
    {
        int status = 0;                       // 0 when the exchange failed
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;

        QJsonObject json() const;
    };
    Reply request(const QByteArray& method, const QString& pathAndQuery, const QByteArray& body = QByteArray(),
                  const QByteArray& contentType = QByteArray(), const QMap<QByteArray, QByteArray>& headers = {}) const;

    // Control endpoints. Fault names are those of the command line without
    // the dashes: "drop-after", "ignore-range", "stall-ms", "fail-500",
    // "throttle", "redirect", "replace-file", "no-length", "fault-count",
    // "fault-path". Unnamed switches keep their value.
    bool setFaults(const QVariantMap& faults) const;
    // Faults back to the command line's, counters zeroed, sign-in state,
    // messages and published versions as at start.
    bool reset() const;
    QJsonObject faults() const;
    QJsonObject stats() const;
    // A game of the listing (GET /api/catalogue) by its productId; empty when it is not listed.
    QJsonObject listedGame(const QString& productId) const;
    bool markQrScanned(const QString& token, const QString& username = QStringLiteral("demo")) const;
    QString smsCode(const QString& phone) const;
    bool publish(const QString& productId, const QString& versionNo) const;

    // What the server sends for a file of these bytes while "replace-file"
    // is "size" or "same-size" (see storefront/README.md).
    static QByteArray replacedFile(const QByteArray& original, const QString& mode);

    static QString programPath();
    static QString wwwDir();
    // The sample catalogue of the build (<build>/samples), written by
    // storefront/samples/make-samples the first time it is asked for.
    static QString sampleCatalogue();

private:
    QString m_catalogueDir;
    QStringList m_extraArguments;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_error;
};
