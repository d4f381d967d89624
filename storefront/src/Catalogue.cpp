/*
 * Turns a folder of per-version JSON descriptions into game entries and serves them to the pages.
 * entries() builds a signature from every file's name, size and modification time on each call,
 * and reloads the whole folder only when that signature differs. The result is an immutable shared
 * vector, so a caller keeps a consistent snapshot while a reload replaces it. listing() and
 * fileFor() read such a snapshot, and publish() records extra published (productId, versionNo)
 * pairs in a set that survives reloads until resetPublished(). One mutex guards the signature, the
 * cached vector and that set.
 */
#include "Catalogue.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <map>

namespace {

// This file sits in the same folder but is not a catalogue entry, so load() passes over it.
const char* const usersFileName = "users.json";

// Numbers in catalogue files are accepted where text is expected; publishers
// write "versionNo": 2 as often as "2".
QString text(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isString())
        return value.toString().trimmed();
    // Sixteen significant digits print whole numbers with no exponent or fraction: 2 becomes "2"
    // and 2.5 becomes "2.5".
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', 16);
    // Missing, null, boolean, array and object values all read as empty, which the callers treat
    // as absent.
    return QString();
}

bool isDigits(const QString& text)
{
    // Empty text is not an id; without this check all_of would accept it.
    if (text.isEmpty())
        return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c >= '0' && c <= '9'; });
}

QString fileUrl(const QString& baseUrl, const QString& productId, const QString& name)
{
    // Only the file name is percent-encoded, so "my game.zip" becomes "my%20game.zip". The product
    // id goes in as it is, which relies on readEntry having accepted only digits.
    return baseUrl + "/files/" + productId + "/" + QString::fromLatin1(QUrl::toPercentEncoding(name));
}

QString absoluteUrl(const QString& baseUrl, const QString& address)
{
    // A server-relative address gains the base, so "/img/a.png" becomes base + "/img/a.png".
    // Anything else, including full addresses and empty text, is returned unchanged.
    if (address.startsWith('/'))
        return baseUrl + address;
    return address;
}

void warn(const QString& text)
{
    std::fprintf(stderr, "storefront: %s\n", text.toLocal8Bit().constData());
}

} // namespace

// The directory is made absolute once. The entry list starts empty, so nothing is listed before
// the first entries() call that finds a changed signature.
Catalogue::Catalogue(const QString& dir)
    : m_dir(QDir(dir).absolutePath())
    , m_entries(std::make_shared<const std::vector<GameEntry>>())
{}

bool Catalogue::isBareFileName(const QString& name)
{
    // A bare name has no directory part: "game.zip" passes, while "", ".hidden", "../x", "a/b",
    // "a\b" and names holding a NUL are refused. Joined to the folder, a bare name therefore names
    // a file directly in it.
    return !name.isEmpty() && !name.startsWith('.') && !name.contains('/') && !name.contains('\\') &&
           !name.contains(QChar(0));
}

int Catalogue::compareVersions(const QString& a, const QString& b)
{
    bool aNumeric = false;
    bool bNumeric = false;
    const qlonglong aNumber = a.toLongLong(&aNumeric);
    const qlonglong bNumber = b.toLongLong(&bNumeric);
    // When both are whole numbers they compare by value, so "10" is newer than "9" and the result
    // is -1, 0 or 1. If either is not a whole number, e.g. "1.2", plain text order decides and the
    // result is only negative, zero or positive.
    if (aNumeric && bNumeric)
        return aNumber < bNumber ? -1 : (aNumber > bNumber ? 1 : 0);
    return QString::compare(a, b);
}

QString Catalogue::signature() const
{
    QString result;
    // Package files count too: an entry skipped for a missing package comes
    // back once the package is copied in.
    const QFileInfoList files = QDir(m_dir).entryInfoList(QDir::Files, QDir::Name);
    // Each file gives one line, in name order, so adding, removing, resizing or touching any file
    // changes the text.
    for (const QFileInfo& info : files) {
        result += info.fileName() + '\t' + QString::number(info.size()) + '\t' +
                  QString::number(info.lastModified().toMSecsSinceEpoch()) + '\n';
    }
    return result;
}

std::shared_ptr<const std::vector<GameEntry>> Catalogue::entries()
{
    // The lock spans the directory scan and the reload, so concurrent callers reload once per
    // change and never see a half-built vector.
    std::lock_guard<std::mutex> lock(m_mutex);
    const QString current = signature();
    if (current != m_signature) {
        m_signature = current;
        // A fresh vector replaces the pointer rather than being changed in place, so snapshots
        // already handed out stay valid.
        m_entries = std::make_shared<const std::vector<GameEntry>>(load());
    }
    return m_entries;
}

