#pragma once

#include <string>

// The application directory the updater works on: the folder of the path it was started by.
//
// Per-user application directories link their helper programs to a shared read-only template, so the folder is
// taken from the path as given (made absolute against the working directory, "." and empty parts dropped) and never
// from the resolved program file: that would be the template. Started by a bare name (found on PATH), there is no
// folder to take, and the working directory is used: the client runs in its application directory and passes it on.
class AppDirectory
{
public:
    // Empty with *error set when there is no usable folder.
    static std::string fromInvocation(const char* argv0, std::string* error);

private:
    static std::string folderOf(const std::string& invokedAs, const std::string& workingDirectory);
};
