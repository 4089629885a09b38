// Custom uploader files: the placeholder language against a host's reply,
// the refusal of unusable files, and what a failing host is reported as.
#include "AwaitTask.h"
#include "QuonkKit/CustomUploader.h"
#include "QuonkKit/CustomUploaderClient.h"
#include "QuonkKit/CustomUploaderError.h"
#include "QuonkKit/UploaderSyntax.h"
#include "ScriptedServer.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

const QString agent = QStringLiteral("quonk/test");

CustomUploader uploaderOf(const QByteArray& file) {
    auto parsed = CustomUploader::parse(file);
    if (const auto* refusal = std::get_if<QString>(&parsed)) {
        qFatal("refused: %s", qPrintable(*refusal));
    }
    return std::get<CustomUploader>(std::move(parsed));
}

QString failureOf(QCoro::Task<CustomUploadResult> task) {
    try {
        awaitTask(std::move(task));
    } catch (const ClientError& error) {
        return error.description();
    }
    return QStringLiteral("no failure");
}

} // namespace

class CustomUploaderTest : public QObject {
    Q_OBJECT

private slots:
    void placeholders_data();
    void placeholders();
    void missingValues_data();
    void missingValues();
    void refusals_data();
    void refusals();
    void olderFilesAndDefaults();
    void hostFailures_data();
    void hostFailures();
    void deletionLink();
};

// Test data holds raw JSON, which moc need not read: the slots are defined
// outside the class.
void CustomUploaderTest::placeholders_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("expected");
    const QByteArray json = R"({"files":[{"url":"https://h/a.png","size":12}],)"
                            R"("data":{"direct link":"https://h/d","ok":true,"n":null}})";
    const QByteArray xml = "<upload><file id='7'><url>https://h/x.png</url></file></upload>";
    const QByteArray text = "Saved as abc123 (https://h/abc123) ok";
    QTest::newRow("json dotted, bracketed") << "{json:files[0].url}" << json << "https://h/a.png";
    QTest::newRow("json quoted name") << "{json:data['direct link']}" << json << "https://h/d";
    QTest::newRow("json leading $. and numbers")
        << "$.files[0].size={json:$.files[0].size} {json:data.ok}" << json
        << "$.files[0].size=12 true";
    QTest::newRow("json root array") << "{json:[1]}" << QByteArray("[\"a\",\"b\"]") << "b";
    QTest::newRow("json object as JSON")
        << "{json:files[0]}" << json << R"({"size":12,"url":"https://h/a.png"})";
    QTest::newRow("xml xpath") << "{xml:/upload/file/url}" << xml << "https://h/x.png";
    QTest::newRow("xml attribute, union bar") << "{xml://file/@id | //nothing}" << xml << "7";
    QTest::newRow("regex whole match") << "{regex:1}" << text << "abc123 (https://h/abc123)";
    QTest::newRow("regex group number") << "{regex:1|2}" << text << "https://h/abc123";
    QTest::newRow("regex group name") << "{regex:2|id}" << text << "abc123";
    QTest::newRow("response, header, responseurl")
        << "{response}|{header:x-file-id}|{responseurl}" << QByteArray("body")
        << "body|42|http://h/after";
    const QByteArray wrapped = R"({"m":"Saved as abc123 (https://h/abc123) ok"})";
    QTest::newRow("older syntax") << "$json:m$|$regex:1,2$|$regex:2|id$|$response$|$responseurl$"
                                  << wrapped
                                  << QString::fromUtf8(text) + "|https://h/abc123|abc123|" +
                                         QString::fromUtf8(wrapped) + "|http://h/after";
    QTest::newRow("request side, nested")
        << "{filename} {input} {base64:{prompt:User}:{select:a|b}} {random:same|same}"
        << QByteArray()
        << "shot.png hello " + QString::fromLatin1(QByteArray("ann:b").toBase64()) + " same";
    QTest::newRow("JSON text and prices stay text")
        << R"({"a":"{input}","cost":"$5","e":"\{input\}"})" << QByteArray()
        << R"({"a":"hello","cost":"$5","e":"{input}"})";
}

