#pragma once

#include "ObjectStore.h"

#include <QIODevice>
#include <memory>

// A stored object as a device that reads from the store only as far as its reader asks, so
// that a decoder which gives up at the header fetches no more than the start of the object.
class StoreDevice : public QIODevice {
public:
    explicit StoreDevice(std::unique_ptr<ObjectStore::Reader> reader)
        : m_reader(std::move(reader)) {}

    bool isSequential() const override { return true; }
    bool atEnd() const override { return m_ended && QIODevice::bytesAvailable() == 0; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    std::unique_ptr<ObjectStore::Reader> m_reader;
    bool m_ended = false;
};
