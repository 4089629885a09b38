#include "quonk/core/Log.h"

Q_LOGGING_CATEGORY(logger, "in.quonk.mac.quonk", QtInfoMsg)
