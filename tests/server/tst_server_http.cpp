#include "Http.h"
#include "ServerProcess.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileSystemWatcher>
#include <QImage>
#include <QImageWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStorageInfo>
#include <QTest>
#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A plain TCP client with the control the attacks need: the source address, partial writes,
// and telling the server's close from a pause.
class Raw {
public:
    // A `receiveBuffer` of a few KiB makes a reader that falls behind at once.
    explicit Raw(quint16 port, const char* from = "127.0.0.1", int receiveBuffer = 0) {
        // SOCK_CLOEXEC keeps the descriptor out of server processes started later. A copy held
        // there would keep the connection open after this object closes its own.
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The buffer size has to be set before connect(), because the TCP window scale is agreed
        // on during the handshake.
        if (receiveBuffer > 0)
            ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &local.sin_addr);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(port);
        ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            ::connect(m_fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
            ::close(m_fd);
            // Marks the client as not connected, and keeps the destructor from closing the same
            // descriptor number a second time.
            m_fd = -1;
        }
    }
    ~Raw() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would own the same descriptor and close it twice.
    Raw(const Raw&) = delete;
    Raw& operator=(const Raw&) = delete;

    // Tells only whether the constructor succeeded. It stays true after the server hangs up; that
    // is what closed() is for.
    bool connected() const { return m_fd >= 0; }

    // False once the server no longer takes bytes.
    bool send(const QByteArray& bytes) {
        // The kernel may take only part of the bytes, so the loop goes on from the first unsent
        // one. True means the kernel took everything, not that the server has read it. Without
        // MSG_NOSIGNAL, writing to a closed connection would raise SIGPIPE and end the test
        // program.
        qsizetype at = 0;
        while (at < bytes.size()) {
            const ssize_t sent = ::send(m_fd, bytes.constData() + at,
                                        static_cast<size_t>(bytes.size() - at), MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            at += sent;
        }
        return true;
    }

    // Whatever arrives within `waitMs` of silence; closed() tells whether the server ended
    // the connection.
    QByteArray read(int waitMs) {
        // The wait starts again after every piece, so a steady stream can keep this going far
        // longer than `waitMs`. With 0 it takes only what has already arrived.
        QByteArray out;
        pollfd poller{m_fd, POLLIN, 0};
        while (!m_closed && ::poll(&poller, 1, waitMs) > 0) {
            char buffer[65536];
            const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
            // An orderly close gives 0 and a reset gives -1; both count as the server having ended
            // the connection. Bytes received before that are still returned.
            if (got <= 0)
                m_closed = true;
            else
                out.append(buffer, got);
        }
        return out;
    }
    bool closed() const { return m_closed; }

private:
    int m_fd = -1;
    // Only read() sets this, so a close goes unnoticed until a read has taken everything that came
    // before it.
    bool m_closed = false;
};

// One response cut into parts. A status of 0 means the bytes did not start with an HTTP/1.1 status
// line.
struct Answer {
    int status = 0;
    QByteArray head;
    QByteArray body;

    QByteArray header(const QByteArray& name) const {
        // The leading line break ties the name to the start of a line, so Content-Length does not
        // match inside X-Content-Length. A missing header gives an empty value, which is how the
        // tests check that a header is absent.
        const auto match =
            QRegularExpression("\r\n" + QRegularExpression::escape(name) + ": ([^\r]*)",
                               QRegularExpression::CaseInsensitiveOption)
                .match(QString::fromLatin1(head));
        return match.captured(1).toLatin1();
    }
};

Answer parse(const QByteArray& bytes) {
    Answer answer;
    const qsizetype end = bytes.indexOf("\r\n\r\n");
    answer.head = bytes.left(end);
    answer.body = end < 0 ? QByteArray() : bytes.mid(end + 4);
    answer.status = bytes.startsWith("HTTP/1.1 ") ? bytes.mid(9, 3).toInt() : 0;
    return answer;
}

// Reads one "Name:   123 kB" line of the process's status file. The result is -1 when the file
// cannot be opened and 0 when the field is missing, so callers check for a value above 0.
qint64 memoryKb(qint64 pid, const char* field) {
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const auto match = QRegularExpression(QString(field) + ":\\s+(\\d+) kB")
                           .match(QString::fromLatin1(status.readAll()));
    return match.captured(1).toLongLong();
}

// Starts the process's peak memory (VmHWM) afresh, so that the peak tells about what follows.
bool resetPeakMemory(qint64 pid) {
    QFile clear(QString("/proc/%1/clear_refs").arg(pid));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

} // namespace

// The HTTP layer against clients that do not play by the rules, on a real server.
class TestServerHttp : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void ranges_data();
    void ranges();
    void headerFloods_data();
    void headerFloods();
    void slowClientsFromOneAddress();
    void deadlines();
    void slowBodiesAreCutByTheirPace_data();
    void slowBodiesAreCutByTheirPace();
    void forwardedClientsKeepTheAddressLimit();
    void fullTableDropsTheSlowestBodies();
    void wrongKeyIsAnsweredWhenItsFieldEnds();
    void quotaCountsWhatIsStillArriving();
    void reserveHoldsForBodiesThatAnnounceNothing();
    void framing_data();
    void framing();
    void pipelinedRequestsAreAnsweredInOrder();
    void wrongKeyUploadIsNeverStored();
    void fullDiskAnswersAsOverQuota();
    void leftoversAreSweptAtStart();
    void wrongStartKeepsEveryUpload_data();
    void wrongStartKeepsEveryUpload();
    void accessLogShowsTheRawPathOnly();
    void secondServerOnABusyAddress();
    void forwardedProtoCountsFromTrustedProxyOnly_data();
    void forwardedProtoCountsFromTrustedProxyOnly();
    void untrustedProxyIsReported();
    void previewsKeepToAPixelBudget();
    void previewsHoldUpNoOtherRequest();

private:
    quint16 port() const { return static_cast<quint16>(QUrl(m_server.url()).port()); }
    QString uploadLink(const QByteArray& data, const QString& fileName);
    QByteArray uploadHead(qint64 length, const QByteArray& key);
    // The same with a chunked body, which announces no length: its first chunk.
    QByteArray chunkedUploadHead(const QByteArray& key);
    static QByteArray chunk(const QByteArray& bytes) {
        return QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n";
    }

    // Shared by all tests. The limit of 64 MB leaves room for the uploads of 48 and 50 MB below,
    // while the 2 GB announced in framing_data() goes over it.
    ServerProcess m_server{{"--max-upload-mb", "64", "--accept-types", "*"}};
    QString m_key;
    QString m_link; // "0123456789" as a.txt
};

