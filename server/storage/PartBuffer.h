#pragma once

#include "PartBudget.h"

#include <cstddef>
#include <string_view>
#include <vector>

// One part of an object on its way to a bucket. It grows in memory while the budget gives it
// room, and otherwise moves to an unnamed temporary file; either way clear() gives everything
// back, so a slow upload between two parts holds nothing.
class PartBuffer {
public:
    explicit PartBuffer(PartBudget& budget) : m_budget(budget) {}
    ~PartBuffer() { clear(); }
    PartBuffer(const PartBuffer&) = delete;
    PartBuffer& operator=(const PartBuffer&) = delete;

    // False when the temporary file could not take the bytes.
    bool append(std::string_view bytes);
    size_t size() const { return m_size; }
    bool inFile() const { return m_fd >= 0; }
    // The bytes so far, valid until clear(); empty with ok false when the file cannot be mapped.
    std::string_view bytes(bool& ok);
    void clear();

private:
    bool grow(size_t needed);
    bool moveToFile();

    PartBudget& m_budget;
    std::vector<char> m_memory;
    size_t m_claimed = 0;
    size_t m_size = 0;
    int m_fd = -1;
    void* m_map = nullptr;
};
