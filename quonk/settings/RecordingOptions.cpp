#include "quonk/settings/RecordingOptions.h"

#include "quonk/core/Prefs.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>

RecordingOptions::RecordingOptions(QWidget* parent)
    : QWidget(parent), m_format(new QComboBox(this)), m_frameRate(new QSpinBox(this)),
      m_minutes(new QSpinBox(this)) {
    m_format->setObjectName(QStringLiteral("recordFormatBox"));
    m_format->addItem(QStringLiteral("MP4"), Prefs::recordFormatMp4);
    m_format->addItem(QStringLiteral("GIF (at most 15 frames a second)"), Prefs::recordFormatGif);
    connect(m_format, &QComboBox::activated, this, [this](int index) {
        Prefs::set(QString::fromLatin1(Prefs::Key::recordFormat),
                   m_format->itemData(index).toInt());
    });
    m_frameRate->setObjectName(QStringLiteral("recordFrameRateBox"));
    m_frameRate->setRange(1, 60);
    m_frameRate->setSuffix(QStringLiteral(" frames a second"));
    connect(m_frameRate, &QSpinBox::valueChanged, this,
            [](int rate) { Prefs::set(QString::fromLatin1(Prefs::Key::recordFrameRate), rate); });
    m_minutes->setObjectName(QStringLiteral("recordLimitBox"));
    m_minutes->setRange(1, 60);
    m_minutes->setPrefix(QStringLiteral("at most "));
    m_minutes->setSuffix(QStringLiteral(" min"));
    connect(m_minutes, &QSpinBox::valueChanged, this, [](int minutes) {
        Prefs::set(QString::fromLatin1(Prefs::Key::recordLimit), minutes * 60);
    });
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(QStringLiteral("Recordings:"), this);
    label->setBuddy(m_format);
    row->addWidget(label);
    row->addWidget(m_format);
    row->addWidget(m_frameRate);
    row->addWidget(m_minutes);
    row->addStretch();
}

void RecordingOptions::refresh() {
    const QSignalBlocker formatQuiet(m_format);
    const QSignalBlocker rateQuiet(m_frameRate);
    const QSignalBlocker minutesQuiet(m_minutes);
    m_format->setCurrentIndex(m_format->findData(int(Prefs::integer(Prefs::Key::recordFormat))));
    m_frameRate->setValue(int(Prefs::integer(Prefs::Key::recordFrameRate)));
    m_minutes->setValue(int((Prefs::integer(Prefs::Key::recordLimit) + 59) / 60));
}
