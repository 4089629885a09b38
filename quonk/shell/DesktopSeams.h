#pragma once

#include "quonk/shell/AppDelegate.h"

#include <memory>

// The desktop implementations of every seam for this session, chosen once at
// start-up; the choice is logged in one line.
class DesktopSeams {
public:
    DesktopSeams();
    ~DesktopSeams();
    DesktopSeams(const DesktopSeams&) = delete;
    DesktopSeams& operator=(const DesktopSeams&) = delete;

    AppSeams seams() const;

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
};
