#pragma once

#include <cstdint>
#include <string>

// "7z x": two passes over the archive. The first decodes and checks every
// entry and adds up the unpacked size without writing anything; refused
// entries (each one named) end the run there. The second decodes on this
// thread while a TreeWriter makes the entries in an OutputTree on another.
class Extractor
{
public:
    struct Totals
    {
        std::uint64_t files = 0;
        std::uint64_t folders = 0;
        std::uint64_t links = 0;
        std::uint64_t bytes = 0;
    };

    Extractor(std::string archivePath, std::string outputPath, bool overwrite);

    // Prints the totals line, then (on success) "Everything is Ok"; errors go to
    // standard error. Returns the exit code.
    int run();

private:
    bool survey(Totals* totals);
    bool extract();
    void fail(const std::string& entry, const std::string& reason);

    std::string m_archivePath;
    std::string m_outputPath;
    bool m_overwrite;
    int m_errors = 0;
};