// The bare boundary, as the Content-Type header names it. Each delimiter in the body puts two more
// dashes in front.
static const QByteArray kBoundary = "----quonkRAW";

// Qt Test runs this before the other slots and skips them all if a check fails here, so they can
// rely on m_key and m_link.
void TestServerHttp::initTestCase() {
    QVERIFY2(m_server.isRunning(), qPrintable(m_server.log()));
    m_key = m_server.addUser("http@example.com", "http password");
    QVERIFY(!m_key.isEmpty());
    m_link = uploadLink("0123456789", "a.txt");
    QVERIFY(!m_link.isEmpty());
}

QString TestServerHttp::uploadLink(const QByteArray& data, const QString& fileName) {
    UploadParts parts;
    parts.key = m_key;
    parts.data = data;
    parts.fileName = fileName;
    const QByteArray reply = Http(m_server.url()).upload(parts).body;
    // A reply that starts with "0," carries the link in its second comma-separated field. Any
    // other reply is a refusal and becomes an empty string, which callers have to check.
    return reply.startsWith("0,") ? QString::fromUtf8(reply).section(',', 1, 1) : QString();
}

// The start of an upload as the client sends it: the key first, then the file's headers.
QByteArray TestServerHttp::uploadHead(qint64 length, const QByteArray& key) {
    // The announced length counts these parts plus `length` further bytes, which the caller may
    // send or hold back. No closing delimiter is added, so a caller that sends less leaves the
    // upload unfinished.
    const QByteArray parts = "--" + kBoundary +
                             "\r\nContent-Disposition: form-data; name=\"k\"\r\n\r\n" + key +
                             "\r\n--" + kBoundary +
                             "\r\nContent-Disposition: form-data; name=\"f\"; "
                             "filename=\"big.bin\"\r\n\r\n";
    return "POST /api/up HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=" +
           kBoundary + "\r\nContent-Length: " + QByteArray::number(parts.size() + length) +
           "\r\n\r\n" + parts;
}

QByteArray TestServerHttp::chunkedUploadHead(const QByteArray& key) {
    const QByteArray head = uploadHead(0, key);
    const qsizetype body = head.indexOf("\r\n\r\n") + 4;
    return "POST /api/up HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=" +
           kBoundary + "\r\nTransfer-Encoding: chunked\r\n\r\n" + chunk(head.mid(body));
}

void TestServerHttp::ranges_data() {
    // An empty contentRange means the answer must not carry that header. The length column is the
    // Content-Length header, which for HEAD differs from the size of the body.
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("range");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("contentRange");
    QTest::addColumn<QByteArray>("length");
    // The file is "0123456789".
    QTest::newRow("none") << QByteArray("GET") << QByteArray() << 200 << QByteArray("0123456789")
                          << QByteArray() << QByteArray("10");
    // Both ends are inclusive, so 0-3 is four bytes.
    QTest::newRow("first bytes") << QByteArray("GET") << QByteArray("bytes=0-3") << 206
                                 << QByteArray("0123") << QByteArray("bytes 0-3/10")
                                 << QByteArray("4");
    QTest::newRow("open") << QByteArray("GET") << QByteArray("bytes=5-") << 206
                          << QByteArray("56789") << QByteArray("bytes 5-9/10") << QByteArray("5");
    // A suffix counts from the end: the last 3 of 10 bytes start at 10 - 3 = 7.
    QTest::newRow("suffix") << QByteArray("GET") << QByteArray("bytes=-3") << 206
                            << QByteArray("789") << QByteArray("bytes 7-9/10") << QByteArray("3");
    QTest::newRow("suffix longer than the file")
        << QByteArray("GET") << QByteArray("bytes=-300") << 206 << QByteArray("0123456789")
        << QByteArray("bytes 0-9/10") << QByteArray("10");
    QTest::newRow("end past the file")
        << QByteArray("GET") << QByteArray("bytes=0-300000") << 206 << QByteArray("0123456789")
        << QByteArray("bytes 0-9/10") << QByteArray("10");
    // The end does not fit in 64 bits. It still has to count as past the file and be cut to 9, not
    // make the range invalid.
    QTest::newRow("end far past the file")
        << QByteArray("GET") << QByteArray("bytes=8-99999999999999999999999") << 206
        << QByteArray("89") << QByteArray("bytes 8-9/10") << QByteArray("2");
    // The last byte is at position 9, so a start at 10 selects nothing. The 416 answer gives the
    // file's size in place of a range.
    QTest::newRow("start at the end")
        << QByteArray("GET") << QByteArray("bytes=10-") << 416 << QByteArray()
        << QByteArray("bytes */10") << QByteArray("0");
    QTest::newRow("start past the end")
        << QByteArray("GET") << QByteArray("bytes=300000-300010") << 416 << QByteArray()
        << QByteArray("bytes */10") << QByteArray("0");
    QTest::newRow("empty suffix") << QByteArray("GET") << QByteArray("bytes=-0") << 416
                                  << QByteArray() << QByteArray("bytes */10") << QByteArray("0");
    // This row and the next two hold ranges the server ignores instead of refusing: the whole file
    // comes with 200 and no Content-Range.
    QTest::newRow("several ranges") << QByteArray("GET") << QByteArray("bytes=0-1,4-5") << 200
                                    << QByteArray("0123456789") << QByteArray() << QByteArray("10");
    QTest::newRow("backwards") << QByteArray("GET") << QByteArray("bytes=5-2") << 200
                               << QByteArray("0123456789") << QByteArray() << QByteArray("10");
    QTest::newRow("other unit") << QByteArray("GET") << QByteArray("items=0-1") << 200
                                << QByteArray("0123456789") << QByteArray() << QByteArray("10");
    // HEAD gets the headers of the partial answer, with the 4 bytes of 2-5 as its length, but no
    // body.
    QTest::newRow("head") << QByteArray("HEAD") << QByteArray("bytes=2-5") << 206 << QByteArray()
                          << QByteArray("bytes 2-5/10") << QByteArray("4");
}

