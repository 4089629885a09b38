#pragma once

#include "quonk/platform/DisplayLayout.h"

#include <cstdint>

struct xcb_connection_t;

// The X screen's monitors (RandR) and the pointer, in the root window's
// pixels. A server without monitors to report gives the whole screen as one.
namespace X11DisplayLayout {

DisplayLayout read(xcb_connection_t* connection, uint32_t root);

} // namespace X11DisplayLayout
