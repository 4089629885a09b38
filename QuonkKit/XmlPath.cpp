#include "QuonkKit/XmlPath.h"

#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <memory>

namespace XmlPath {
namespace {

// libxml2 would print its complaints on stderr; the caller reports them.
void quiet(void*, xmlErrorPtr) {}

struct Quiet {
    Quiet() { xmlSetStructuredErrorFunc(nullptr, quiet); }
    ~Quiet() { xmlSetStructuredErrorFunc(nullptr, nullptr); }
};

template <typename T, void (*Free)(T*)> struct Freer {
    void operator()(T* p) const { Free(p); }
};
using Document = std::unique_ptr<xmlDoc, Freer<xmlDoc, xmlFreeDoc>>;
using Context = std::unique_ptr<xmlXPathContext, Freer<xmlXPathContext, xmlXPathFreeContext>>;
using Object = std::unique_ptr<xmlXPathObject, Freer<xmlXPathObject, xmlXPathFreeObject>>;
using Compiled = std::unique_ptr<xmlXPathCompExpr, Freer<xmlXPathCompExpr, xmlXPathFreeCompExpr>>;

const xmlChar* text(const QByteArray& bytes) {
    return reinterpret_cast<const xmlChar*>(bytes.constData());
}

} // namespace

bool isValid(const QString& expression, QString* failure) {
    const Quiet quietly;
    const QByteArray bytes = expression.toUtf8();
    if (!Compiled(xmlXPathCompile(text(bytes)))) {
        *failure = QStringLiteral("“%1” is not an XPath expression").arg(expression);
        return false;
    }
    return true;
}

std::optional<QString> evaluate(const QByteArray& xml, const QString& expression,
                                QString* failure) {
    const Quiet quietly;
    const Document document(
        xmlReadMemory(xml.constData(), int(xml.size()), "reply.xml", nullptr,
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!document) {
        *failure = QStringLiteral("the reply is not XML");
        return std::nullopt;
    }
    const Context context(xmlXPathNewContext(document.get()));
    const QByteArray bytes = expression.toUtf8();
    const Object result(context ? xmlXPathEvalExpression(text(bytes), context.get()) : nullptr);
    if (!result) {
        *failure = QStringLiteral("“%1” is not an XPath expression").arg(expression);
        return std::nullopt;
    }
    if (result->type == XPATH_NODESET && xmlXPathNodeSetIsEmpty(result->nodesetval)) {
        *failure = QStringLiteral("the reply has nothing at “%1”").arg(expression);
        return std::nullopt;
    }
    xmlChar* value = xmlXPathCastToString(result.get());
    QString out = QString::fromUtf8(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return out;
}

} // namespace XmlPath