void TestServerHttp::ranges() {
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, range);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, contentRange);
    QFETCH(QByteArray, length);
    const QByteArray path = QUrl(m_link).path().toUtf8();
    Raw client(port());
    QVERIFY(client.send(method + ' ' + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" +
                        (range.isEmpty() ? QByteArray() : "Range: " + range + "\r\n") + "\r\n"));
    // The request asks for Connection: close, so the read ends with the server's close instead of
    // waiting out the three seconds.
    const Answer answer = parse(client.read(3000));
    QCOMPARE(answer.status, status);
    QCOMPARE(answer.body, body);
    QCOMPARE(answer.header("Content-Range"), contentRange);
    QCOMPARE(answer.header("Content-Length"), length);
    if (status != 416) {
        QCOMPARE(answer.header("Content-Security-Policy"), QByteArray("sandbox"));
        QCOMPARE(answer.header("X-Content-Type-Options"), QByteArray("nosniff"));
    }
}

void TestServerHttp::headerFloods_data() {
    QTest::addColumn<QByteArray>("piece");
    // The piece has no line break, so all the pieces together extend the one X-Start line.
    QTest::newRow("300 MB header line") << QByteArray(1 << 20, 'a');
    QByteArray lines;
    for (int i = 0; i < 1000; ++i)
        lines += "X-Flood: a\r\n";
    QTest::newRow("300,000 header lines") << lines;
}

void TestServerHttp::headerFloods() {
    QFETCH(QByteArray, piece);
    // The order matters: with the peak reset first and the resident size read next, the difference
    // taken at the end covers only this flood.
    QVERIFY(resetPeakMemory(m_server.pid()));
    const qint64 before = memoryKb(m_server.pid(), "VmRSS");
    QVERIFY(before > 0);
    Raw client(port());
    QVERIFY(client.send("GET /login.html HTTP/1.1\r\nHost: x\r\nX-Start: "));
    // Sends up to 300 MB, or until the server answers or stops taking bytes.
    const qint64 goal = piece.size() == (1 << 20) ? 300 : 300000 / 1000;
    QByteArray answer;
    // Both rows come to 300 pieces: 300 times 1 MiB, or 300 times 1000 lines. The read with no
    // wait spots an early refusal without slowing the flood.
    for (qint64 sent = 0; sent < goal && answer.isEmpty(); ++sent) {
        if (!client.send(piece))
            break;
        answer += client.read(0);
    }
    // A failed send can mean that the refusal is already waiting here. This read also reaches the
    // close that the check below asks about.
    answer += client.read(3000);
    QVERIFY2(answer.startsWith("HTTP/1.1 431") || answer.startsWith("HTTP/1.1 400"),
             answer.left(100).constData());
    QVERIFY(client.closed());
    const qint64 peak = memoryKb(m_server.pid(), "VmHWM");
    // The server may grow by less than 32 MB, so it cannot have kept a 300 MB line in memory.
    QVERIFY2(peak - before < 32 * 1024,
             qPrintable(QString("%1 kB -> peak %2 kB").arg(before).arg(peak)));
    QCOMPARE(Http(m_server.url()).get("/login.html").status, 200);
}

void TestServerHttp::slowClientsFromOneAddress() {
    // Half of them stop in the middle of their headers, half in the middle of a body.
    std::vector<std::unique_ptr<Raw>> slow;
    for (int i = 0; i < 200; ++i) {
        auto client = std::make_unique<Raw>(port(), "127.0.0.2");
        if (!client->connected())
            continue;
        // The result does not matter, since the server may already have dropped this client. The
        // body half announces 1 MiB and sends none of it.
        client->send(i % 2 ? QByteArray("GET /login.html HTTP/1.1\r\nHost: x\r\nX-Slow: ")
                           : uploadHead(1 << 20, "slow"));
        // The clients have to stay alive in the list, because destroying one closes its
        // connection.
        slow.push_back(std::move(client));
    }
    QVERIFY(slow.size() > 0);
    QElapsedTimer timer;
    timer.start();
    const HttpResult page = Http(m_server.url()).get("/login.html");
    QCOMPARE(page.status, 200);
    QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));

    // Behind nginx the proxy holds the slow clients; what follows is the server's own limit.
    if (ServerProcess::behindProxy())
        return;
    // One address keeps 64 connections (give or take the few being accepted at once).
    QTest::qWait(300);
    // The read comes before closed() because only reading notices that the server hung up. What it
    // reads is thrown away.
    const auto stillOpen = [](const std::vector<std::unique_ptr<Raw>>& clients) {
        return std::count_if(clients.begin(), clients.end(), [](const auto& client) {
            client->read(0);
            return !client->closed();
        });
    };
    QVERIFY2(stillOpen(slow) <= 64 + 16, qPrintable(QString::number(stillOpen(slow))));

    // A trusted proxy brings everyone's connections and has no such limit.
    ServerProcess proxied({"--trusted-proxy", "127.0.0.3"});
    std::vector<std::unique_ptr<Raw>> throughProxy;
    for (int i = 0; i < 100; ++i) {
        throughProxy.push_back(
            std::make_unique<Raw>(static_cast<quint16>(QUrl(proxied.url()).port()), "127.0.0.3"));
        // The blank line that ends the headers is missing, so each request stays unfinished and
        // holds its connection. All 100 must survive, well above the 64 allowed to an ordinary
        // address.
        QVERIFY(throughProxy.back()->send("GET /login.html HTTP/1.1\r\nHost: x\r\n"));
    }
    QTest::qWait(300);
    QCOMPARE(stillOpen(throughProxy), 100);
}

