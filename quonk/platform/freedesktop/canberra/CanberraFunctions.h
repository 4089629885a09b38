#pragma once

struct ca_context;

// What the sound module (quonk-canberra.so) offers: libcanberra and the codecs
// it brings are loaded on the first sound, not at start-up.
struct CanberraFunctions {
    ca_context* (*create)();
    void (*destroy)(ca_context* context);
    // Plays the file under the given id; false when it cannot be started.
    bool (*play)(ca_context* context, unsigned id, const char* path);
    void (*cancel)(ca_context* context, unsigned id);
};

// The module's one entry point.
extern "C" const CanberraFunctions* quonkCanberraFunctions();
