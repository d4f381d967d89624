/*
 * Derives the updater's folder from argv[0] by string handling alone, then checks with stat that
 * the result exists and is a directory.
 */
#include "AppDirectory.h"

#include "SystemError.h"

#include <climits>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

std::string AppDirectory::fromInvocation(const char* argv0, std::string* error)
{
    char buffer[PATH_MAX];
    // A working directory longer than PATH_MAX makes getcwd fail, and that is reported as an
    // error.
    if (!::getcwd(buffer, sizeof buffer)) {
        *error = systemError("working directory");
        return {};
    }
    // A null argv[0] is treated as empty. An empty name holds no slash, so it yields the working
    // directory.
    const std::string folder = folderOf(argv0 ? argv0 : "", buffer);
    struct stat info = {};
    if (::stat(folder.c_str(), &info) != 0) {
        *error = systemError(folder);
        return {};
    }
    if (!S_ISDIR(info.st_mode)) {
        *error = folder + ": not a directory";
        return {};
    }
    return folder;
}

std::string AppDirectory::folderOf(const std::string& invokedAs, const std::string& workingDirectory)
{
    // Example: "./bin/updater" run in "/home/u" becomes "/home/u/./bin/updater". Splitting keeps
    // home, u, bin and updater, and dropping the last part gives "/home/u/bin".
    if (invokedAs.find('/') == std::string::npos)
        return workingDirectory;
    const std::string path = invokedAs.front() == '/' ? invokedAs : workingDirectory + "/" + invokedAs;

    // ".." stays: with links in the path only the file system knows where it leads.
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Using <= lets the part after the last slash be read. A trailing or doubled slash produces an
    // empty part, which is skipped.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(start, end - start);
        if (!part.empty() && part != ".")
            parts.push_back(part);
        start = end + 1;
    }
    if (!parts.empty())
        parts.pop_back(); // the program's own name
    std::string folder;
    for (const std::string& part : parts)
        folder += "/" + part;
    // "/updater" leaves no parts after the program name is dropped, so the folder becomes "/".
    return folder.empty() ? "/" : folder;
}
