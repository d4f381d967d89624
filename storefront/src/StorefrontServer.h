#pragma once

#include "AccountStore.h"
#include "Catalogue.h"
#include "FaultSwitch.h"
#include "FileResponder.h"
#include "LauncherUpdate.h"
#include "LoginService.h"
#include "MessageBoard.h"
#include "Router.h"
#include "ServerOptions.h"
#include "ServerStats.h"

#include <atomic>
#include <memory>

namespace httplib {
class Server;
}

// The storefront on loopback: pages, the catalogue and sign-in APIs, the
// message endpoints, game and update files, and the control endpoints tests
// use to switch faults and read counters.
class StorefrontServer
{
public:
    explicit StorefrontServer(const ServerOptions& options);
    ~StorefrontServer();

    StorefrontServer(const StorefrontServer&) = delete;
    StorefrontServer& operator=(const StorefrontServer&) = delete;

    // Binds 127.0.0.1; returns the port, or -1 when binding failed.
    int bind();
    // Serves until stop() is called.
    bool run();
    void stop();

private:
    void addPageRoutes();
    void addSitePages();
    void addApiRoutes();
    void addLoginRoutes();
    void addMessageRoutes();
    void addFileRoutes();
    void addControlRoutes();

    void handle(const httplib::Request& request, httplib::Response& response);
    QString base(const httplib::Request& request) const;
    void servePage(const httplib::Request& request, httplib::Response& response, const QString& name);
    void serveUnder(const httplib::Request& request, httplib::Response& response, const QString& root,
                    const std::string& relative);
    void serveAgreement(const httplib::Request& request, httplib::Response& response, const std::string& type,
                        const std::string& productCode);
    void replySignIn(httplib::Response& response, const Account& account);

    const ServerOptions m_options;
    std::atomic<bool> m_stopping{false};
    int m_port = -1;
    FaultSwitch m_faults;
    ServerStats m_stats;
    Catalogue m_catalogue;
    AccountStore m_accounts;
    LoginService m_login;
    MessageBoard m_messages;
    LauncherUpdate m_update;
    FileResponder m_files;
    Router m_router;
    std::unique_ptr<httplib::Server> m_server;
};
