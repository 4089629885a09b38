#pragma once

#include <QString>

class LinkOpener;
class QuonkClient;

namespace AppInfo {

// The folder the program runs from: quonk.app when it runs from a bundle
// (bin/quonk inside it), else the folder above the program's.
QString bundlePath();
// Where the running bundle is taken to be (tests).
void setBundlePath(const QString& path);

// The running bundle's version text, else this build's; "dev" when neither has one.
QString version();
// The running bundle's build number (0 when malformed), else this build's.
qint64 buildNumber();

// "quonk-mac/" and the version: the service recognises the client by it.
QString userAgent();

// A client for the given API base URL, made the same way everywhere.
QuonkClient makeClient(const QString& apiURL);

// Opens an http or https link with the desktop's default handler; any other
// text, including links of other schemes from the server, is ignored.
void open(const QString& link);
// Where open() sends links: the desktop's handler, set at start-up. Until
// then (and in the command-line client) no link is opened.
void setLinkOpener(LinkOpener* opener);

} // namespace AppInfo
