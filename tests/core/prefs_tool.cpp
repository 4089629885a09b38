// A separate process over the preference file: "set KEY VALUE" or "get KEY",
// after registering the defaults as the application does at start.
#include "quonk/core/Prefs.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Prefs::registerDefaults();
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == u"set") {
        Prefs::set(args[2], args[3]);
        return 0;
    }
    if (args.size() == 3 && args[1] == u"get") {
        QTextStream(stdout) << Prefs::string(args[2]).value_or(QStringLiteral("<none>"));
        return 0;
    }
    return 2;
}
