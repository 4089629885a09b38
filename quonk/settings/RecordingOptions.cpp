#include "quonk/settings/RecordingOptions.h"

#include "quonk/core/Prefs.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>

namespace {

QComboBox* choices(const char* name, const char* key, const QList<std::pair<QString, int>>& items,
                   QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    for (const auto& [text, value] : items)
        box->addItem(text, value);
    QObject::connect(box, &QComboBox::activated, box, [box, key](int index) {
        Prefs::set(QString::fromLatin1(key), box->itemData(index).toInt());
    });
    return box;
}

// The stored value's item; a value set elsewhere gets one of its own.
void select(QComboBox* box, const char* key, const QString& format) {
    const int value = int(Prefs::integer(QString::fromLatin1(key)));
    if (box->findData(value) < 0)
        box->addItem(format.arg(value), value);
    box->setCurrentIndex(box->findData(value));
}

} // namespace

RecordingOptions::RecordingOptions(QWidget* parent) : QWidget(parent) {
    m_format = choices("recordFormatBox", Prefs::Key::recordFormat,
                       {{QStringLiteral("MP4"), Prefs::recordFormatMp4},
                        {QStringLiteral("GIF"), Prefs::recordFormatGif}},
                       this);
    m_format->setToolTip(QStringLiteral("GIFs play at no more than 15 frames a second."));
    m_frameRate = choices("recordFrameRateBox", Prefs::Key::recordFrameRate,
                          {{QStringLiteral("15 fps"), 15},
                           {QStringLiteral("24 fps"), 24},
                           {QStringLiteral("30 fps"), 30},
                           {QStringLiteral("60 fps"), 60}},
                          this);
    m_limit = choices("recordLimitBox", Prefs::Key::recordLimit,
                      {{QStringLiteral("at most 1 min"), 60},
                       {QStringLiteral("at most 5 min"), 300},
                       {QStringLiteral("at most 15 min"), 900},
                       {QStringLiteral("at most 60 min"), 3600}},
                      this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(QStringLiteral("Recordings:"), this);
    label->setBuddy(m_format);
    row->addWidget(label);
    row->addWidget(m_format);
    row->addWidget(m_frameRate);
    row->addWidget(m_limit);
    row->addStretch();
}

void RecordingOptions::refresh() {
    select(m_format, Prefs::Key::recordFormat, QStringLiteral("%1"));
    select(m_frameRate, Prefs::Key::recordFrameRate, QStringLiteral("%1 fps"));
    select(m_limit, Prefs::Key::recordLimit, QStringLiteral("at most %1 s"));
}
