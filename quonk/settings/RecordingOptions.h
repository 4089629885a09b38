#pragma once

#include <QWidget>

class QComboBox;

// The recording preferences in one row: the format, the frame rate and the
// longest a recording runs. Each choice is written at once.
class RecordingOptions : public QWidget {
    Q_OBJECT
public:
    explicit RecordingOptions(QWidget* parent = nullptr);

    // Shows what the preferences hold now.
    void refresh();

private:
    QComboBox* m_format;
    QComboBox* m_frameRate;
    QComboBox* m_limit;
};
