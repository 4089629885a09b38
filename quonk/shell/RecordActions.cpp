#include "quonk/shell/RecordActions.h"

#include "quonk/core/AccountPrompter.h"
#include "quonk/core/Detached.h"
#include "quonk/core/Log.h"
#include "quonk/core/Notifier.h"
#include "quonk/core/Prefs.h"
#include "quonk/core/Session.h"
#include "quonk/menubar/StatusMenu.h"
#include "quonk/record/Recorder.h"
#include "quonk/upload/UploadManager.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <chrono>

namespace Actions {

namespace {

Recorder* g_recorder = nullptr;
AccountPrompter* g_recordPrompter = nullptr;

Recorder::Options recordingOptions() {
    Recorder::Options options;
    if (Prefs::integer(Prefs::Key::recordFormat) == Prefs::recordFormatGif)
        options.format = ClipSettings::Format::gif;
    options.framesPerSecond = int(Prefs::integer(Prefs::Key::recordFrameRate));
    options.limit =
        std::chrono::seconds(std::max<qint64>(Prefs::integer(Prefs::Key::recordLimit), 1));
    return options;
}

QCoro::Task<> pickAndRecord(RecordingSource::Pick pick, bool afterMenu) {
    if (afterMenu) {
        // The closing menu must not be in the first frames.
        co_await QCoro::sleepFor(std::chrono::milliseconds(300));
    }
    co_await g_recorder->record(pick, recordingOptions());
}

} // namespace

void setUpRecording(RecordingSource* source, AccountPrompter* prompter) {
    g_recordPrompter = prompter;
    if (!source)
        return;
    g_recorder = new Recorder(source, qApp);
    StatusMenu& menu = StatusMenu::shared();
    QObject::connect(g_recorder, &Recorder::started, &menu,
                     [&menu] { menu.showRecording(std::chrono::milliseconds(0)); });
    QObject::connect(g_recorder, &Recorder::ticked, &menu,
                     [&menu](std::chrono::milliseconds elapsed) { menu.showRecording(elapsed); });
    QObject::connect(g_recorder, &Recorder::ended, &menu,
                     [&menu] { menu.showRecording(std::nullopt); });
    QObject::connect(g_recorder, &Recorder::finished, qApp, [](QString path, QString extension) {
        detach(&UploadManager::shared(), "Uploading a recording",
               UploadManager::shared().uploadRecording(path, extension));
    });
    QObject::connect(g_recorder, &Recorder::failed, qApp, [](QString message) {
        Notifier::shared().show(QStringLiteral("Recording failed"), message);
    });
}

void record(RecordingSource::Pick pick, bool afterMenu) {
    if (!g_recorder) {
        Notifier::shared().show(QStringLiteral("Recording failed"),
                                QStringLiteral("quonk can't record the screen on this desktop."));
        return;
    }
    if (g_recorder->isBusy()) {
        g_recorder->stop();
        return;
    }
    if (!Session::shared().isLoggedIn() &&
        !UploadManager::shared().destinationFor(CustomUploader::Kind::File)) {
        if (g_recordPrompter)
            g_recordPrompter->showAccountTab();
        return;
    }
    Session::shared().warmUpServer();
    detach(qApp, "Recording the screen", pickAndRecord(pick, afterMenu));
}

void stopRecording() {
    if (!g_recorder || !g_recorder->isRecording()) {
        qCInfo(logger, "Nothing is being recorded");
        return;
    }
    g_recorder->stop();
}

} // namespace Actions
