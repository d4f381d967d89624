#pragma once

#include <string>

// The downloaded client program, "<appDir>/Data/update/launcher", opened for reading.
//
// Only a plain, non-empty file that starts like a program (an ELF header or "#!") is used: a link is not followed
// (what it points to was not downloaded by the client), and an error page saved in its place must not become the
// client. Whatever lies there is removed after the attempt, so a bad file cannot bring the updater back at every
// start; a non-empty folder is left alone.
class UpdateFile
{
public:
    enum class State
    {
        Missing,
        Unusable,
        Ready,
    };

    explicit UpdateFile(std::string path);
    ~UpdateFile();
    UpdateFile(const UpdateFile&) = delete;
    UpdateFile& operator=(const UpdateFile&) = delete;

    // Ready leaves the file open for fd(); otherwise *reason says why not.
    State open(std::string* reason);
    int fd() const { return m_fd; }
    bool remove(std::string* error);

    const std::string& path() const { return m_path; }

private:
    void close();

    std::string m_path;
    int m_fd = -1;
};
