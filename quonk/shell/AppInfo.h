#pragma once

#include <QString>

class QNetworkAccessManager;
class QuonkClient;

namespace AppInfo {

// The version text of this build; "dev" when the build has none.
QString version();

// "quonk-mac/" and the version: the service recognises the client by it.
QString userAgent();

// The one HTTP transport of the process (proxy settings from the system).
QNetworkAccessManager* network();

// A client for the given API base URL, made the same way everywhere.
QuonkClient makeClient(const QString& apiURL);

} // namespace AppInfo