std::vector<GameEntry> Catalogue::load() const
{
    std::vector<GameEntry> result;
    // Only *.json files are read, in name order; that order also decides which of two equal
    // versions listing() keeps.
    const QFileInfoList files = QDir(m_dir).entryInfoList({"*.json"}, QDir::Files, QDir::Name);
    for (const QFileInfo& info : files) {
        if (info.fileName() == QLatin1String(usersFileName))
            continue;
        GameEntry entry;
        QString problem;
        // A bad file costs only its own entry: the rest still load, and the reason goes to stderr.
        if (readEntry(info.absoluteFilePath(), &entry, &problem))
            result.push_back(entry);
        else
            warn(info.fileName() + " skipped: " + problem);
    }
    return result;
}

bool Catalogue::readEntry(const QString& filePath, GameEntry* entry, QString* problem) const
{
    QFile file(filePath);
    // Catalogue files are small; a huge one is a mistake, not a game.
    if (file.size() > 1024 * 1024) {
        *problem = "file larger than 1 MB";
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        *problem = file.errorString();
        return false;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError) {
        *problem = "not valid JSON: " + error.errorString() + " at offset " + QString::number(error.offset);
        return false;
    }
    if (!document.isObject()) {
        *problem = "not a JSON object";
        return false;
    }
    const QJsonObject object = document.object();
    entry->sourceFile = filePath;
    entry->productId = text(object, "productId");
    entry->productName = text(object, "productName");
    entry->logo = text(object, "logo");
    entry->platform = text(object, "platform");
    entry->url = text(object, "url");
    entry->package = text(object, "package");
    // Commands and description are taken as written: they are not trimmed, and a number there
    // reads as empty.
    entry->startcmd = object.value("startcmd").toString();
    entry->installcmd = object.value("installcmd").toString();
    entry->versionNo = text(object, "versionNo");
    entry->versionName = text(object, "versionName");
    entry->h5url = text(object, "h5url");
    entry->description = object.value("description").toString();
    // A missing or non-boolean "published" counts as true. Only an explicit false hides the entry
    // from listing(), until publish() names its version.
    entry->published = object.value("published").toBool(true);
    // Defaults are filled in before validation, so an entry without a platform is checked as
    // platform "1".
    if (entry->platform.isEmpty())
        entry->platform = "1";
    if (entry->versionNo.isEmpty())
        entry->versionNo = "1";
    if (entry->versionName.isEmpty())
        entry->versionName = "1.0.0";

    if (!isDigits(entry->productId)) {
        *problem = "\"productId\" must be decimal digits";
        return false;
    }
    if (entry->productName.isEmpty()) {
        *problem = "\"productName\" is missing";
        return false;
    }
    const bool isH5 = entry->platform == "3";
    // A package is checked whenever one is named, and one is required for a non-H5 game with no
    // url. Platform "1" with neither url nor package fails here, because an empty name is not
    // bare.
    if (!entry->package.isEmpty() || (!isH5 && entry->url.isEmpty())) {
        if (!isBareFileName(entry->package)) {
            *problem = "\"package\" must be the name of a file beside the catalogue file";
            return false;
        }
        if (!QFileInfo(QDir(m_dir).filePath(entry->package)).isFile()) {
            *problem = "package file \"" + entry->package + "\" not found";
            return false;
        }
    }
    if (isH5 && entry->h5url.isEmpty()) {
        *problem = "an H5 game (platform \"3\") needs \"h5url\"";
        return false;
    }
    // Only a relative logo is checked against the folder; one that starts with "/" or holds "://"
    // is an address and is kept as written. A missing logo only draws a warning, and the entry
    // stays.
    if (!entry->logo.isEmpty() && !entry->logo.startsWith('/') && !entry->logo.contains("://")) {
        if (!isBareFileName(entry->logo) || !QFileInfo(QDir(m_dir).filePath(entry->logo)).isFile()) {
            warn(QFileInfo(filePath).fileName() + ": logo \"" + entry->logo + "\" not found, left out");
            entry->logo.clear();
        }
    }
    const QJsonObject patch = object.value("patch").toObject();
    // An incomplete patch is dropped as a whole, so fromVersionNo and file are either both set or
    // both empty, and the entry itself is still accepted.
    if (!patch.isEmpty()) {
        entry->patchFromVersionNo = text(patch, "fromVersionNo");
        entry->patchFile = text(patch, "file");
        if (entry->patchFromVersionNo.isEmpty() || !isBareFileName(entry->patchFile) ||
            !QFileInfo(QDir(m_dir).filePath(entry->patchFile)).isFile()) {
            warn(QFileInfo(filePath).fileName() + ": patch needs \"fromVersionNo\" and an existing \"file\", left out");
            entry->patchFromVersionNo.clear();
            entry->patchFile.clear();
        }
    }
    return true;
}

