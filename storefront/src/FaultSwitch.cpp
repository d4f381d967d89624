/*
 * Holds the shared fault settings and the command-line ones behind one mutex that every method
 * locks. takeFor() hands each matching file request a copy and counts down counted sets.
 */
#include "FaultSwitch.h"

FaultSwitch::FaultSwitch(const FaultSettings& initial)
    : m_initial(initial)
    , m_current(initial)
{}

FaultSettings FaultSwitch::current() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_current;
}

void FaultSwitch::set(const FaultSettings& settings)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_current = settings;
}

void FaultSwitch::reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_current = m_initial;
}

FaultSettings FaultSwitch::takeFor(const std::string& path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_current.any())
        return {};
    if (!m_current.pathFilter.empty() && path.find(m_current.pathFilter) == std::string::npos)
        return {};
    FaultSettings taken = m_current;
    // The caller gets the copy made before the count goes down. The last use of a counted set
    // clears to plain defaults, not to the initial settings: with count 2, two requests see faults
    // and the third sees none.
    if (m_current.count > 0 && --m_current.count == 0)
        m_current = FaultSettings();
    return taken;
}
