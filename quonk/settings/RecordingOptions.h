#pragma once

#include <QWidget>

class QComboBox;
class QSpinBox;

// The recording preferences in one row: the format, the frame rate and the
// longest a recording runs. Each change is written at once.
class RecordingOptions : public QWidget {
    Q_OBJECT
public:
    explicit RecordingOptions(QWidget* parent = nullptr);

    // Shows what the preferences hold now.
    void refresh();

private:
    QComboBox* m_format;
    QSpinBox* m_frameRate;
    QSpinBox* m_minutes;
};