void TestServerHttp::deadlines() {
    // Each of these keeps its connection busy without ever pausing long enough for the
    // inactivity time-out; only the overall deadlines end them.
    Raw head(port());
    QVERIFY(head.send("GET /login.html HTTP/1.1\r\nHost: x\r\n"));
    Raw idle(port());
    QVERIFY(idle.send("GET /login.html HTTP/1.1\r\nHost: x\r\n\r\n"));
    // Takes the whole answer off the connection, so that later reads of `idle` find nothing but
    // its close.
    QVERIFY(parse(idle.read(3000)).status == 200);
    const QString bigLink = uploadLink(QByteArray(48 << 20, 'd'), "big.bin");
    QVERIFY(!bigLink.isEmpty());
    // With a receive buffer this small and no reads, the server's writes soon stall; 48 MB is far
    // more than the socket buffers are expected to take.
    Raw unread(port(), "127.0.0.1", 4096);
    QVERIFY(unread.send("GET " + QUrl(bigLink).path().toUtf8() + " HTTP/1.1\r\nHost: x\r\n\r\n"));

    QElapsedTimer timer;
    timer.start();
    bool idleClosedEarly = false;
    while (timer.elapsed() < 16000 && !head.closed()) {
        head.send("X-Trickle: 1\r\n");
        // This read also sets the pace: while the server is silent it waits 300 ms, so about three
        // header lines go out each second.
        head.read(300);
        idle.read(0);
        // Once set, the flag stays set. It must happen within 9 seconds, and the read just before
        // is what makes the close visible.
        idleClosedEarly = idleClosedEarly || (idle.closed() && timer.elapsed() < 9000);
    }
    QVERIFY2(head.closed(), "a head sent a line at a time was never cut off");
    QVERIFY(idleClosedEarly); // the idle kept-alive connection went long before
    // Read only once the server must have given up, or reading would let it go on.
    QTest::qWait(static_cast<int>(std::max<qint64>(0, 14000 - timer.elapsed())));
    // Bytes already in the socket buffers still arrive before the close. A complete download would
    // be more than 48 MB, as its headers count too, so anything smaller was cut short.
    const QByteArray downloaded = unread.read(3000);
    QVERIFY(unread.closed());
    QVERIFY2(downloaded.size() < 48 << 20, "an unread download held its connection");
}

void TestServerHttp::slowBodiesAreCutByTheirPace_data() {
    QTest::addColumn<bool>("chunked");
    QTest::newRow("60 MiB announced") << false;
    QTest::newRow("chunked") << true;
}

// A body that trickles is cut once it falls behind the least pace, whatever length it claims
// and however regularly its bytes come.
void TestServerHttp::slowBodiesAreCutByTheirPace() {
    QFETCH(bool, chunked);
    const QByteArray head =
        chunked ? chunkedUploadHead(m_key.toUtf8()) : uploadHead(60 << 20, m_key.toUtf8());
    Raw client(port());
    QVERIFY(client.send(head));
    const QByteArray piece(512, 'x');
    QElapsedTimer timer;
    timer.start();
    while (!client.closed() && timer.elapsed() < 20000) {
        client.send(chunked ? chunk(piece) : piece);
        client.read(1000);
    }
    QVERIFY2(client.closed(), "a trickling body held its connection for 20 s");
    QVERIFY2(timer.elapsed() < 15000, qPrintable(QString::number(timer.elapsed())));
}

// Behind a trusted proxy the proxy's connections are not limited, but each client behind it
// is, as if it came directly: by the address the proxy appended last, on a line of its own.
void TestServerHttp::forwardedClientsKeepTheAddressLimit() {
    ServerProcess proxied({"--trusted-proxy", "127.0.0.3"});
    QVERIFY2(proxied.isRunning(), qPrintable(proxied.log()));
    const auto proxiedPort = static_cast<quint16>(QUrl(proxied.url()).port());
    const auto stalledPost = [](const QByteArray& forwardedFor) {
        return "POST /api/hist HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: " + forwardedFor +
               "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: "
               "1000\r\n\r\nk=";
    };
    std::vector<std::unique_ptr<Raw>> stalled;
    for (int i = 0; i < 100; ++i) {
        stalled.push_back(std::make_unique<Raw>(proxiedPort, "127.0.0.3"));
        // A first line the client wrote itself, a new one each time; the proxy's comes last.
        QVERIFY(stalled.back()->send(stalledPost("198.51.100." + QByteArray::number(i) +
                                                 "\r\nX-Forwarded-For: 203.0.113.7")));
    }
    QTest::qWait(500);
    int refused = 0, open = 0;
    for (const auto& client : stalled) {
        const QByteArray answer = client->read(0);
        refused += parse(answer).status == 429;
        open += !client->closed();
    }
    QVERIFY2(open <= 64 && refused >= 100 - 64,
             qPrintable(QString("%1 open, %2 refused").arg(open).arg(refused)));

    // Another client behind the same proxy is served.
    Raw other(proxiedPort, "127.0.0.3");
    QVERIFY(other.send("POST /api/hist HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: 203.0.113.8\r\n"
                       "Content-Type: application/x-www-form-urlencoded\r\nConnection: close\r\n"
                       "Content-Length: 3\r\n\r\nk=x"));
    QCOMPARE(parse(other.read(3000)).status, 200);
}

// When the connections reach the server's limit, trickling bodies give way to new requests.
void TestServerHttp::fullTableDropsTheSlowestBodies() {
    QTemporaryDir data;
    QProcess server;
    // 600 files leave room for 344 connections.
    server.setChildProcessModifier([] {
        const rlimit files{600, 600};
        ::setrlimit(RLIMIT_NOFILE, &files);
    });
    server.start(QUONK_BINARY_DIR "/server/quonk-server",
                 {"--data", data.path(), "--listen", "127.0.0.1:0", "--threads", "1"});
    QByteArray output;
    QVERIFY(QTest::qWaitFor(
        [&server, &output] {
            output += server.readAllStandardOutput();
            return output.contains("listening on");
        },
        10000));
    const auto serverPort = static_cast<quint16>(
        QUrl(QString::fromUtf8(output.mid(output.indexOf("http://")).trimmed())).port());
    std::vector<std::unique_ptr<Raw>> slow;
    for (int source = 10; source < 16; ++source) {
        const QByteArray from = "127.0.0." + QByteArray::number(source);
        for (int i = 0; i < 60; ++i) {
            slow.push_back(std::make_unique<Raw>(serverPort, from.constData()));
            slow.back()->send("POST /api/hist HTTP/1.1\r\nHost: x\r\n"
                              "Content-Type: application/x-www-form-urlencoded\r\n"
                              "Content-Length: 100000\r\n\r\nk=");
        }
    }
    QTest::qWait(600);
    int served = 0;
    for (int i = 0; i < 20; ++i) {
        Raw client(serverPort);
        client.send("GET /login.html HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        served += parse(client.read(3000)).status == 200;
    }
    QCOMPARE(served, 20);
    server.terminate();
    QVERIFY(server.waitForFinished(10000));
}

// A body whose key is wrong is answered as soon as the key's field ends, before any file.
void TestServerHttp::wrongKeyIsAnsweredWhenItsFieldEnds() {
    Raw client(port());
    const QByteArray parts =
        "--" + kBoundary +
        "\r\nContent-Disposition: form-data; name=\"k\"\r\n\r\nnot the key\r\n--" + kBoundary +
        "\r\nContent-Disposition: form-data; name=\"c\"\r\n\r\n";
    QVERIFY(client.send("POST /api/up HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; "
                        "boundary=" +
                        kBoundary + "\r\nContent-Length: " + QByteArray::number(50 << 20) +
                        "\r\n\r\n" + parts));
    const Answer answer = parse(client.read(3000));
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.body, QByteArray("-1"));
    QVERIFY(client.closed());
}

