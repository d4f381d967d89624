#pragma once

#include <QJsonObject>
#include <QtGlobal>

#include <string>

// Misbehaviours the file routes can be told to show, so that clients can be
// tested against a peer that drops, stalls, lies about ranges or fails.
struct FaultSettings
{
    qint64 dropAfter = -1; // close the connection after this many body bytes; -1 is off
    bool ignoreRange = false;
    int stallMs = 0;
    bool fail500 = false;
    qint64 throttleBytesPerSecond = 0;
    bool redirect = false;
    // Serve every file as a newer version of itself: "size" (another size), "same-size" (the same size, other
    // bytes and validators), or "" for the file as it is.
    std::string replaceFile;
    bool noLength = false;  // send bodies chunked, without Content-Length
    int count = 0;          // how many more file requests the faults apply to; 0 means all
    std::string pathFilter; // only file paths containing this text; empty means all

    bool any() const;

    // Sets one switch by its command-line name without the dashes, e.g.
    // "drop-after". Returns false with a reason for an unknown name or a bad value.
    bool apply(const std::string& name, const std::string& value, std::string* error);

    QJsonObject toJson() const;

    static const char* const names[];
};