QJsonObject Catalogue::toJson(const GameEntry& entry, const QString& baseUrl) const
{
    QString url = entry.url;
    QString size = "0";
    // An explicit url wins; otherwise a named package is addressed under /files/<productId>/. The
    // size is read from disk on every call and stays "0" for an entry without a package.
    if (!entry.package.isEmpty()) {
        if (url.isEmpty())
            url = fileUrl(baseUrl, entry.productId, entry.package);
        size = QString::number(QFileInfo(QDir(m_dir).filePath(entry.package)).size());
    }
    QString logo = entry.logo;
    // A bare logo name is served beside the package. An empty logo is not bare, so it passes
    // through absoluteUrl and stays empty.
    if (isBareFileName(logo))
        logo = fileUrl(baseUrl, entry.productId, logo);
    else
        logo = absoluteUrl(baseUrl, logo);

    QJsonObject object{
        {"productId", entry.productId},
        {"productName", entry.productName},
        {"logo", logo},
        {"platform", entry.platform},
        {"url", url},
        {"package", entry.package},
        {"startcmd", entry.startcmd},
        {"installcmd", entry.installcmd},
        {"versionNo", entry.versionNo},
        {"versionName", entry.versionName},
        {"h5url", absoluteUrl(baseUrl, entry.h5url)},
        {"size", size},
        {"description", entry.description},
    };
    // The patch is added only when readEntry kept it, with the same file URL form and its current
    // size on disk.
    if (!entry.patchFile.isEmpty()) {
        object.insert("patch", QJsonObject{
                                   {"fromVersionNo", entry.patchFromVersionNo},
                                   {"file", entry.patchFile},
                                   {"url", fileUrl(baseUrl, entry.productId, entry.patchFile)},
                                   {"size", QString::number(QFileInfo(QDir(m_dir).filePath(entry.patchFile)).size())},
                               });
    }
    return object;
}

QJsonArray Catalogue::listing(const QString& baseUrl, bool allVersions)
{
    // entries() locks m_mutex itself, so it is called before the lock is taken here; calling it
    // under the lock would block on the same non-recursive mutex. The published set is copied so
    // the rest runs without the lock.
    const std::shared_ptr<const std::vector<GameEntry>> all = entries();
    std::set<std::pair<QString, QString>> published;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        published = m_published;
    }

    std::vector<const GameEntry*> chosen;
    // With allVersions, every entry is listed, published or not.
    if (allVersions) {
        for (const GameEntry& entry : *all)
            chosen.push_back(&entry);
    } else {
        std::map<QString, const GameEntry*> newest;
        for (const GameEntry& entry : *all) {
            // An entry marked not published still counts when its (productId, versionNo) pair was
            // published at run time.
            if (!entry.published && !published.count({entry.productId, entry.versionNo}))
                continue;
            const GameEntry*& slot = newest[entry.productId];
            // On a tie the earlier entry stays, so of two files with the same version, the one
            // first in name order wins.
            if (!slot || compareVersions(entry.versionNo, slot->versionNo) > 0)
                slot = &entry;
        }
        for (const auto& item : newest)
            chosen.push_back(item.second);
    }
    // Shorter ids sort first, so digit-only ids come out in numeric order, "9" before "10". Within
    // a product, versions run from oldest to newest.
    std::stable_sort(chosen.begin(), chosen.end(), [](const GameEntry* a, const GameEntry* b) {
        if (a->productId.size() != b->productId.size())
            return a->productId.size() < b->productId.size();
        if (a->productId != b->productId)
            return a->productId < b->productId;
        return compareVersions(a->versionNo, b->versionNo) < 0;
    });

    QJsonArray result;
    for (const GameEntry* entry : chosen)
        result.append(toJson(*entry, baseUrl));
    return result;
}

QString Catalogue::fileFor(const QString& productId, const QString& name)
{
    // Names with a directory part are refused before any lookup and never reach the folder path.
    if (!isBareFileName(name))
        return QString();
    const std::shared_ptr<const std::vector<GameEntry>> all = entries();
    for (const GameEntry& entry : *all) {
        if (entry.productId != productId)
            continue;
        // Any version of the product may supply the file, published or not. A logo given as an
        // address never matches, because it contains '/'.
        if (name == entry.package || name == entry.patchFile || name == entry.logo)
            return QDir(m_dir).filePath(name);
    }
    return QString();
}

bool Catalogue::publish(const QString& productId, const QString& versionNo)
{
    const std::shared_ptr<const std::vector<GameEntry>> all = entries();
    // Only a pair present in the current entries can be published. The set is never pruned, so a
    // pair stays published across reloads, even after its file is gone, until resetPublished().
    const bool known = std::any_of(all->begin(), all->end(), [&](const GameEntry& entry) {
        return entry.productId == productId && entry.versionNo == versionNo;
    });
    if (!known)
        return false;
    // The lock is taken only after entries() returns, since that call locks the same mutex.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_published.insert({productId, versionNo});
    return true;
}

void Catalogue::resetPublished()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_published.clear();
}
