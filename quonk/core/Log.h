#pragma once

#include <QLoggingCategory>

// The one log channel of the process. Levels: qCCritical for errors,
// qCWarning for notices worth the user's attention, qCInfo for information.
// Never log a password, an API key or a two-factor code.
Q_DECLARE_LOGGING_CATEGORY(logger)
