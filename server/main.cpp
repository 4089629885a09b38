#include "AdminCommands.h"
#include "HttpServer.h"
#include "OrphanSweep.h"
#include "Secrets.h"
#include "ServerConfig.h"
#include "Services.h"

#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <pthread.h>
#include <thread>

namespace {

// SIGINT/SIGTERM are blocked in every thread (so before the server starts any) and taken by
// one, which stops the server from ordinary code instead of from a signal handler.
sigset_t blockStopSignals() {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    return stopSignals;
}

std::thread stopOnSignal(HttpServer& server, sigset_t stopSignals) {
    return std::thread([&server, stopSignals] {
        int received = 0;
        sigwait(&stopSignals, &received);
        server.stop();
    });
}

int serve(Services& services) {
    if (services.config.demo && AdminCommands::demo(services, std::cout) != 0) {
        std::cerr << "cannot create the demo account\n";
        return 1;
    }
    const sigset_t stopSignals = blockStopSignals();
    HttpServer server(services);
    std::string error;
    const int port = server.bind(error);
    if (port <= 0) {
        std::cerr << "quonk-server: cannot listen on " << services.config.host << ':'
                  << services.config.port << ": " << error << '\n';
        return 1;
    }
    services.config.port = port;
    // Only a server that got its address sweeps: a second start by mistake touches nothing.
    OrphanSweep sweep(services);
    try {
        sweep.run(unixNow());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sweep: %s\n", e.what());
    }
    sweep.start(std::chrono::hours(1));
    std::thread signalThread = stopOnSignal(server, stopSignals);
    signalThread.detach();
    const bool ipv6 = services.config.host.find(':') != std::string::npos;
    std::printf("quonk-server listening on http://%s%s%s:%d\n", ipv6 ? "[" : "",
                services.config.host.c_str(), ipv6 ? "]" : "", port);
    std::fflush(stdout);
    if (server.run())
        return 0;
    std::cerr << "quonk-server: the HTTP server did not start\n";
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    // Gives QImage its format plugins; there is no event loop.
    QCoreApplication app(argc, argv);
    std::signal(SIGPIPE, SIG_IGN);
    // Past a file size limit a write fails (EFBIG) and the upload is refused as a full disk.
    std::signal(SIGXFSZ, SIG_IGN);
    CommandLine line = CommandLine::parse(argc, argv);
    if (line.help) {
        std::cout << CommandLine::usage();
        return 0;
    }
    if (!line.error.empty()) {
        std::cerr << "quonk-server: " << line.error << '\n' << CommandLine::usage();
        return 2;
    }
    if (!Secrets::initialize()) {
        std::cerr << "quonk-server: libsodium cannot start\n";
        return 1;
    }
    const bool migrating = !line.command.empty() && line.command[0] == "migrate";
    // Any other admin command works on an existing server's data: it makes no folder of its own.
    if (!line.command.empty() && !migrating && !line.dataGiven &&
        !std::filesystem::exists(line.config.dataDir)) {
        std::cerr << "quonk-server: no data folder at " << line.config.dataDir.string()
                  << ": name the server's with --data DIR or --config FILE\n";
        return 1;
    }
    try {
        if (migrating) {
            const int status =
                AdminCommands::migrate(line.config, line.command, std::cout, std::cerr);
            if (status == 2)
                std::cerr << CommandLine::usage();
            return status;
        }
        Services services(line.config);
        if (line.command.empty())
            return serve(services);
        const int status =
            AdminCommands::run(services, line.command, std::cin, std::cout, std::cerr);
        if (status == 2)
            std::cerr << CommandLine::usage();
        return status;
    } catch (const std::exception& e) {
        std::cerr << "quonk-server: " << e.what() << '\n';
        return 1;
    }
}
