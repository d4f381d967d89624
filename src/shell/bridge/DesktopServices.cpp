#include "shell/bridge/DesktopServices.h"

#include <QDesktopServices>
#include <QUrl>

namespace {

class SystemDesktopServices final : public DesktopServices
{
public:
    bool openUrl(const QUrl& url) override { return QDesktopServices::openUrl(url); }
};

DesktopServices* g_override = nullptr;

} // namespace

DesktopServices::~DesktopServices() = default;

DesktopServices* DesktopServices::instance()
{
    static SystemDesktopServices system;
    return g_override ? g_override : &system;
}

void DesktopServices::setInstance(DesktopServices* services)
{
    g_override = services;
}
