#include "quonk/platform/x11/XcbRecordingSource.h"

QCoro::Task<std::optional<QRect>> XcbRecordingSource::pick(Pick pick) {
    switch (pick) {
    case Pick::area:
        co_return co_await m_tool.pick(XcbSelection::Pick::area);
    case Pick::window:
        co_return co_await m_tool.pick(XcbSelection::Pick::window);
    case Pick::screen:
        break;
    }
    co_return m_tool.displayUnderPointer();
}

QFuture<QImage> XcbRecordingSource::frame(QRect rect) {
    // A copy, so the tool's one shared segment serves every frame while the
    // encoder still holds earlier ones.
    return QtFuture::makeReadyFuture(m_tool.grab(rect).copy());
}
