#pragma once

namespace Json::detail {

// What a failed accessor hands out instead of a member. It is reset on every use, so whatever a caller
// wrote into the previous one does not leak into the next failed call.
template <typename T>
T& fallback()
{
    static thread_local T value;
    value = T();
    return value;
}

} // namespace Json::detail