// The quota counts the account's uploads still on their way: a file that cannot fit is refused
// as it starts, and parallel ones as soon as together they pass it.
void TestServerHttp::quotaCountsWhatIsStillArriving() {
    ServerProcess small({"--quota", "0=1", "--accept-types", "*"});
    QVERIFY2(small.isRunning(), qPrintable(small.log()));
    const auto smallPort = static_cast<quint16>(QUrl(small.url()).port());
    UploadParts parts;
    parts.key = small.addUser("small@example.com", "small password");
    parts.data = QByteArray(600 * 1024, 'q');
    QVERIFY(Http(small.url()).upload(parts).body.startsWith("0,"));
    Raw announced(smallPort);
    QVERIFY(announced.send(uploadHead(600 * 1024, parts.key.toUtf8())));
    const Answer refused = parse(announced.read(3000));
    QCOMPARE(refused.body, QByteArray("-4"));
    QVERIFY(announced.closed());

    const QByteArray other = small.addUser("parallel@example.com", "small password").toUtf8();
    std::vector<std::unique_ptr<Raw>> parallel;
    for (int i = 0; i < 3; ++i) {
        parallel.push_back(std::make_unique<Raw>(smallPort));
        QVERIFY(
            parallel.back()->send(chunkedUploadHead(other) + chunk(QByteArray(400 * 1024, 'p'))));
        QTest::qWait(200);
    }
    // 1,200 KiB together: the third does not fit beside the other two.
    QCOMPARE(parse(parallel[2]->read(3000)).body, QByteArray("-4"));
    QVERIFY(parallel[0]->read(500).isEmpty());
    QVERIFY(!parallel[0]->closed());
}

// A body that announces nothing still keeps the free space above the reserve.
void TestServerHttp::reserveHoldsForBodiesThatAnnounceNothing() {
    const qint64 free = QStorageInfo(QDir::tempPath()).bytesAvailable();
    QVERIFY(free > 64 << 20);
    ServerProcess reserved({"--disk-reserve-mb", QString::number((free >> 20) - 16),
                            "--accept-types", "*", "--max-upload-mb", "64"});
    QVERIFY2(reserved.isRunning(), qPrintable(reserved.log()));
    const QByteArray key = reserved.addUser("reserve@example.com", "reserve password").toUtf8();
    Raw client(static_cast<quint16>(QUrl(reserved.url()).port()));
    QVERIFY(client.send(chunkedUploadHead(key)));
    QByteArray answer;
    // A pause after each mebibyte, so the answer is read before more bytes make the server's
    // close a reset.
    for (int i = 0; i < 48 && answer.isEmpty() && client.send(chunk(QByteArray(1 << 20, 'r'))); ++i)
        answer = client.read(200);
    answer += client.read(3000);
    QCOMPARE(parse(answer).body, QByteArray("-4"));
    QTRY_VERIFY(reserved.log().contains("upload refused"));
}

void TestServerHttp::framing_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");
    // Each row ends with this second request. A server that misjudged where the first one ends, or
    // read on after refusing it, would answer it and log its path.
    const QByteArray next = "GET /smuggled1 HTTP/1.1\r\nHost: x\r\n\r\n";
    // The blank line is left out so that each row can add its own framing headers.
    const QByteArray post = "POST /api/hist HTTP/1.1\r\nHost: x\r\n"
                            "Content-Type: application/x-www-form-urlencoded\r\n";
    // The announced 2 GB alone is reason to refuse, before any body is read. What follows belongs
    // to that body and must not be taken for a request.
    QTest::newRow("413, then a request in the body")
        << "POST /api/up HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=b\r\n"
           "Content-Length: 2147483648\r\n\r\n" +
               next
        << 413;
    // The two lengths give two readings: 5 ends the body after "k=abc" and leaves `next` as a
    // request, while 41 also takes in the 36 bytes of `next`.
    QTest::newRow("lengths differ")
        << post + "Content-Length: 5\r\nContent-Length: 41\r\n\r\nk=abc" + next << 400;
    QTest::newRow("unknown transfer coding")
        << post + "Transfer-Encoding: gzip\r\nContent-Length: 5\r\n\r\nk=abc" + next << 400;
    QTest::newRow("coding list")
        << post + "Transfer-Encoding: gzip, chunked\r\n\r\n5\r\nk=abc\r\n0\r\n\r\n" + next << 400;
    // Here too the readings differ: the chunks end after 15 bytes, while the length of 41 reaches
    // into `next`.
    QTest::newRow("chunked and a length")
        << post +
               "Transfer-Encoding: chunked\r\nContent-Length: 41\r\n\r\n5\r\nk=abc\r\n0\r\n\r\n" +
               next
        << 400;
    QTest::newRow("two codings") << post +
                                        "Transfer-Encoding: chunked\r\nTransfer-Encoding: "
                                        "chunked\r\n\r\n5\r\nk=abc\r\n0\r\n\r\n" +
                                        next
                                 << 400;
}

void TestServerHttp::framing() {
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    Raw client(port());
    QVERIFY(client.send(request));
    const QByteArray answer = client.read(3000);
    // nginx refuses a transfer coding it does not know as not implemented.
    const bool proxyRefusal =
        ServerProcess::behindProxy() && parse(answer).status == 501 && request.contains("gzip");
    if (!proxyRefusal)
        QCOMPARE(parse(answer).status, status);
    QVERIFY2(client.closed(), "the connection stayed open after the refusal");
    // A second status line would mean the trailing request had been answered as well.
    QCOMPARE(answer.count("HTTP/1.1 "), 1);
    QVERIFY(!m_server.log().contains("smuggled"));
}

