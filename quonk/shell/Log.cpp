#include "quonk/shell/Log.h"

Q_LOGGING_CATEGORY(logger, "in.quonk.mac.quonk", QtInfoMsg)
