#pragma once

#include "GameEntry.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

// The games published from a folder: one JSON file per game version, package
// files beside them. The folder is read again whenever one of its JSON files
// changes, so a publisher can add games without restarting the service.
class Catalogue
{
public:
    explicit Catalogue(const QString& dir);

    QString dir() const { return m_dir; }

    // Every valid entry, all versions.
    std::shared_ptr<const std::vector<GameEntry>> entries();

    // The newest published version of each game as the pages read it; with
    // allVersions every entry is listed.
    QJsonArray listing(const QString& baseUrl, bool allVersions);

    // The path of a file the catalogue publishes for the product, or an empty
    // text when the name is not one of its package, logo or patch files.
    QString fileFor(const QString& productId, const QString& name);

    // Publishes an unpublished version until reset.
    bool publish(const QString& productId, const QString& versionNo);
    void resetPublished();

    static bool isBareFileName(const QString& name);
    static int compareVersions(const QString& a, const QString& b);

private:
    QString signature() const;
    std::vector<GameEntry> load() const;
    bool readEntry(const QString& filePath, GameEntry* entry, QString* problem) const;
    QJsonObject toJson(const GameEntry& entry, const QString& baseUrl) const;

    const QString m_dir;
    std::mutex m_mutex;
    QString m_signature;
    std::shared_ptr<const std::vector<GameEntry>> m_entries;
    std::set<std::pair<QString, QString>> m_published;
};