void CustomUploaderTest::placeholders() {
    QFETCH(QString, field);
    QFETCH(QByteArray, reply);
    QFETCH(QString, expected);
    HttpResponse response{200, reply, {{"X-File-Id", "42"}}, QUrl("http://h/after")};
    SyntaxContext context;
    context.fileName = "shot.png";
    context.input = "hello";
    context.response = &response;
    context.regexList = {"(\\w+) \\((https://[^)]+)\\)", "as (?<id>\\w+)"};
    const auto parsed = UploaderSyntax::parse(field);
    QVERIFY(std::holds_alternative<SyntaxPieces>(parsed));
    for (const UploaderQuestion& question :
         UploaderSyntax::questions(std::get<SyntaxPieces>(parsed))) {
        context.answers.insert(question.key(), question.kind == UploaderQuestion::Kind::Prompt
                                                   ? "ann"
                                                   : question.options.last());
    }
    QString failure;
    QCOMPARE(UploaderSyntax::evaluate(std::get<SyntaxPieces>(parsed), context, &failure)
                 .value_or("failed: " + failure),
             expected);
}

void CustomUploaderTest::missingValues_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("failure");
    QTest::newRow("json path") << "{json:files[3].url}"
                               << "the reply has nothing at “files[3].url”";
    QTest::newRow("json null") << "{json:n}"
                               << "the reply has nothing at “n”";
    QTest::newRow("not json") << "{json:a}"
                              << "the reply is not JSON";
    QTest::newRow("xml") << "{xml:/nope}"
                         << "the reply is not XML";
    QTest::newRow("regex") << "{regex:1}"
                           << "RegexList entry 1 does not match the reply";
    QTest::newRow("header") << "{header:Location}"
                            << "the reply has no header “Location”";
    QTest::newRow("unanswered") << "{prompt:Password}"
                                << "“{prompt}” was not answered";
}

void CustomUploaderTest::missingValues() {
    QFETCH(QString, field);
    QFETCH(QString, failure);
    HttpResponse response{200, "{\"n\":null", {}, {}};
    if (field == "{json:n}" || field.startsWith("{json:files")) {
        response.body = R"({"n":null,"files":[]})";
    }
    SyntaxContext context;
    context.response = &response;
    context.regexList = {"x+"};
    QString why;
    QVERIFY(!UploaderSyntax::evaluate(std::get<SyntaxPieces>(UploaderSyntax::parse(field)), context,
                                      &why));
    QVERIFY2(why.startsWith(failure), qPrintable(why));
}