void TestServerHttp::pipelinedRequestsAreAnsweredInOrder() {
    Raw client(port());
    const QByteArray form = "k=" + m_key.toUtf8();
    // All three requests leave in one send, before any answer is read. Only the last asks for a
    // close, which is what ends the reading loop below.
    QVERIFY(client.send("POST /api/hist HTTP/1.1\r\nHost: x\r\n"
                        "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                        QByteArray::number(form.size()) + "\r\n\r\n" + form +
                        "GET /nothing-here HTTP/1.1\r\nHost: x\r\n\r\n"
                        "POST /api/hist HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                        "Content-Type: application/x-www-form-urlencoded\r\n"
                        "Content-Length: 3\r\n\r\nk=x"));
    QByteArray answers;
    while (!client.closed())
        answers += client.read(3000);
    const QList<QByteArray> statuses = {"HTTP/1.1 200", "HTTP/1.1 404", "HTTP/1.1 200"};
    qsizetype at = 0;
    for (const QByteArray& status : statuses) {
        // Each search starts after the previous match, so the statuses have to appear in this
        // order. The final 200 cannot be satisfied by the first one.
        at = answers.indexOf(status, at);
        QVERIFY2(at >= 0, answers.constData());
        at += status.size();
    }
    // The right key gives a body that starts with "0" and a line break, the wrong one a bare "-1".
    // A rejected key still has status 200, so only the bodies tell the two apart.
    QVERIFY(answers.contains("\r\n\r\n0\n"));
    QVERIFY(answers.endsWith("\r\n\r\n-1"));
}

void TestServerHttp::wrongKeyUploadIsNeverStored() {
    const QString files = m_server.dataDir() + "/files";
    QFileSystemWatcher watcher({files});
    QSignalSpy changes(&watcher, &QFileSystemWatcher::directoryChanged);

    const qint64 length = 50 << 20;
    Raw client(port());
    // The key comes before the file part, so the server can refuse after these first 256 KiB of
    // the announced 50 MB.
    QVERIFY(client.send(uploadHead(length, "not the key") + QByteArray(256 * 1024, 'x')));
    const QByteArray answer = client.read(3000);
    QCOMPARE(parse(answer).status, 200);
    QCOMPARE(parse(answer).body, QByteArray("-1"));
    QVERIFY2(client.closed(), "the server went on reading the body");
    // Whatever more is sent goes nowhere.
    for (int i = 0; i < 64 && client.send(QByteArray(1 << 20, 'x')); ++i) {
    }
    // The watcher reports through the event loop, which runs during this wait. Without it the
    // count would stay 0 even if a file had appeared.
    QTest::qWait(200);
    QCOMPARE(changes.count(), 0);

    // The same with the right key does write to the folder (so the watch works).
    Raw good(port());
    QVERIFY(good.send(uploadHead(length, m_key.toUtf8()) + QByteArray(256 * 1024, 'x')));
    QTRY_VERIFY(changes.count() > 0);
}

void TestServerHttp::fullDiskAnswersAsOverQuota() {
    // A reserve larger than any disk of a test machine.
    ServerProcess reserved({"--disk-reserve-mb", "1000000000"});
    QVERIFY(reserved.isRunning());
    UploadParts parts;
    parts.key = reserved.addUser("reserve@example.com", "reserve password");
    parts.data = "bytes";
    parts.fileName = "a.png";
    QCOMPARE(Http(reserved.url()).upload(parts).body, QByteArray("-4"));
    QTRY_VERIFY(reserved.log().contains("upload refused"));
    QVERIFY(QDir(reserved.dataDir() + "/files")
                .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));

    // A write that fails as on a full disk: the server may write no file beyond 8 MiB, which
    // leaves the database (and its write-ahead log of at most some 4 MiB) room to record the
    // upload's intent.
    struct rlimit limit {};
    QCOMPARE(::prlimit(static_cast<pid_t>(m_server.pid()), RLIMIT_FSIZE, nullptr, &limit), 0);
    struct rlimit small = limit;
    small.rlim_cur = 8 << 20;
    QCOMPARE(::prlimit(static_cast<pid_t>(m_server.pid()), RLIMIT_FSIZE, &small, nullptr), 0);
    const QByteArray big(12 << 20, 'f');
    UploadParts full;
    full.key = m_key;
    full.data = big;
    full.fileName = "full.bin";
    const QByteArray refused = Http(m_server.url()).upload(full).body;
    QCOMPARE(::prlimit(static_cast<pid_t>(m_server.pid()), RLIMIT_FSIZE, &limit, nullptr), 0);
    QCOMPARE(refused, QByteArray("-4"));
    QVERIFY(m_server.log().contains("upload refused: the disk of the data folder is full"));
    QVERIFY(Http(m_server.url()).upload(full).body.startsWith("0,"));
}

void TestServerHttp::leftoversAreSweptAtStart() {
    QTemporaryDir data;
    QString link;
    {
        ServerProcess first({"--accept-types", "*"}, data.path());
        UploadParts parts;
        parts.key = first.addUser("sweep@example.com", "sweep password");
        parts.data = "kept";
        parts.fileName = "kept.txt";
        // An upload on its way holds an intent for its code, which its record ends.
        Raw pending(static_cast<quint16>(QUrl(first.url()).port()));
        QVERIFY(pending.send(uploadHead(1 << 20, parts.key.toUtf8()) + "begun"));
        QTRY_COMPARE(first.sql("SELECT COUNT(*) FROM upload_intents").trimmed(), QString("1"));
        link = QString::fromUtf8(Http(first.url()).upload(parts).body).section(',', 1, 1);
        QVERIFY(!link.isEmpty());
        QCOMPARE(first.sql("SELECT COUNT(*) FROM upload_intents").trimmed(), QString("1"));
        // What a crash leaves: the file of an upload whose record was never written, the file
        // of a record removed, a file that is just being written, and one this database never
        // heard of.
        bool ok = false;
        first.sql("DELETE FROM upload_intents; INSERT INTO upload_intents (code, started) VALUES "
                  "('Orphan1234', 0), ('Deleted123', 1), ('Recent1234', " +
                      QString::number(QDateTime::currentSecsSinceEpoch()) + ")",
                  &ok);
        QVERIFY(ok);
    }
    // The files are older than the sweep's grace, as a crash's leftovers are by then.
    const QDir files(data.path() + "/files");
    for (const char* name :
         {"Orphan1234", "Deleted123", "Recent1234", "Unknown123", ".tmp-crashed"}) {
        QFile file(files.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-7200),
                                 QFileDevice::FileModificationTime));
    }
    ServerProcess second({}, data.path());
    QVERIFY(second.isRunning());
    QStringList expected = {QUrl(link).path().mid(1), "Recent1234", "Unknown123"};
    expected.sort();
    QStringList left = files.entryList(QDir::Files | QDir::Hidden);
    left.sort();
    QCOMPARE(left, expected);
    QCOMPARE(second.sql("SELECT code FROM upload_intents").trimmed(), QString("Recent1234"));
    QCOMPARE(Http(second.url()).get(QUrl(link).path()).body, QByteArray("kept"));
}

