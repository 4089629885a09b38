// quonk itself is small: `quonk --action NAME` hands NAME to the running quonk
// with no more than Qt Core and D-Bus loaded, as a desktop's key binding runs
// it; everything else is the application, lib/quonk/quonk-app.so, loaded then.
#include "quonk/shell/ActionNames.h"
#include "quonk/shell/SingleInstance.h"

#include <QCoreApplication>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

// Set for the quonk that `quonk --action` starts when none runs.
constexpr char actionStartsQuonk[] = "QUONK_ACTION_STARTS";

// `quonk --action NAME` while quonk runs is handed over before the toolkit's
// libraries are even loaded; when none runs, this process starts again as
// quonk itself, so that Qt starts only once in it.
std::optional<int> handOverActionEarly(int argc, char** argv) {
    if (argc != 3 || std::strcmp(argv[1], "--action") != 0)
        return std::nullopt;
    if (qEnvironmentVariableIsSet(actionStartsQuonk)) {
        qunsetenv(actionStartsQuonk);
        return std::nullopt;
    }
    {
        const QCoreApplication core(argc, argv);
        if (ActionNames::parse(QString::fromLocal8Bit(argv[2])) && SingleInstance::isRunning())
            return SingleInstance::activateAction(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
    }
    qputenv(actionStartsQuonk, "1");
    execv("/proc/self/exe", argv);
    qunsetenv(actionStartsQuonk);
    return std::nullopt;
}

// Beside the program as installed (lib/quonk next to bin), else in the build.
void* loadApplication() {
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self);
    std::string folder(self, length > 0 ? size_t(length) : 0);
    folder.erase(std::min(folder.rfind('/'), folder.size()));
    std::string errors;
    for (const std::string& path : {folder + "/../lib/quonk/quonk-app.so",
                                    std::string(QUONK_BUILD_MODULE_DIR "/quonk-app.so")}) {
        // Lazily bound: resolving every call of the application up front is
        // a sixth of the time to a docked icon, and most are never made.
        if (void* module = dlopen(path.c_str(), RTLD_LAZY))
            return module;
        errors += std::string("; ") + dlerror();
    }
    std::fprintf(stderr, "quonk: couldn't load the application%s\n", errors.c_str());
    return nullptr;
}

} // namespace

int main(int argc, char** argv) {
    if (const std::optional<int> handedOver = handOverActionEarly(argc, argv))
        return *handedOver;
    // GnuTLS comes in only behind libcurl (for RTMP and LDAP, which quonk never
    // speaks), and would set itself up as it loads: a megabyte of pages for
    // nothing. A library that does use it calls gnutls_global_init itself.
    const bool tlsSetUpAsLoaded = !qEnvironmentVariableIsSet("GNUTLS_NO_IMPLICIT_INIT");
    if (tlsSetUpAsLoaded)
        qputenv("GNUTLS_NO_IMPLICIT_INIT", "1");
    void* application = loadApplication();
    // Not for the programs quonk runs.
    if (tlsSetUpAsLoaded)
        qunsetenv("GNUTLS_NO_IMPLICIT_INIT");
    if (!application)
        return 1;
    using Main = int (*)(int&, char**);
    const auto run = reinterpret_cast<Main>(dlsym(application, "quonkApplicationMain"));
    if (!run) {
        std::fprintf(stderr, "quonk: the application has no entry point: %s\n", dlerror());
        return 1;
    }
    return run(argc, argv);
}
