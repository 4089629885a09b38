#pragma once

// How a full-desktop capture is taken; the raw value is stored.
enum class DesktopMode { all = 0, mouse = 1, main = 2 };
