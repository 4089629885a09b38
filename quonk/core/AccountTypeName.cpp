#include "quonk/core/AccountTypeName.h"

QString accountTypeName(qint64 accountType) {
    switch (accountType) {
    case 1:
        return QStringLiteral("Pro Account");
    case 2:
        return QStringLiteral("Pro Tester");
    case 9:
        return QStringLiteral("Haxor!");
    default:
        return QStringLiteral("Free Account");
    }
}