void TestServerHttp::wrongStartKeepsEveryUpload_data() {
    QTest::addColumn<bool>("databaseHasUploads");
    QTest::addColumn<bool>("busyPort");
    QTest::newRow("new database, its own port") << false << false;
    QTest::newRow("new database, the live server's port") << false << true;
    QTest::newRow("another server's database") << true << false;
}

// A start on the right data with the wrong database (a hand start without --config, a new
// database before its migration, a staging copy) removes nothing, whether it gets to listen
// or not.
void TestServerHttp::wrongStartKeepsEveryUpload() {
    QFETCH(bool, databaseHasUploads);
    QFETCH(bool, busyPort);
    ServerProcess live;
    QVERIFY2(live.isRunning(), qPrintable(live.log()));
    UploadParts parts;
    parts.key = live.addUser("live@example.com", "live password");
    QStringList links;
    for (const QByteArray data : {"one", "two", "three"}) {
        parts.data = data;
        links << QString::fromUtf8(Http(live.url()).upload(parts).body).section(',', 1, 1);
        QVERIFY(!links.back().isEmpty());
    }
    // Months old, far past any grace.
    const QDir files(live.dataDir() + "/files");
    for (const QString& name : files.entryList(QDir::Files)) {
        QFile file(files.filePath(name));
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addDays(-90),
                                 QFileDevice::FileModificationTime));
    }

    QTemporaryDir elsewhere;
    QString database = elsewhere.filePath("other.sqlite3");
    std::unique_ptr<ServerProcess> other;
    if (databaseHasUploads) {
        other = std::make_unique<ServerProcess>(QStringList{"--database", database});
        UploadParts own;
        own.key = other->addUser("other@example.com", "other password");
        own.data = "theirs";
        QVERIFY(Http(other->url()).upload(own).body.startsWith("0,"));
    }
    QProcess wrong;
    wrong.setProcessChannelMode(QProcess::MergedChannels);
    wrong.start(QUONK_BINARY_DIR "/server/quonk-server",
                {"--data", live.dataDir(), "--database", database, "--listen",
                 "127.0.0.1:" + QString::number(busyPort ? QUrl(live.url()).port() : 0)});
    QVERIFY(wrong.waitForStarted());
    QByteArray output;
    QVERIFY(QTest::qWaitFor(
        [&wrong, &output] {
            output += wrong.readAll();
            return wrong.state() == QProcess::NotRunning || output.contains("listening on");
        },
        10000));
    if (wrong.state() != QProcess::NotRunning) {
        wrong.terminate();
        QVERIFY(wrong.waitForFinished(10000));
    }
    output += wrong.readAll();

    QCOMPARE(files.entryList(QDir::Files).size(), 3);
    for (const QString& link : links)
        QCOMPARE(Http(live.url()).get(QUrl(link).path()).status, 200);
    if (!databaseHasUploads && !busyPort)
        QVERIFY2(output.contains("holds files but the database has no uploads"),
                 output.constData());
}

void TestServerHttp::accessLogShowsTheRawPathOnly() {
    Raw client(port());
    // The path holds an escaped line break, an escaped ESC character and two raw non-ASCII bytes.
    // Decoded into the log, it would start a line of its own that looks like another request.
    QVERIFY(client.send("GET /x%0aGET%20/forged%1b[31m\xc3\xa9?k=SECRET-IN-QUERY HTTP/1.1\r\n"
                        "Host: x\r\nConnection: close\r\n\r\n"));
    QCOMPARE(parse(client.read(3000)).status, 404);
    // Percent escapes stay as they were sent, raw bytes are written out as \xc3\xa9, and the query
    // is left off. The check is retried because the log line may arrive after the answer.
    QTRY_VERIFY(m_server.log().contains("GET /x%0aGET%20/forged%1b[31m\\xc3\\xa9 404\n"));
    const QString log = m_server.log();
    QVERIFY(!log.contains("SECRET-IN-QUERY"));
    QVERIFY(!log.contains('\x1b'));
    QVERIFY(!log.contains("\nGET /forged"));
}

void TestServerHttp::secondServerOnABusyAddress() {
    QTemporaryDir data;
    QProcess second;
    // The second server gets its own data folder, so the address is the only thing the two compete
    // for.
    second.start(QUONK_BINARY_DIR "/server/quonk-server",
                 {"--listen", "127.0.0.1:" + QString::number(port()), "--data", data.path()});
    QVERIFY(second.waitForFinished(10000));
    // A normal exit with code 1 tells an orderly refusal from a crash.
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 1);
    const QByteArray error = second.readAllStandardError();
    QVERIFY2(error.contains("cannot listen on 127.0.0.1:" + QByteArray::number(port())) &&
                 error.contains("Address already in use"),
             error.constData());
    QCOMPARE(Http(m_server.url()).get("/login.html").status, 200);
}

void TestServerHttp::forwardedProtoCountsFromTrustedProxyOnly_data() {
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("proto");
    QTest::addColumn<bool>("secure");
    QTest::newRow("trusted proxy, https") << QByteArray("127.0.0.3") << QByteArray("https") << true;
    QTest::newRow("trusted proxy, http") << QByteArray("127.0.0.3") << QByteArray("http") << false;
    // The header is the same as in the first row; only the source address differs, so it alone
    // decides whether the header counts.
    QTest::newRow("anyone else, https") << QByteArray("127.0.0.4") << QByteArray("https") << false;
}

