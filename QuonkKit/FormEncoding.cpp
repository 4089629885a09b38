#include "QuonkKit/FormEncoding.h"

#include <QUrl>

namespace FormEncoding {

QString escape(const QString& text) {
    // toPercentEncoding leaves exactly the unreserved set alone and uses uppercase hex.
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString body(const FormFields& fields) {
    QStringList pieces;
    pieces.reserve(fields.size());
    for (const auto& [name, value] : fields) {
        pieces << escape(name) + u'=' + escape(value);
    }
    return pieces.join(u'&');
}

} // namespace FormEncoding