void CustomUploaderTest::refusals_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("reason");
    const QByteArray image = R"("DestinationType":"ImageUploader","RequestURL":"https://h/up")";
    QTest::newRow("not JSON") << QByteArray("{\"Name\":") << "The file is not JSON";
    QTest::newRow("not an object") << QByteArray("[]") << "The file is JSON, but not an object";
    QTest::newRow("method") << "{" + image + R"(,"RequestMethod":"FETCH"})"
                            << "RequestMethod: “FETCH” is not POST, PUT, PATCH, GET or DELETE";
    QTest::newRow("body") << "{" + image + R"(,"Body":"Form"})"
                          << "Body: “Form” is not None, MultipartFormData";
    QTest::newRow("destination type")
        << QByteArray(R"({"DestinationType":"Printer","RequestURL":"https://h/"})")
        << "DestinationType: “Printer” is not ImageUploader";
    QTest::newRow("address") << QByteArray(
                                    R"({"RequestURL":"ftp://h/up?key=s3cr3tkey","Body":"None"})")
                             << "RequestURL: “ftp://h/up?…” is not an http or https address";
    QTest::newRow("no address") << QByteArray(R"({"Body":"None"})")
                                << "RequestURL: “” is not an http or https address";
    QTest::newRow("no file field") << "{" + image + R"(,"Body":"MultipartFormData"})"
                                   << "FileFormName: “” is empty";
    QTest::newRow("file in a JSON body")
        << "{" + image + R"(,"Body":"JSON","Data":"{}"})"
        << "Body: “JSON” cannot carry a file (DestinationType “ImageUploader”)";
    QTest::newRow("GET with a body")
        << QByteArray(
               R"({"RequestMethod":"GET","RequestURL":"https://h/","Body":"JSON","Data":"{}"})")
        << "Body: “JSON” cannot be sent with RequestMethod GET";
    QTest::newRow("empty Data") << QByteArray(R"({"RequestURL":"https://h/","Body":"XML"})")
                                << "Data: “” is empty, but Body XML sends it";
    QTest::newRow("text without input")
        << QByteArray(
               R"({"DestinationType":"TextUploader","RequestURL":"https://h/","Body":"FormURLEncoded","Arguments":{"t":"x"}})")
        << "DestinationType: “TextUploader” takes text or links, but no field holds {input}";
    QTest::newRow("reply before request")
        << "{" + image + R"(,"Body":"Binary","Headers":{"X-Id":"{json:id}"}})"
        << "Headers.X-Id: “…” reads the reply";
    QTest::newRow("unclosed placeholder")
        << "{" + image + R"(,"Body":"Binary","URL":"{json:url"})"
        << "URL: “{json:url” cannot be read: “{json:” is not closed with “}”";
    QTest::newRow("placeholder arguments")
        << "{" + image + R"(,"Body":"Binary","URL":"{response:x}"})"
        << "URL: “{response:x}” cannot be read: “{response}” takes no argument";
    QTest::newRow("regex beyond the list")
        << "{" + image + R"(,"Body":"Binary","URL":"$regex:2$","RegexList":["a"]})"
        << "URL: “$regex:2$” uses RegexList entry 2, but RegexList has 1";
    QTest::newRow("bad regex") << "{" + image + R"(,"Body":"Binary","RegexList":["(a"]})"
                               << "RegexList: “(a” is not a regular expression";
    QTest::newRow("bad xpath") << "{" + image + R"(,"Body":"Binary","URL":"{xml://[}"})"
                               << "URL: “{xml://[}” has a bad path";
    QTest::newRow("bad json path") << "{" + image + R"(,"Body":"Binary","URL":"{json:a[x]}"})"
                                   << "URL: “{json:a[x]}” has a bad path";
    QTest::newRow("header name") << "{" + image + R"(,"Body":"Binary","Headers":{"A B":"1"}})"
                                 << "Headers: “A B” is not a header name";
    QTest::newRow("header line break, value hidden")
        << "{" + image +
               R"(,"Body":"Binary","Headers":{"Authorization":"Bearer s3cr3tkey\r\nX: 1"}})"
        << "Headers.Authorization: “…” holds a line break";
    QTest::newRow("headers not an object") << "{" + image + R"(,"Body":"Binary","Headers":[1]})"
                                           << "Headers: “” is not a list of names and values";
    QTest::newRow("field type") << "{" + image + R"(,"Body":"Binary","URL":7})"
                                << "URL: “{\"URL\":7}” is not text";
    QTest::newRow("service name") << "{" + image + R"(,"Body":"Binary","Name":"Quonk"})"
                                  << "Name: “Quonk” is the name of quonk's own service";
}

void CustomUploaderTest::refusals() {
    QFETCH(QByteArray, file);
    QFETCH(QString, reason);
    const auto parsed = CustomUploader::parse(file);
    QVERIFY(std::holds_alternative<QString>(parsed));
    const QString refusal = std::get<QString>(parsed);
    QVERIFY2(refusal.startsWith(reason), qPrintable(refusal));
    QVERIFY(!refusal.contains("s3cr3tkey"));
}

void CustomUploaderTest::olderFilesAndDefaults() {
    const QByteArray byteOrderMark("\xEF\xBB\xBF");
    const CustomUploader old = uploaderOf(
        byteOrderMark + R"({"RequestType":"GET","RequestURL":"https://short.example/api",)"
                        R"("Arguments":{"url":"$input$"},"DestinationType":"URLShortener"})");
    QCOMPARE(old.name, "short.example");
    QCOMPARE(old.method, "GET");
    QCOMPARE(old.body, CustomUploader::Body::None);
    QCOMPARE(old.parameters, (FormFields{{"url", "$input$"}}));
    QCOMPARE(old.kinds, QList{CustomUploader::Kind::Url});

    const CustomUploader form =
        uploaderOf(R"({"RequestURL":"https://h/","FileFormName":"f","Arguments":{"f":null,"k":7},)"
                   R"("DestinationType":"ImageUploader, FileUploader"})");
    QCOMPARE(form.method, "POST");
    QCOMPARE(form.body, CustomUploader::Body::MultipartFormData);
    QCOMPARE(form.arguments, (FormFields{{"k", "7"}}));
    QCOMPARE(form.kinds, (QList{CustomUploader::Kind::Image, CustomUploader::Kind::File}));

    const CustomUploader asking = uploaderOf(
        R"({"RequestURL":"https://h/{select:eu|us}","Body":"JSON",)"
        "\"Data\":\"{\\\"p\\\":\\\"{prompt:Password}\\\",\\\"q\\\":\\\"{prompt:Password}\\\","
        "\\\"t\\\":\\\"{input}\\\"}\"}");
    QCOMPARE(asking.questions().size(), 2);
    QCOMPARE(asking.questions()[0].options, (QStringList{"eu", "us"}));
    QCOMPARE(asking.questions()[1].title, "Password");
}

// What a failing host is reported as: its status and the start of its
// reply (or its own error message), never the uploader's key.
void CustomUploaderTest::hostFailures_data() {
    QTest::addColumn<QByteArray>("extra");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("failure");
    QTest::newRow("status and excerpt")
        << QByteArray() << ScriptedServer::reply(403, "Bad key k-3c9f1e2a7d\nfor\tuser")
        << "The host replied with HTTP status 403: Bad key … for user";
    QTest::newRow("host's error message")
        << QByteArray(R"(,"ErrorMessage":"{json:error.message}")")
        << ScriptedServer::reply(500, R"({"error":{"message":"Quota exceeded"}})")
        << "The host replied with HTTP status 500: Quota exceeded";
    QTest::newRow("html page") << QByteArray()
                               << ScriptedServer::reply(
                                      413, "<html><head><title>x</title></head><body><h1>Too "
                                           "large</h1></body></html>")
                               << "The host replied with HTTP status 413: Too large";
    QTest::newRow("long reply cut")
        << QByteArray() << ScriptedServer::reply(502, QByteArray(400, 'z'))
        << "The host replied with HTTP status 502: " + QString(160, 'z') + "…";
    QTest::newRow("no link at the path")
        << QByteArray(R"(,"URL":"{json:data.link}")")
        << ScriptedServer::reply(200, R"({"data":{},"echo":"k-3c9f1e2a7d"})")
        << R"(The host's reply holds no link (the reply has nothing at “data.link”): {"data":{},"echo":"…"})";
    QTest::newRow("not a web link")
        << QByteArray() << ScriptedServer::reply(200, "javascript:alert(1)")
        << "The host's reply holds no link (no http or https address): javascript:alert(1)";
}

void CustomUploaderTest::hostFailures() {
    QFETCH(QByteArray, extra);
    QFETCH(QByteArray, reply);
    QFETCH(QString, failure);
    ScriptedServer host([&](const ScriptedServer::Request&) { return reply; });
    const CustomUploader uploader = uploaderOf(
        R"({"Name":"h","DestinationType":"TextUploader","RequestURL":")" + host.url().toUtf8() +
        R"(/up","Body":"FormURLEncoded","Headers":{"X-Key":"k-3c9f1e2a7d"},)"
        R"("Arguments":{"text":"{input}"})" +
        extra + "}");
    UploadInput input;
    input.kind = CustomUploader::Kind::Text;
    input.text = "some text";
    QCOMPARE(failureOf(CustomUploaderClient(uploader, agent).upload(input)), failure);
    QCOMPARE(host.requests.size(), 1);
    QCOMPARE(host.requests[0].header("X-Key"), "k-3c9f1e2a7d");
}

void CustomUploaderTest::deletionLink() {
    ScriptedServer host([](const ScriptedServer::Request& request) {
        return request.target == "/del/ok?key=d1" ? ScriptedServer::reply(200, "Deleted.")
                                                  : ScriptedServer::reply(404, "No such file");
    });
    CustomUploaderClient client(CustomUploader{}, agent);
    QCOMPARE(awaitTask(client.deleteUpload(host.url() + "/del/ok?key=d1")), "Deleted.");
    QCOMPARE(host.requests[0].method, "GET");
    try {
        awaitTask(client.deleteUpload(host.url() + "/del/gone"));
        QFAIL("a 404 passed");
    } catch (const CustomUploaderError& error) {
        QCOMPARE(error.description(), "The host replied with HTTP status 404: No such file");
    }
}

QTEST_GUILESS_MAIN(CustomUploaderTest)
#include "tst_CustomUploader.moc"
