/*
 * Keeps the reporter for failed checks in an atomic function pointer that starts as a debug
 * message; setCheckReporter swaps it, with nullptr restoring the default, and reportFailedCheck
 * calls the current one.
 */
#include "baselibs/Check.h"

#include <QDebug>

#include <atomic>

namespace Json {
namespace {

void debugReporter(const char* file, int line, const char* expression)
{
    qDebug() << "JSON parse error:" << file << "line:" << line << "expression:" << expression;
}

std::atomic<CheckReporter> s_reporter{&debugReporter};

} // namespace

void setCheckReporter(CheckReporter reporter)
{
    s_reporter.store(reporter ? reporter : &debugReporter);
}

void reportFailedCheck(const char* file, int line, const char* expression)
{
    s_reporter.load()(file, line, expression);
}

} // namespace Json
