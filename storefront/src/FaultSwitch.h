#pragma once

#include "FaultSettings.h"

#include <mutex>

// The fault settings shared by every connection thread. Counted faults are
// used up one file request at a time.
class FaultSwitch
{
public:
    explicit FaultSwitch(const FaultSettings& initial);

    FaultSettings current() const;
    void set(const FaultSettings& settings);
    // Back to the settings given on the command line.
    void reset();

    // The faults one file request for path must show; takes one use of a counted set.
    FaultSettings takeFor(const std::string& path);

private:
    mutable std::mutex m_mutex;
    const FaultSettings m_initial;
    FaultSettings m_current;
};
