/*
 * Wires up the local storefront HTTP service. The constructor builds the shared state and
 * registers every route with the Router. It then sends each GET and POST the library receives to
 * handle, which counts the request and dispatches it. Pages and static trees come from the pages
 * folder, while game and update files go through the file responder with the configured faults.
 * The /control/ routes let a test on this machine change faults, read stats, drive sign-ins and
 * reset state. Registration finishes in the constructor, before run, since request threads only
 * read the route table.
 */
#include "StorefrontServer.h"

#include "HttpReply.h"
#include "QrPicture.h"
#include "RequestFields.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <httplib.h>

namespace {

using httplib::Request;
using httplib::Response;

// Relative paths from a URL, split and checked segment by segment: nothing
// may climb out of the folder it is served from.
QString safeJoin(const QString& root, const std::string& relative)
{
    // Empty segments are skipped, so "a//b" and "/a/" both join as "a/b". A "." or ".." segment, a
    // backslash or a NUL rejects the whole path rather than being resolved.
    QStringList parts;
    for (const QString& segment : QString::fromStdString(relative).split('/', Qt::SkipEmptyParts)) {
        if (segment == "." || segment == ".." || segment.contains('\\') || segment.contains(QChar(0)))
            return QString();
        parts << segment;
    }
    // An empty relative path names the root itself and is refused.
    if (parts.isEmpty())
        return QString();
    const QString path = QDir(root).filePath(parts.join('/'));
    // canonicalFilePath resolves symbolic links and returns empty for paths that do not exist.
    // Missing files are therefore refused here, and a link leading outside the root fails the
    // prefix test.
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // The added "/" stops root "www" from accepting a sibling such as "www2/x".
    if (canonicalRoot.isEmpty() || canonical.isEmpty() || !canonical.startsWith(canonicalRoot + '/'))
        return QString();
    return canonical;
}

QString htmlEscaped(const QString& text)
{
    // toHtmlEscaped leaves single quotes alone, so they are escaped here as well.
    return text.toHtmlEscaped().replace('\'', "&#39;");
}

bool isLoopback(const Request& request)
{
    // Any 127.x.x.x IPv4 address counts, plus IPv6 loopback and the IPv4-mapped form of 127.0.0.1.
    return request.remote_addr.rfind("127.", 0) == 0 || request.remote_addr == "::1" ||
           request.remote_addr == "::ffff:127.0.0.1";
}

// The sign-in APIs are also called from pages the client ships in its own
// bundle, which have another origin.
bool isCrossOriginApi(const std::string& path)
{
    return path.rfind("/app/", 0) == 0 || path.rfind("/open/", 0) == 0 || path.rfind("/openapi/", 0) == 0 ||
           path.rfind("/api/", 0) == 0;
}

QJsonObject failure(const QString& message)
{
    return QJsonObject{{"status", false}, {"msg", message}};
}

bool isPhoneNumber(const QString& text)
{
    // Eleven digits starting with 1. Only ASCII digits pass, so fullwidth digits fail the range
    // check.
    return text.size() == 11 && text.startsWith('1') &&
           std::all_of(text.begin(), text.end(), [](QChar c) { return c >= '0' && c <= '9'; });
}

bool isToken(const QString& text)
{
    // Exactly 32 lower-case hex digits; upper case is refused.
    return text.size() == 32 && std::all_of(text.begin(), text.end(),
                                            [](QChar c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

} // namespace

StorefrontServer::StorefrontServer(const ServerOptions& options)
    : m_options(options)
    , m_faults(options.faults)
    , m_catalogue(options.catalogueDir)
    , m_accounts(QDir(options.catalogueDir).filePath("users.json"))
    , m_update(options.updateFile)
    , m_files(m_faults, m_stats, m_stopping)
    , m_server(std::make_unique<httplib::Server>())
{
    // Routes are added in this order and Router tries them in order, so an earlier pattern wins
    // when two match the same path and method.
    addPageRoutes();
    addSitePages();
    addApiRoutes();
    addLoginRoutes();
    addMessageRoutes();
    addFileRoutes();
    addControlRoutes();

    // The library's pool of 8 threads is too small once a client keeps six
    // connections open and a test polls the control endpoints besides. The
    // library takes ownership of the queue.
    m_server->new_task_queue = [] { return new httplib::ThreadPool(32); };
    // Idle or stalled connections are dropped after 30 seconds in either direction, and one
    // kept-alive connection serves at most 100 requests.
    m_server->set_read_timeout(30);
    m_server->set_write_timeout(30);
    m_server->set_keep_alive_max_count(100);
    // Nothing here takes uploads; a client must not make us buffer gigabytes.
    m_server->set_payload_max_length(1024 * 1024);

    // Both catch-all registrations hand everything to handle, so the library's own routing does no
    // matching and the Router does it all.
    m_server->Get(".*", [this](const Request& request, Response& response) { handle(request, response); });
    m_server->Post(".*", [this](const Request& request, Response& response) { handle(request, response); });
    // Preflight requests get 204 for every path, but only the cross-origin API paths also get the
    // CORS headers that let the bundled pages call them.
    m_server->Options(".*", [](const Request& request, Response& response) {
        response.status = 204;
        // The path is cleaned first, so "//api//x" counts as a cross-origin API path just like
        // "/api/x".
        if (isCrossOriginApi(HttpReply::cleanPath(request.path))) {
            response.set_header("Access-Control-Allow-Origin", "*");
            response.set_header("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
            response.set_header("Access-Control-Allow-Headers", "Content-Type, X-Requested-With");
        }
    });
    m_server->set_error_handler(httplib::Server::HandlerWithResponse([this](const Request& request,
                                                                            Response& response) {
        // A reply that already has a body or a content provider is left to the library. Only bare
        // error statuses are taken over here.
        if (!response.body.empty() || response.content_provider_)
            return httplib::Server::HandlerResponse::Unhandled;
        // The library refuses Range headers it cannot parse with a bare 416
        // before routing; such a header is to be ignored, so route again.
        const bool rejectedRange = response.status == 416 && request.has_header("Range");
        // It also refuses a POST that has neither Content-Length nor
        // Transfer-Encoding, which is simply a POST without a body.
        const bool rejectedEmptyPost = response.status == 400 && request.method == "POST" &&
                                       !request.has_header("Content-Length") &&
                                       !request.has_header("Transfer-Encoding");
        // Drops the ranges the library parsed, so a request routed again is served as if it had no
        // Range header.
        const_cast<Request&>(request).ranges.clear();
        if (rejectedRange || rejectedEmptyPost) {
            response.status = 200;
            handle(request, response);
        } else {
            // Any other error keeps its status and gets a plain-text body naming it, such as
            // "request failed with status 400".
            HttpReply::text(response, response.status, "request failed with status " + std::to_string(response.status));
        }
        return httplib::Server::HandlerResponse::Handled;
    }));
    // A handler that throws gets a 500 with a fixed text. The exception itself is not reported.
    m_server->set_exception_handler([](const Request&, Response& response, std::exception_ptr) {
        HttpReply::text(response, 500, "internal error");
    });
    // Runs once a reply is complete. Statuses and body bytes are counted here, while handle counts
    // the request itself. Control traffic is left out of both, so a test's polling does not change
    // the numbers it reads.
    m_server->set_logger([this](const Request& request, const Response& response) {
        const std::string path = HttpReply::cleanPath(request.path);
        if (path.rfind("/control/", 0) == 0)
            return;
        m_stats.countStatus(path, response.status);
        // HEAD bodies are not sent, so they are not counted, and a reply with an empty body adds
        // nothing.
        if (request.method != "HEAD" && !response.body.empty())
            m_stats.addBytes(path, static_cast<qint64>(response.body.size()));
        if (m_options.verbose) {
            std::fprintf(stderr, "storefront: %s %s %d\n", request.method.c_str(), request.target.c_str(),
                         response.status);
        }
    });
}

StorefrontServer::~StorefrontServer() = default;

int StorefrontServer::bind()
{
    if (m_options.port == 0)
        m_port = m_server->bind_to_any_port("127.0.0.1");
    else
        m_port = m_server->bind_to_port("127.0.0.1", m_options.port) ? m_options.port : -1;
    // m_port is passed to HttpReply::baseUrl for every absolute URL in replies, so bind must come
    // before run.
    return m_port;
}

bool StorefrontServer::run()
{
    // Blocks while serving requests until stop is called or listening fails. The result is the
    // library's own.
    return m_server->listen_after_bind();
}

void StorefrontServer::stop()
{
    // The flag, also handed to the file responder, is set before the library is told to stop.
    m_stopping = true;
    m_server->stop();
}

void StorefrontServer::handle(const Request& request, Response& response)
{
    const std::string path = HttpReply::cleanPath(request.path);
    // Control requests are not counted, so a test's own calls never show up in the stats.
    if (path.rfind("/control/", 0) != 0)
        m_stats.countRequest(path, request.get_header_value("Range"), request.get_header_value("If-Range"));
    // A path no route matches gets 404. A path matched only for another method has already
    // received 405 from dispatch.
    if (!m_router.dispatch(request, response))
        HttpReply::text(response, 404, "not found");
    // Set after dispatch, so cross-origin API replies carry the header whatever the handler wrote,
    // errors included.
    if (isCrossOriginApi(path))
        response.set_header("Access-Control-Allow-Origin", "*");
}

QString StorefrontServer::base(const Request& request) const
{
    return HttpReply::baseUrl(request, m_port);
}

void StorefrontServer::servePage(const Request& request, Response& response, const QString& name)
{
    // Page names here come from the routes, never from the URL, so they are joined without
    // safeJoin.
    const QString path = QDir(m_options.wwwDir).filePath(name);
    if (!QFileInfo(path).isFile()) {
        HttpReply::text(response, 404,
                        "page " + name.toStdString() + " is not installed in " + m_options.wwwDir.toStdString());
        return;
    }
    // Pages change while someone works on them; make browsers ask again.
    response.set_header("Cache-Control", "no-cache");
    // Pages go through the file responder with faults off, so only game and update files feel the
    // configured faults.
    m_files.serve(request, response, path, base(request), FileResponder::Faults::None);
}

void StorefrontServer::serveUnder(const Request& request, Response& response, const QString& root,
                                  const std::string& relative)
{
    // A folder is served by its index.html: the relative path "game/" for /h5/game/ resolves to
    // h5/game/index.html.
    QString path = safeJoin(root, relative);
    if (!path.isEmpty() && QFileInfo(path).isDir())
        path = safeJoin(root, relative + "/index.html");
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        HttpReply::text(response, 404, "not found");
        return;
    }
    response.set_header("Cache-Control", "no-cache");
    m_files.serve(request, response, path, base(request), FileResponder::Faults::None);
}

void StorefrontServer::addPageRoutes()
{
    m_router.get("/", [](const Request&, Response& response, const QRegularExpressionMatch&) {
        // The bare root goes to the client's main page address.
        response.set_redirect("/app/vizeVadaviv", 302);
    });
    // Both page names serve the same main.html.
    m_router.get("/app/(vizeVadaviv|ririz)",
                 [this](const Request& request, Response& response, const QRegularExpressionMatch&) {
                     servePage(request, response, "main.html");
                 });
    m_router.get("/(open|openapi)/oauth",
                 [this](const Request& request, Response& response, const QRegularExpressionMatch&) {
                     servePage(request, response, "oauth.html");
                 });
    m_router.get("/gameCenter/error",
                 [this](const Request& request, Response& response, const QRegularExpressionMatch&) {
                     servePage(request, response, "error.html");
                 });
    // The product code may end in .html, which the lazy capture 2 leaves out: "abc.html" gives
    // "abc".
    m_router.get("/agreement/show/type/([0-9]+)/productCode/([^/]+?)(\\.html)?",
                 [this](const Request& request, Response& response, const QRegularExpressionMatch& match) {
                     serveAgreement(request, response, match.captured(1).toStdString(),
                                    match.captured(2).toStdString());
                 });
    m_router.get(
        "/static/(.+)", [this](const Request& request, Response& response, const QRegularExpressionMatch& match) {
            serveUnder(request, response, QDir(m_options.wwwDir).filePath("static"), match.captured(1).toStdString());
        });
    // A game folder named without a trailing slash is redirected to the slash form, so relative
    // links in its pages resolve inside it.
    m_router.get("/h5/([^/]+)", [](const Request&, Response& response, const QRegularExpressionMatch& match) {
        response.set_redirect(match.captured(0).toStdString() + "/", 302);
    });
    // An empty second capture, as in "/h5/game/", makes serveUnder look for the folder's
    // index.html.
    m_router.get("/h5/([^/]+)/(.*)",
                 [this](const Request& request, Response& response, const QRegularExpressionMatch& match) {
                     serveUnder(request, response, QDir(m_options.wwwDir).filePath("h5"),
                                match.captured(1).toStdString() + "/" + match.captured(2).toStdString());
                 });
}

void StorefrontServer::addSitePages()
{
    // Where the sign-in pages send people who want an account.
    m_router.get("/gamesite/register", [](const Request&, Response& response, const QRegularExpressionMatch&) {
        response.status = 200;
        response.set_content(
            "<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>注册</title></head>"
            "<body><h1>注册</h1><p>本地商店不开放注册。账号写在商品目录的 users.json 中，"
            "演示账号为 demo，密码 demo123。</p></body></html>",
            "text/html; charset=utf-8");
    });
}

void StorefrontServer::serveAgreement(const Request& request, Response& response, const std::string& type,
                                      const std::string& productCode)
{
    // Agreement types 1 to 4 pick a title by index, so type 0 or 5 gives 404.
    static const QStringList titles{"用户协议", "隐私政策", "儿童个人信息保护规则", "第三方信息共享清单"};
    const int index = QString::fromStdString(type).toInt() - 1;
    if (index < 0 || index >= titles.size()) {
        HttpReply::text(response, 404, "no such agreement");
        return;
    }
    // An installed agreement.html takes over for every type and product. A page is generated only
    // when it is missing.
    if (QFileInfo(QDir(m_options.wwwDir).filePath("agreement.html")).isFile()) {
        servePage(request, response, "agreement.html");
        return;
    }
    const QString title = titles[index];
    // The product code comes from the URL and is escaped before it goes into the HTML.
    const QString code = htmlEscaped(QString::fromStdString(productCode));
    const QString html =
        "<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>" + title +
        "</title><style>body{font-family:sans-serif;max-width:760px;margin:40px auto;line-height:1.7;color:#222}"
        "h1{font-size:24px}</style></head><body><h1>" +
        title + "</h1><p>适用产品：" + code +
        "</p><p>本文件说明你在使用游戏中心及其提供的游戏时，你与服务提供方之间的权利和义务。请在使用前仔细阅读。</p>"
        "<p>继续使用即表示你已阅读并同意本文件的全部内容。</p></body></html>";
    response.status = 200;
    response.set_content(html.toStdString(), "text/html; charset=utf-8");
}

void StorefrontServer::addApiRoutes()
{
    m_router.get("/api/catalogue", [this](const Request& request, Response& response, const QRegularExpressionMatch&) {
        // Only all=1 asks the catalogue for its full listing. Any other value, or none, counts as
        // not all.
        const bool all = request.get_param_value("all") == "1";
        HttpReply::json(response, QJsonObject{{"status", 1}, {"data", m_catalogue.listing(base(request), all)}});
    });
    m_router.post("/api/oauth/login",
                  [this](const Request& request, Response& response, const QRegularExpressionMatch&) {
                      const RequestFields fields(request);
                      // The username is trimmed but the password is taken exactly as sent.
                      const std::optional<Account> account =
                          m_accounts.checkPassword(fields.value("username").trimmed(), fields.value("password"));
                      if (!account) {
                          HttpReply::json(response, QJsonObject{{"status", 0}, {"msg", "用户名或密码错误"}});
                          return;
                      }
                      // This endpoint answers with a numeric status and a flat data object, not
                      // the shape that replySignIn gives the /app/ and /open/ sign-ins.
                      const AccountStore::Session session = m_accounts.openSession(*account);
                      HttpReply::json(response, QJsonObject{{"status", 1},
                                                            {"data", QJsonObject{{"uid", account->uid},
                                                                                 {"authToken", session.authToken},
                                                                                 {"username", account->username},
                                                                                 {"timeleft", account->timeleft}}}});
                  });
    // An empty MD5 covers both an unconfigured update and a file that cannot be read. Either way
    // the client is told no update is available.
    m_router.get("/api/update", [this](const Request& request, Response& response, const QRegularExpressionMatch&) {
        const QString md5 = m_update.md5();
        if (md5.isEmpty()) {
            HttpReply::json(response, QJsonObject{{"status", 0}, {"msg", "没有可用的更新"}});
            return;
        }
        HttpReply::json(response,
                        QJsonObject{{"status", 1},
                                    {"data", QJsonObject{{"url", base(request) + "/update/launcher"}, {"md5", md5}}}});
    });
}

void StorefrontServer::replySignIn(Response& response, const Account& account)
{
    // Phone, password and QR sign-ins all end here, each success opening a new session. code is
    // the qrConfirmed value whichever method was used.
    const AccountStore::Session session = m_accounts.openSession(account);
    HttpReply::json(response, QJsonObject{{"status", true},
                                          {"code", LoginService::qrConfirmed},
                                          {"msg", "登录成功"},
                                          {"data", m_accounts.signInData(account, session)}});
}

void StorefrontServer::addLoginRoutes()
{
    // An empty username and an empty password are reported separately, before any account lookup.
    m_router.any("/app/loginApp", [this](const Request& request, Response& response, const QRegularExpressionMatch&) {
        const RequestFields fields(request);
        const QString username = fields.value("username").trimmed();
        const QString password = fields.value("password");
        if (username.isEmpty()) {
            HttpReply::json(response, failure("请输入您的用户名"));
            return;
        }
        if (password.isEmpty()) {
            HttpReply::json(response, failure("请输入您的账号密码"));
            return;
        }
        const std::optional<Account> account = m_accounts.checkPassword(username, password);
        if (!account) {
            HttpReply::json(response, failure("用户名或密码错误"));
            return;
        }
        replySignIn(response, *account);
    });
    m_router.any(
        "/app/sendPhoneCode", [this](const Request& request, Response& response, const QRegularExpressionMatch&) {
            const QString phone = RequestFields(request).value("phone").trimmed();
            if (!isPhoneNumber(phone)) {
                HttpReply::json(response, failure("请输入正确的手机号"));
                return;
            }
            // A new request for the same phone replaces its pending code and its attempt count.
            const QString code = m_login.sendCode(phone);
            // Nothing sends real text messages here; whoever runs the service reads the code.
            std::fprintf(stderr, "storefront: verification code for %s is %s\n", qPrintable(phone), qPrintable(code));
            HttpReply::json(response, QJsonObject{{"status", true}, {"msg", "验证码已发送"}});
        });
    m_router.any("/app/loginByPhone",
                 [this](const Request& request, Response& response, const QRegularExpressionMatch&) {
                     const RequestFields fields(request);
                     const QString phone = fields.value("phone").trimmed();
                     const QString code = fields.value("code").trimmed();
                     if (phone.isEmpty() || code.isEmpty()) {
                         HttpReply::json(response, failure("请输入手机号和验证码"));
                         return;
                     }
                     // The code is checked and used up before the account lookup, so an
                     // unregistered phone still spends its code.
                     if (!m_login.takeCode(phone, code)) {
                         HttpReply::json(response, failure("验证码错误或已过期"));
                         return;
                     }
                     // Only a phone the account store knows can sign in.
                     const std::optional<Account> account = m_accounts.byPhone(phone);
                     if (!account) {
                         HttpReply::json(response, failure("该手机号尚未注册"));
                         return;
                     }
                     replySignIn(response, *account);
                 });
    m_router.any(
        "/open/qrUrlcreate", [this](const Request& request, Response& response, const QRegularExpressionMatch&) {
            const QString token = m_login.createQrToken();
            // The QR address points back at this server's /open/qrScan page, with the token as its
            // query.
            HttpReply::json(response,
                            QJsonObject{{"status", true},
                                        {"data", QJsonObject{{"qrurl", base(request) + "/open/qrScan?token=" + token},
                                                             {"token", token}}}});
        });
    m_router.get("/open/qrImgCreate", [](const Request& request, Response& response, const QRegularExpressionMatch&) {
        response.status = 200;
        response.set_header("Cache-Control", "no-store");
        // Any data parameter, even an empty one, yields a picture. no-store keeps each token's
        // image from being reused from a cache.
        response.set_content(QrPicture::svg(request.get_param_value("data")), "image/svg+xml");
    });
    m_router.any(
        "/open/ckTokenLoginRiRiz", [this](const Request& request, Response& response, const QRegularExpressionMatch&) {
            const QString token = RequestFields(request).value("token").trimmed();
            QString username;
            // A confirmed token is removed by this call, so a second poll reports it as expired.
            const int state = m_login.takeQrState(token, &username);
            if (state == LoginService::qrWaiting) {
                HttpReply::json(response, QJsonObject{{"status", true}, {"code", state}, {"msg", "等待扫码确认"}});
                return;
            }
            const std::optional<Account> account =
                state == LoginService::qrConfirmed ? m_accounts.byUsername(username) : std::nullopt;
            if (!account) {
                HttpReply::json(response, QJsonObject{{"status", false},
                                                      {"code", LoginService::qrExpired},
                                                      {"msg", "二维码已失效，请刷新后重试"}});
                return;
            }
            replySignIn(response, *account);
        });
    // Where the QR code points: a confirmation form, so the QR sign-in can be
    // tried from a browser on this machine.
    m_router.get("/open/qrScan", [](const Request& request, Response& response, const QRegularExpressionMatch&) {
        const QString token = QString::fromStdString(request.get_param_value("token"));
        // The token format is checked before it is written into the form, so only hex digits reach
        // the HTML. Whether the token exists is checked only on confirm.
        if (!isToken(token)) {
            HttpReply::text(response, 404, "unknown code");
            return;
        }
        const QString html = "<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>确认登录</title>"
                             "</head><body><h1>确认登录游戏中心</h1><form method=\"post\" action=\"/open/qrConfirm\">"
                             "<input type=\"hidden\" name=\"token\" value=\"" +
                             token +
                             "\"><p><input name=\"username\" placeholder=\"用户名\"></p>"
                             "<p><input name=\"password\" type=\"password\" placeholder=\"密码\"></p>"
                             "<p><button type=\"submit\">确认登录</button></p></form></body></html>";
        response.status = 200;
        response.set_content(html.toStdString(), "text/html; charset=utf-8");
    });
    m_router.post("/open/qrConfirm", [this](const Request& request, Response& response,
                                            const QRegularExpressionMatch&) {
        const RequestFields fields(request);
        const std::optional<Account> account =
            m_accounts.checkPassword(fields.value("username").trimmed(), fields.value("password"));
        // The token is marked only after the password checks out. A wrong password and an unknown
        // or expired token both give 403 with one message.
        const bool confirmed = account && m_login.markQrScanned(fields.value("token"), account->username);
        response.status = confirmed ? 200 : 403;
        response.set_content(confirmed
                                 ? "<!DOCTYPE html><meta charset=\"utf-8\"><p>已确认，请回到游戏中心。</p>"
                                 : "<!DOCTYPE html><meta charset=\"utf-8\"><p>用户名或密码错误，或二维码已失效。</p>",
                             "text/html; charset=utf-8");
    });
}

void StorefrontServer::addMessageRoutes()
{
    m_router.any(
        "/app/getRiRizMessage", [this](const Request& request, Response& response, const QRegularExpressionMatch&) {
            const RequestFields fields(request);
            // Absent fields mean page 1 with 10 per page. Present but non-numeric fields parse as
            // 0, which MessageBoard raises to 1.
            const int page = fields.has("page") ? fields.value("page").toInt() : 1;
            const int pageSize = fields.has("pageSize") ? fields.value("pageSize").toInt() : 10;
            HttpReply::json(response, QJsonObject{{"status", true}, {"data", m_messages.page(page, pageSize)}});
        });
    m_router.any(
        "/app/readMessage", [this](const Request& request, Response& response, const QRegularExpressionMatch&) {
            const QString id = RequestFields(request).value("id").trimmed();
            // An empty id and an unknown id both report that the message does not exist.
            if (!m_messages.markRead(id)) {
                HttpReply::json(response, failure("消息不存在"));
                return;
            }
            HttpReply::json(response,
                            QJsonObject{{"status", true},
                                        {"msg", "ok"},
                                        {"data", QJsonObject{{"id", id}, {"unreadCount", m_messages.unreadCount()}}}});
        });
    m_router.any("/app/applyGroupDo", [this](const Request& request, Response& response,
                                             const QRegularExpressionMatch&) {
        const RequestFields fields(request);
        const QString type = fields.value("type").trimmed();
        // Both fields are trimmed. type decides the outcome and the reply text, with "1" meaning
        // acceptance.
        switch (m_messages.answerInvitation(fields.value("nid").trimmed(), type)) {
        case MessageBoard::Answer::Done:
            // unreadCount is read after the answer, so it already reflects that the invitation was
            // marked read.
            HttpReply::json(response, QJsonObject{{"status", true},
                                                  {"msg", type == "1" ? "已同意邀请" : "已拒绝邀请"},
                                                  {"data", QJsonObject{{"unreadCount", m_messages.unreadCount()}}}});
            return;
        case MessageBoard::Answer::AlreadyAnswered:
            HttpReply::json(response, failure("该邀请已处理"));
            return;
        case MessageBoard::Answer::BadType:
            HttpReply::json(response, failure("参数错误"));
            return;
        case MessageBoard::Answer::Unknown:
            HttpReply::json(response, failure("邀请不存在"));
            return;
        }
    });
}

void StorefrontServer::addFileRoutes()
{
    // Builds a handler bound to one fault mode. The two routes differ only in that /cdn addresses
    // never redirect, so a redirected request ends at its /cdn copy.
    auto gameFile = [this](FileResponder::Faults faults) {
        return [this, faults](const Request& request, Response& response, const QRegularExpressionMatch& match) {
            // The game id and file name come from captures 1 and 2. An empty result from fileFor
            // means there is no such file.
            const QString path = m_catalogue.fileFor(QString::fromStdString(match.captured(1).toStdString()),
                                                     QString::fromStdString(match.captured(2).toStdString()));
            if (path.isEmpty()) {
                HttpReply::text(response, 404, "not found");
                return;
            }
            m_files.serve(request, response, path, base(request), faults);
        };
    };
    // Capture 1 is a numeric game id and capture 2 a single path segment, so nested paths do not
    // match and get 404.
    m_router.get("/files/([0-9]+)/([^/]+)", gameFile(FileResponder::Faults::Apply));
    m_router.get("/cdn/files/([0-9]+)/([^/]+)", gameFile(FileResponder::Faults::ApplyNoRedirect));

    auto updateFile = [this](FileResponder::Faults faults) {
        return [this, faults](const Request& request, Response& response, const QRegularExpressionMatch&) {
            // Without --update-file, both update addresses answer 404.
            if (!m_update.configured()) {
                HttpReply::text(response, 404, "no launcher update is published");
                return;
            }
            m_files.serve(request, response, m_update.filePath(), base(request), faults);
        };
    };
    m_router.get("/update/launcher", updateFile(FileResponder::Faults::Apply));
    m_router.get("/cdn/update/launcher", updateFile(FileResponder::Faults::ApplyNoRedirect));
}

void StorefrontServer::addControlRoutes()
{
    // Wraps a control handler so that requests from any address other than loopback get 403 before
    // it runs.
    auto local = [](auto handler) {
        return [handler](const Request& request, Response& response, const QRegularExpressionMatch& match) {
            if (!isLoopback(request)) {
                HttpReply::text(response, 403, "control endpoints answer on loopback only");
                return;
            }
            handler(request, response, match);
        };
    };
    m_router.get("/control/faults", local([this](const Request&, Response& response, const QRegularExpressionMatch&) {
                     HttpReply::json(response, QJsonObject{{"status", 1}, {"data", m_faults.current().toJson()}});
                 }));
    m_router.post(
        "/control/faults", local([this](const Request& request, Response& response, const QRegularExpressionMatch&) {
            // Changes start from the current settings, so fields not named keep their values.
            FaultSettings settings = m_faults.current();
            const RequestFields fields(request);
            // A JSON-typed body that does not parse to an object is refused. A body of any other
            // type counts only through its parameters.
            if (!request.body.empty() && request.get_header_value("Content-Type").find("json") != std::string::npos &&
                !fields.jsonValid()) {
                HttpReply::json(response, QJsonObject{{"status", 0}, {"msg", "body is not a JSON object"}}, 400);
                return;
            }
            // Query and form parameters come first, then JSON members. A name given in both places
            // is applied twice, the JSON value last.
            std::vector<std::pair<std::string, std::string>> changes(request.params.begin(), request.params.end());
            for (auto it = fields.json().begin(); it != fields.json().end(); ++it) {
                const QJsonValue value = it.value();
                // Booleans become "1" or "0", and numbers keep 16 significant digits. Other values
                // go in as their string form, with null, arrays and objects giving empty text.
                const QString text = value.isBool()     ? QString(value.toBool() ? "1" : "0")
                                     : value.isDouble() ? QString::number(value.toDouble(), 'g', 16)
                                                        : value.toString();
                changes.emplace_back(it.key().toStdString(), text.toStdString());
            }
            for (const auto& [name, value] : changes) {
                std::string problem;
                // The first rejected change aborts the whole request before anything is stored, so
                // the faults in force stay as they were.
                if (!settings.apply(name, value, &problem)) {
                    HttpReply::json(response, QJsonObject{{"status", 0}, {"msg", QString::fromStdString(problem)}},
                                    400);
                    return;
                }
            }
            // All accepted changes are stored together by one set call.
            m_faults.set(settings);
            HttpReply::json(response, QJsonObject{{"status", 1}, {"data", settings.toJson()}});
        }));
    m_router.post("/control/reset", local([this](const Request&, Response& response, const QRegularExpressionMatch&) {
                      // Returns faults, counters, published versions, sign-in state and messages
                      // to their starting state in one call. Account sessions are not touched
                      // here.
                      m_faults.reset();
                      m_stats.reset();
                      m_catalogue.resetPublished();
                      m_login.reset();
                      m_messages.reset();
                      HttpReply::json(response, QJsonObject{{"status", 1}, {"data", m_faults.current().toJson()}});
                  }));
    m_router.get("/control/stats", local([this](const Request&, Response& response, const QRegularExpressionMatch&) {
                     HttpReply::json(response, QJsonObject{{"status", 1}, {"data", m_stats.toJson()}});
                 }));
    m_router.post(
        "/control/qr-scanned",
        local([this](const Request& request, Response& response, const QRegularExpressionMatch&) {
            const RequestFields fields(request);
            // Without a username, the token is confirmed for the demo account.
            const QString username = fields.has("username") ? fields.value("username") : QString("demo");
            // Unlike /open/qrConfirm, no password is checked here, only that the user exists.
            if (!m_accounts.byUsername(username)) {
                HttpReply::json(response, QJsonObject{{"status", 0}, {"msg", "unknown user " + username}}, 404);
                return;
            }
            // An unknown or already consumed token gives 404.
            if (!m_login.markQrScanned(fields.value("token"), username)) {
                HttpReply::json(response, QJsonObject{{"status", 0}, {"msg", "unknown or expired token"}}, 404);
                return;
            }
            HttpReply::json(response, QJsonObject{{"status", 1}});
        }));
    m_router.get("/control/sms-code",
                 local([this](const Request& request, Response& response, const QRegularExpressionMatch&) {
                     // Lets a test read the code that sendPhoneCode printed, without scraping
                     // standard error.
                     const QString code = m_login.pendingCode(QString::fromStdString(request.get_param_value("phone")));
                     if (code.isEmpty()) {
                         HttpReply::json(response, QJsonObject{{"status", 0}, {"msg", "no code pending"}}, 404);
                         return;
                     }
                     HttpReply::json(response, QJsonObject{{"status", 1}, {"data", QJsonObject{{"code", code}}}});
                 }));
    m_router.post("/control/publish",
                  local([this](const Request& request, Response& response, const QRegularExpressionMatch&) {
                      const RequestFields fields(request);
                      // productId and versionNo go straight to the catalogue, which reports false
                      // for an unknown pair.
                      if (!m_catalogue.publish(fields.value("productId"), fields.value("versionNo"))) {
                          HttpReply::json(response, QJsonObject{{"status", 0}, {"msg", "no such game version"}}, 404);
                          return;
                      }
                      HttpReply::json(response, QJsonObject{{"status", 1}});
                  }));
}
