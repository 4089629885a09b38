/*
 * Wraps libcanberra in a table of plain function pointers, so that a program loading the module
 * has one symbol to look up.
 */
#include "quonk/platform/freedesktop/canberra/CanberraFunctions.h"

#include <QtGlobal>
#include <canberra.h>

namespace {

ca_context* create() {
    ca_context* context = nullptr;
    return ca_context_create(&context) == CA_SUCCESS ? context : nullptr;
}

void destroy(ca_context* context) {
    ca_context_destroy(context);
}

bool play(ca_context* context, unsigned id, const char* path) {
    // The null ends the property list. Success means the sound was accepted, not that it has
    // finished.
    return ca_context_play(context, id, CA_PROP_MEDIA_FILENAME, path, nullptr) == CA_SUCCESS;
}

void cancel(ca_context* context, unsigned id) {
    ca_context_cancel(context, id);
}

} // namespace

extern "C" Q_DECL_EXPORT const CanberraFunctions* quonkCanberraFunctions() {
    static const CanberraFunctions functions{&create, &destroy, &play, &cancel};
    return &functions;
}
