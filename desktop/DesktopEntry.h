#pragma once

#include <QByteArray>

// The desktop entry: its fixed head, then one Desktop Action for every
// command `quonk --action NAME` knows, so the entry never lags behind them.
namespace DesktopEntry {

QByteArray withActions(QByteArray head);

} // namespace DesktopEntry
