/*
 * Checks archive entry names on their text alone, before anything touches the disk. split turns a
 * name into components below the output folder. linkStaysInside decides whether a symbolic link's
 * target stays inside, counting from the link's own components. join turns components back into a
 * slash path. The first two share the components helper, which cuts at every slash and keeps empty
 * pieces for the callers to drop.
 */
#include "EntryPath.h"

namespace EntryPath {

namespace {

Parts components(const std::string& text)
{
    Parts parts;
    std::size_t start = 0;
    // The test is <= so that a trailing slash still yields a last, empty piece: "a//b/" gives "a",
    // "", "b", "", and an empty text gives one empty piece.
    while (start <= text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string::npos)
            end = text.size();
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

} // namespace

bool split(const std::string& name, Parts* parts, std::string* reason)
{
    parts->clear();
    if (name.empty()) {
        *reason = "empty name";
        return false;
    }
    if (name[0] == '/') {
        *reason = "absolute path";
        return false;
    }
    for (std::string& part : components(name)) {
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            *reason = "path with \"..\"";
            return false;
        }
        parts->push_back(std::move(part));
    }
    return true;
}

bool linkStaysInside(const Parts& linkParts, const std::string& target, std::string* reason)
{
    if (target.empty()) {
        *reason = "symbolic link with an empty target";
        return false;
    }
    if (target[0] == '/') {
        *reason = "symbolic link to an absolute path";
        return false;
    }
    // The link's folder is linkParts without its own name; ".." climbs from there.
    long depth = static_cast<long>(linkParts.size()) - 1;
    bool sawName = false;
    for (const std::string& part : components(target)) {
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (sawName) {
                *reason = "symbolic link whose target has \"..\" after a name";
                return false;
            }
            // Example: a link at a/b/l starts at depth 2, so "../../x" reaches depth 0 and passes,
            // while "../../../x" goes to -1 and is refused.
            if (--depth < 0) {
                *reason = "symbolic link that leads out of the output folder";
                return false;
            }
        } else {
            sawName = true;
        }
    }
    return true;
}

std::string join(const Parts& parts, std::size_t count)
{
    std::string path;
    // A count above the number of parts is capped, so join(parts, parts.size()) is the whole path
    // and 0 gives an empty string.
    for (std::size_t i = 0; i < count && i < parts.size(); ++i) {
        if (i > 0)
            path += '/';
        path += parts[i];
    }
    return path;
}

} // namespace EntryPath
