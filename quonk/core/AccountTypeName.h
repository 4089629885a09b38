#pragma once

#include <QString>

// The name of an account type number as the service assigns them.
QString accountTypeName(qint64 accountType);
