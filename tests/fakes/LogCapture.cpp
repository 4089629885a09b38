/*
 * Routes Qt messages of one log category into the living LogCapture and passes the others to the
 * handler installed before it.
 */
#include "LogCapture.h"

#include <QtCore/qlogging.h>

namespace {
LogCapture* current = nullptr;
QtMessageHandler fallback = nullptr;

void capture(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (current && qstrcmp(context.category, "in.quonk.mac.quonk") == 0)
        current->lines.append({type, text});
    else if (fallback)
        fallback(type, context, text);
}
} // namespace

LogCapture::LogCapture() : m_previous(qInstallMessageHandler(capture)) {
    fallback = m_previous;
    current = this;
}

LogCapture::~LogCapture() {
    // Cleared first, so later messages go to fallback.
    current = nullptr;
    qInstallMessageHandler(m_previous);
}
