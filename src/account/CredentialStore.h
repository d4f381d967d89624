#pragma once

#include <QMap>
#include <QString>

// The signed-in account (uid and token) kept between runs in one small file per product, encrypted under a key
// derived from this machine so that a copied file does not open elsewhere. No state is held in memory; every
// call reads or writes the file. Safe to call from any thread: the file is replaced atomically.
namespace CredentialStore {

// The 16-character key for a machine identity text: whitespace simplified, the first 16 characters of a
// longer text, a shorter one padded with "q", the fixed fallback for an empty one.
QString deviceKeyFrom(const QString& identityText);

// The key of this machine, computed afresh on every call.
QString deviceKey();

// The full path of the credential file, creating its directory; empty when there is no cache location.
QString credentialFilePath();

// "uid" and "token", or an empty map when nothing (readable under this machine's key) is stored.
QMap<QString, QString> loadCredentials();

// Replaces the stored credentials. Returns false when the file could not be written; the previous file
// is then left as it was.
bool saveCredentials(const QString& uid, const QString& token);

// Deletes the credential file if there is one.
void clearCredentials();

} // namespace CredentialStore
