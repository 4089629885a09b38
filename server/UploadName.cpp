#include "UploadName.h"

#include <QString>

namespace UploadName {

namespace {

// Invisible format characters, bidi overrides and isolates among them, that would make a name
// read as another ("invoice\u202Egnp.exe" shows as "invoiceexe.png"). The joiners stay: some
// scripts and emoji need them.
bool hiddenFormat(QChar c) {
    return c.category() == QChar::Other_Format && c != QChar(0x200C) && c != QChar(0x200D);
}

} // namespace

std::string clean(std::string_view sent) {
    const QString decoded = QString::fromUtf8(sent.data(), static_cast<qsizetype>(sent.size()));
    QString name;
    for (const QChar c : decoded) {
        if (c == u'/' || c == u'\\')
            name.clear();
        else if (c.category() != QChar::Other_Control && c != QChar::LineSeparator &&
                 c != QChar::ParagraphSeparator && !hiddenFormat(c))
            name += c;
    }
    name = name.trimmed();
    if (name.isEmpty() || name == u"." || name == u"..")
        name = QStringLiteral("file");
    QByteArray bytes = name.toUtf8();
    while (bytes.size() > 255) {
        name.chop(name.size() >= 2 && name.at(name.size() - 1).isLowSurrogate() ? 2 : 1);
        bytes = name.toUtf8();
    }
    return bytes.toStdString();
}

std::string extension(std::string_view name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size())
        return {};
    std::string ext(name.substr(dot + 1));
    for (char& c : ext)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return ext;
}

} // namespace UploadName
