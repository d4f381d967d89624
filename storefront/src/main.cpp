#include "ServerOptions.h"
#include "StorefrontServer.h"

#include <QCoreApplication>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <pthread.h>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("storefront");

    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.contains("--help") || arguments.contains("-h")) {
        std::fputs(qPrintable(ServerOptions::usage()), stdout);
        return 0;
    }
    ServerOptions options;
    QString error;
    if (!ServerOptions::parse(arguments, &options, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }

    // Termination signals are taken by one thread with sigwait, so that the
    // server can be stopped from ordinary code; every thread started later
    // inherits the blocked mask.
    sigset_t terminationSignals;
    sigemptyset(&terminationSignals);
    sigaddset(&terminationSignals, SIGINT);
    sigaddset(&terminationSignals, SIGTERM);
    sigaddset(&terminationSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &terminationSignals, nullptr);
    // A test that crashes never stops its server; without this the server would live on and hold the test's
    // output pipe open.
    if (options.exitWithParent) {
        const pid_t parent = getppid();
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            return 0;
    }
    std::signal(SIGPIPE, SIG_IGN);

    StorefrontServer server(options);
    const int port = server.bind();
    if (port < 0) {
        std::fprintf(stderr, "storefront: cannot listen on 127.0.0.1:%d\n", options.port);
        return 1;
    }

    std::thread([&server, terminationSignals] {
        int received = 0;
        sigwait(&terminationSignals, &received);
        server.stop();
        // Stopping waits for idle keep-alive connections to time out, which
        // would hold a test up for seconds; nothing is lost by not waiting.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        std::_Exit(0);
    }).detach();

    std::cout << "listening on 127.0.0.1:" << port << std::endl;
    const bool ok = server.run();
    return ok ? 0 : 1;
}
