#pragma once

// GLib names a struct member "signals", which Qt's keyword would replace.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

#include <memory>

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

// A GSettings object owned like any other value.
using GioSettings = std::unique_ptr<GSettings, GObjectUnref>;
