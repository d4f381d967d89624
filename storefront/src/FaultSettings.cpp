/*
 * Reads fault switches by their command-line names into FaultSettings and reports them back under
 * the same names. apply() picks the field by name and parses the value with parseSwitch or
 * parseCount. any() says whether a request would see any misbehaviour at all; it leaves out count
 * and pathFilter, which only narrow when faults apply.
 */
#include "FaultSettings.h"

#include <QString>

// These are the switch names apply() accepts, in a list ended by a null pointer for callers that
// walk it.
const char* const FaultSettings::names[] = {"drop-after",  "ignore-range", "stall-ms",     "fail-500",
                                            "throttle",    "redirect",     "replace-file", "no-length",
                                            "fault-count", "fault-path",   nullptr};

namespace {

bool parseSwitch(const std::string& value, bool* result)
{
    const QString text = QString::fromStdString(value).trimmed().toLower();
    // An empty value means on, so a switch given without a value is turned on.
    if (text.isEmpty() || text == "1" || text == "true" || text == "on" || text == "yes") {
        *result = true;
        return true;
    }
    if (text == "0" || text == "false" || text == "off" || text == "no") {
        *result = false;
        return true;
    }
    return false;
}

bool parseCount(const std::string& value, qint64 minimum, qint64* result)
{
    bool ok = false;
    const qint64 number = QString::fromStdString(value).trimmed().toLongLong(&ok);
    // Only whole numbers pass, with surrounding spaces allowed; text, fractions and values below
    // the minimum are refused.
    if (!ok || number < minimum)
        return false;
    *result = number;
    return true;
}

} // namespace

bool FaultSettings::any() const
{
    return dropAfter >= 0 || ignoreRange || stallMs > 0 || fail500 || throttleBytesPerSecond > 0 || redirect ||
           !replaceFile.empty() || noLength;
}

bool FaultSettings::apply(const std::string& name, const std::string& value, std::string* error)
{
    qint64 number = 0;
    bool flag = false;
    bool ok = true;
    if (name == "drop-after") {
        // Here -1 is allowed as the value that turns the drop off.
        ok = parseCount(value, -1, &number);
        dropAfter = number;
    } else if (name == "ignore-range") {
        ok = parseSwitch(value, &flag);
        ignoreRange = flag;
    } else if (name == "stall-ms") {
        // The stall is capped at one day, 86,400,000 ms, which fits the int field.
        ok = parseCount(value, 0, &number) && number <= 24 * 3600 * 1000;
        stallMs = static_cast<int>(number);
    } else if (name == "fail-500") {
        ok = parseSwitch(value, &flag);
        fail500 = flag;
    } else if (name == "throttle") {
        ok = parseCount(value, 0, &number);
        throttleBytesPerSecond = number;
    } else if (name == "redirect") {
        ok = parseSwitch(value, &flag);
        redirect = flag;
    } else if (name == "replace-file") {
        const QString mode = QString::fromStdString(value).trimmed().toLower();
        // "off", "0", "false" and empty all clear the mode to the empty string; any other word is
        // a bad value.
        ok = mode == "size" || mode == "same-size" || mode == "off" || mode == "0" || mode == "false" || mode.isEmpty();
        if (ok)
            replaceFile = mode == "size" || mode == "same-size" ? mode.toStdString() : std::string();
    } else if (name == "no-length") {
        ok = parseSwitch(value, &flag);
        noLength = flag;
    } else if (name == "fault-count") {
        ok = parseCount(value, 0, &number) && number <= 1000000;
        count = static_cast<int>(number);
    } else if (name == "fault-path") {
        // The filter is taken as given, untrimmed, and an empty one matches every path.
        pathFilter = value;
    } else {
        *error = "unknown fault switch \"" + name + "\"";
        return false;
    }
    if (!ok) {
        *error = "bad value \"" + value + "\" for " + name;
        return false;
    }
    return true;
}

QJsonObject FaultSettings::toJson() const
{
    // An empty replace mode is shown as "off", the word apply() accepts to clear it.
    return QJsonObject{
        {"drop-after", dropAfter},
        {"ignore-range", ignoreRange},
        {"stall-ms", stallMs},
        {"fail-500", fail500},
        {"throttle", throttleBytesPerSecond},
        {"redirect", redirect},
        {"replace-file", replaceFile.empty() ? QString("off") : QString::fromStdString(replaceFile)},
        {"no-length", noLength},
        {"fault-count", count},
        {"fault-path", QString::fromStdString(pathFilter)},
    };
}
