#pragma once

#include <QString>

class LinkOpener;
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

// Opens an http or https link with the desktop's default handler; any other
// text, including links of other schemes from the server, is ignored.
void open(const QString& link);
// Where open() sends links; the desktop's handler unless replaced (tests).
void setLinkOpener(LinkOpener* opener);

} // namespace AppInfo
