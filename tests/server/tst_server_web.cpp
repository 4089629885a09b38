#include <QTest>
class TestServerWeb : public QObject {
    Q_OBJECT
};
QTEST_GUILESS_MAIN(TestServerWeb)
#include "tst_server_web.moc"
