#pragma once

#include <QtGlobal>

#include <string>

// The outcome of a request's Range header against a file of a known size.
// Only single byte ranges are honoured; anything else is answered with the
// whole file, which the protocol allows.
struct ByteRange
{
    enum class Kind
    {
        Whole,
        Partial,
        Unsatisfiable
    };

    Kind kind = Kind::Whole;
    qint64 first = 0;
    qint64 last = -1;

    qint64 length() const { return last - first + 1; }

    static ByteRange parse(const std::string& header, qint64 size);
};