// A cookie set for a client on https is never sent back in the clear; only the proxy knows.
void TestServerHttp::forwardedProtoCountsFromTrustedProxyOnly() {
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, proto);
    QFETCH(bool, secure);
    // The shared server is started without a trusted proxy, so this test needs its own.
    ServerProcess proxied({"--trusted-proxy", "127.0.0.3"});
    QVERIFY2(proxied.isRunning(), qPrintable(proxied.log()));
    Raw client(static_cast<quint16>(QUrl(proxied.url()).port()), from.constData());
    QVERIFY(client.send("GET /login.html HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                        "X-Forwarded-Proto: " +
                        proto + "\r\n\r\n"));
    const Answer answer = parse(client.read(3000));
    QCOMPARE(answer.status, 200);
    // Checked first, because without any cookie the rows that expect no Secure would pass without
    // testing anything.
    QVERIFY(answer.head.contains("Set-Cookie: "));
    QCOMPARE(answer.head.contains("; Secure"), secure);
}

// A proxy in front that was not named: the server cannot tell its clients apart, and says so.
void TestServerHttp::untrustedProxyIsReported() {
    ServerProcess direct;
    QVERIFY2(direct.isRunning(), qPrintable(direct.log()));
    const auto directPort = static_cast<quint16>(QUrl(direct.url()).port());
    Raw plain(directPort);
    QVERIFY(plain.send("GET /login.html HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    QCOMPARE(parse(plain.read(3000)).status, 200);
    QVERIFY(!direct.log().contains("no --trusted-proxy"));
    for (int i = 0; i < 2; ++i) {
        Raw proxied(directPort);
        QVERIFY(proxied.send("GET /login.html HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                             "X-Forwarded-For: 203.0.113.7\r\n\r\n"));
        QCOMPARE(parse(proxied.read(3000)).status, 200);
    }
    QTRY_COMPARE(direct.log().count("no --trusted-proxy"), 1);
}

// A progressive JPEG holds all its coefficients while decoded, whatever size it is scaled to:
// past a budget of pixels it makes no preview, and the refusal is remembered.
void TestServerHttp::previewsKeepToAPixelBudget() {
    QImage picture(4000, 4000, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QStringList ids;
    for (const bool progressive : {true, false}) {
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setProgressiveScanWrite(progressive);
        QVERIFY(writer.write(picture));
        UploadParts parts;
        parts.key = m_key;
        parts.data = jpeg;
        parts.fileName = progressive ? "progressive.jpg" : "baseline.jpg";
        const QByteArray reply = Http(m_server.url()).upload(parts).body;
        QVERIFY2(reply.startsWith("0,"), reply.constData());
        ids << QString::fromUtf8(reply).section(',', 2, 2);
    }
    QVERIFY(resetPeakMemory(m_server.pid()));
    const qint64 before = memoryKb(m_server.pid(), "VmRSS");
    Http api(m_server.url());
    QCOMPARE(api.post("/api/thumb", {{"k", m_key}, {"i", ids[0]}}).body, QByteArray("-1"));
    const qint64 peak = memoryKb(m_server.pid(), "VmHWM");
    QVERIFY2(peak - before < 48 * 1024,
             qPrintable(QString("%1 kB -> peak %2 kB").arg(before).arg(peak)));
    QVERIFY(QByteArray::fromBase64(api.post("/api/thumb", {{"k", m_key}, {"i", ids[1]}}).body)
                .startsWith("\xff\xd8"));
    // The refusal is kept beside the previews, so the picture is not decoded again.
    QCOMPARE(QDir(m_server.dataDir() + "/thumbs").entryInfoList(QDir::Files).size(), 2);
    qint64 empty = 0;
    for (const QFileInfo& preview : QDir(m_server.dataDir() + "/thumbs").entryInfoList(QDir::Files))
        empty += preview.size() == 0;
    QCOMPARE(empty, 1);
}

// Previews are made by workers off the event loop: while a few large pictures decode, a link
// on the same loop is served at once.
void TestServerHttp::previewsHoldUpNoOtherRequest() {
    ServerProcess server({"--threads", "1"});
    QVERIFY2(server.isRunning(), qPrintable(server.log()));
    const QString key = server.addUser("previews@example.com", "previews password");
    QImage picture(4800, 4800, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            line[x] = qRgb(x * 7 % 256, y * 13 % 256, (x ^ y) % 256);
    }
    QByteArray png;
    QBuffer buffer(&png);
    QVERIFY(buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, "PNG", 100));
    Http http(server.url());
    QStringList ids;
    for (int i = 0; i < 6; ++i) {
        UploadParts parts;
        parts.key = key;
        parts.data = png;
        parts.fileName = "large.png";
        const QByteArray reply = http.upload(parts).body;
        QVERIFY2(reply.startsWith("0,"), reply.constData());
        ids << QString::fromUtf8(reply).section(',', 2, 2);
    }
    UploadParts small;
    small.key = key;
    small.data = "small";
    small.fileName = "small.txt";
    const QString link = QString::fromUtf8(http.upload(small).body).section(',', 1, 1);

    QNetworkAccessManager network;
    std::vector<std::unique_ptr<QNetworkReply>> previews;
    for (const QString& id : ids) {
        QNetworkRequest request(QUrl(server.url() + "/api/thumb"));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
        previews.emplace_back(network.post(request, "k=" + key.toUtf8() + "&i=" + id.toUtf8()));
    }
    QTest::qWait(100);
    QElapsedTimer served;
    served.start();
    QCOMPARE(Http(server.url()).get(QUrl(link).path()).body, QByteArray("small"));
    const qint64 linkMs = served.elapsed();
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(previews.begin(), previews.end(),
                                         [](const auto& reply) { return reply->isFinished(); }),
                             30000);
    const qint64 previewsMs = served.elapsed();
    for (const auto& reply : previews)
        QVERIFY(QByteArray::fromBase64(reply->readAll()).startsWith("\xff\xd8"));
    QVERIFY2(
        linkMs * 4 < previewsMs,
        qPrintable(QString("link after %1 ms, previews after %2 ms").arg(linkMs).arg(previewsMs)));
}

// Runs the tests with a QCoreApplication, so they have an event loop but need no display.
QTEST_GUILESS_MAIN(TestServerHttp)
#include "tst_server_http.moc"
