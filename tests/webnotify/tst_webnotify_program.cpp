// The built webnotify program against a small HTTP server of the test on 127.0.0.1.
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What the server does with one request: send chunks after the given delays (each counted from
// the previous one), then close, unless it is told to keep the connection open and silent.
struct Script {
    // Each pair is a delay in ms and the bytes to write. play adds the delays up, so
    // {0,a},{2000,b} writes b 2 s after a.
    QList<QPair<int, QByteArray>> chunks;
    // When false and no flood is set, play schedules no disconnect, and the connection stays open
    // until the client leaves. A flood ignores this and closes by itself once it has sent
    // everything.
    bool close = true;
    // After the chunks: this many bytes more, as fast as the client takes them, then close.
    qint64 flood = 0;
    // After the chunks: one byte at this interval, at most dripCount times, then close.
    int dripEveryMs = 0;
    // Drip i goes out i * dripEveryMs after the last chunk, so 4000 ms and 15 drips put the last
    // byte 60 s after the chunks. Drips are skipped when flood is set.
    int dripCount = 0;
};

// Sends the whole reply at once, then closes; flood and drip stay zero.
Script answer(const QByteArray &raw) { return Script{{{0, raw}}, true}; }

// Content-Length always matches the body, so "OK" gives "Content-Length: 2". Extra headers are
// pasted in as they are, so each one must end with CRLF itself.
QByteArray httpReply(const QByteArray &statusLine, const QByteArray &body, const QByteArray &headers = {})
{
    return "HTTP/1.0 " + statusLine + "\r\nContent-Type: text/plain; charset=windows-1251\r\n" + headers +
           "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// Records every request head it gets and answers by the script for that request's number.
class CaptureServer : public QObject {
public:
    // Called once for each request head with a zero-based index counted over all connections of
    // this server, so a second connection's request gets index 1.
    std::function<Script(int index, const QByteArray &head)> respond = [](int, const QByteArray &) {
        return answer(httpReply("200 OK", "OK"));
    };
    // Each full request head, including its closing blank line, in the order it arrived.
    QByteArrayList heads;
    // Counts accepted sockets, even those that never send a whole head, so a zero proves the
    // program never connected.
    int connections = 0;

    // Port 0 lets the system pick a free port, which port() then reports.
    bool start() { return server.listen(QHostAddress::LocalHost, 0); }
    quint16 port() const { return server.serverPort(); }
    // value() yields an empty array for a missing index, so an absent request compares as empty
    // instead of failing out of range.
    QByteArray requestLine(int i) const { return heads.value(i).left(heads.value(i).indexOf("\r\n")); }

    CaptureServer()
    {
        // Each socket gets its own buffer, shared with its readyRead handler for as long as the
        // socket lives.
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = server.nextPendingConnection()) {
                // Parenting to the server object deletes the socket together with the server at
                // the end of each test.
                s->setParent(this);
                ++connections;
                auto buffer = std::make_shared<QByteArray>();
                connect(s, &QTcpSocket::readyRead, this, [this, s, buffer] {
                    // Once a head has been seen, later data on this socket is ignored, so a
                    // connection yields at most one request and one script.
                    if (buffer->contains("\r\n\r\n"))
                        return;
                    buffer->append(s->readAll());
                    // end + 4 keeps the terminating blank line; any body bytes after it are
                    // dropped.
                    const qsizetype end = buffer->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    const QByteArray head = buffer->left(end + 4);
                    heads.append(head);
                    // The index is taken after the append, so the first request overall is 0.
                    play(s, respond(int(heads.size()) - 1, head));
                });
            }
        });
    }

    // Lets connections that a finished client left in the backlog show up before counting.
    void settle()
    {
        // About 200 ms of event processing, so newConnection can fire for any socket still pending
        // before connections is read.
        for (int i = 0; i < 10; ++i)
            QTest::qWait(20);
    }

private:
    // Every step is a timer counted from now, with `at` summing the delays. For chunks at 0, 2000,
    // 2000 and 2000 ms, writes fire at 0, 2000, 4000 and 6000 ms, and the close is also scheduled
    // at 6000.
    void play(QTcpSocket *s, const Script &script)
    {
        int at = 0;
        // The QPointer reads null once the socket is deleted, so a late timer skips its write
        // instead of using a dead socket.
        QPointer<QTcpSocket> guard(s);
        for (const auto &chunk : script.chunks) {
            at += chunk.first;
            QTimer::singleShot(at, Qt::PreciseTimer, this, [guard, data = chunk.second] {
                if (guard)
                    guard->write(data);
            });
        }
        // The flood starts when the last chunk is written. The return means no drip or close is
        // scheduled, because flood closes the socket itself.
        if (script.flood > 0) {
            QTimer::singleShot(at, Qt::PreciseTimer, this, [this, guard, left = script.flood] {
                if (guard)
                    flood(guard, left);
            });
            return;
        }
        for (int i = 1; i <= script.dripCount; ++i)
            QTimer::singleShot(at + i * script.dripEveryMs, Qt::PreciseTimer, this, [guard] {
                if (guard)
                    guard->write("x");
            });
        // Moves the close to after the last drip, so 15 drips of 4000 ms delay it by 60 s.
        at += script.dripCount * script.dripEveryMs;
        // disconnectFromHost lets bytes already queued go out before closing, so a close timed
        // together with the last chunk does not cut it.
        if (script.close)
            QTimer::singleShot(at, Qt::PreciseTimer, this, [guard] {
                if (guard)
                    guard->disconnectFromHost();
            });
    }

    // Keeps about 1 MiB queued until `left` bytes are gone or the client has hung up.
    void flood(QPointer<QTcpSocket> s, qint64 left)
    {
        // Writing in 64 KiB pieces and stopping at 16 of them keeps about 1 MiB queued, so the
        // test process never holds the whole flood in memory.
        const QByteArray piece(64 * 1024, 'z');
        // The count is shared so each bytesWritten call continues from what the previous call
        // left.
        auto remaining = std::make_shared<qint64>(left);
        auto refill = [s, piece, remaining] {
            // The loop stops when the client is gone, when everything is sent, or when 1 MiB is
            // queued; the next bytesWritten signal starts it again.
            while (s && s->state() == QAbstractSocket::ConnectedState && *remaining > 0 &&
                   s->bytesToWrite() < 16 * piece.size()) {
                // The last piece may be short: with 10 bytes left, only 10 are written.
                const qint64 n = std::min<qint64>(*remaining, piece.size());
                s->write(piece.constData(), n);
                *remaining -= n;
            }
            // The socket closes only after the queue has drained, so the tail of the flood is not
            // lost.
            if (s && *remaining == 0 && s->bytesToWrite() == 0)
                s->disconnectFromHost();
        };
        // Refill runs on every bytesWritten for as long as the socket or the server exists.
        connect(s, &QTcpSocket::bytesWritten, this, refill);
        refill();
    }

    QTcpServer server;
};

// Outcome of one program run. The defaults (exit code -1, CrashExit, not finished) stay unless the
// process ended by itself within the wait.
struct Run {
    QByteArray out;
    QByteArray err;
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    bool finished = false;
    // Wall time from start to the end of waiting, recorded even when the program had to be killed.
    qint64 ms = 0;
};

// A port nobody listens on.
quint16 closedPort()
{
    // Binds a free port and closes it again, so nothing listens there right afterwards. Returns 0
    // if the bind fails, which callers check.
    QTcpServer s;
    if (!s.listen(QHostAddress::LocalHost, 0))
        return 0;
    const quint16 p = s.serverPort();
    s.close();
    return p;
}

} // namespace

// Each test slot runs a freshly copied program in a new temporary folder with the environment
// built by init.
class TstWebnotifyProgram : public QObject {
    Q_OBJECT
private slots:
    // QTest calls init before every test function, so no folder, settings file or environment
    // change carries over between tests.
    void init();
    void exampleRequest();
    void addressOnTheWire_data();
    void addressOnTheWire();
    void reply_data();
    void reply();
    void redirectsFollowed();
    void redirectLoopFails();
    void failedRequest_data();
    void failedRequest();
    void silentServerTimesOut();
    void slowSteadyReplyIsNotCut();
    void endlessReplyIsCut();
    void drippingServerMeetsTheDeadline();
    void nothingSent_data();
    void nothingSent();
    void readerGoneStillExitsZero();
    void settingsFromUserConfigFolder();
    void versionAlone();

private:
    // Copies the program into the temp folder under the given name, with its settings beside it.
    QString install(const QByteArray &ini, const QString &name = "webnotify");
    // Waits up to waitMs with the event loop running, so servers in this same process keep
    // answering during the run.
    Run run(const QString &program, const QStringList &args, bool closeStdout = false, int waitMs = 20000);

    // Replaced in each init; the old folder is deleted together with its contents.
    std::unique_ptr<QTemporaryDir> dir;
    // The environment handed to every child process started by run.
    QProcessEnvironment env;
};

void TstWebnotifyProgram::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    env = QProcessEnvironment::systemEnvironment();
    // A proxy from the caller's environment must not be used: this one leads nowhere.
    const QString deadProxy = QString("http://127.0.0.1:%1").arg(closedPort());
    // Both spellings are set, so a program reading either one meets the dead proxy and fails
    // visibly instead of quietly using a real one.
    for (const char *name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
        env.insert(name, deadProxy);
    env.remove("no_proxy");
    env.remove("NO_PROXY");
    // Settings of the user running the tests stay out of them.
    env.insert("XDG_CONFIG_HOME", dir->filePath("xdg"));
}

// Returns an empty string on any failure, which every test checks. The settings file takes the
// name up to its first dot, so "notify.bin" gets "notify.ini". A null ini writes no file at all,
// while an empty but non-null one writes an empty file.
QString TstWebnotifyProgram::install(const QByteArray &ini, const QString &name)
{
    const QString program = dir->filePath(name);
    if (!QFile::copy(WEBNOTIFY_PROGRAM, program))
        return {};
    if (!ini.isNull()) {
        QFile f(dir->filePath(QString(name).section('.', 0, 0) + ".ini"));
        // A short write counts as failure, just like a failed open.
        if (!f.open(QIODevice::WriteOnly) || f.write(ini) != ini.size())
            return {};
    }
    return program;
}

Run TstWebnotifyProgram::run(const QString &program, const QStringList &args, bool closeStdout, int waitMs)
{
    Run r;
    QProcess p;
    p.setProcessEnvironment(env);
    QEventLoop loop;
    // The program ending, a start or runtime error, or the guard timer each end the wait.
    connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    connect(&p, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);

    if (closeStdout)
        // Like a caller that has gone: stdout is a pipe nobody reads any more, SIGPIPE as by default.
        p.setChildProcessModifier([] {
            int fds[2];
            // If the pipe cannot be made, stdout stays as QProcess set it up.
            if (::pipe(fds) == 0) {
                ::close(fds[0]);
                ::dup2(fds[1], STDOUT_FILENO);
                ::close(fds[1]);
            }
            ::signal(SIGPIPE, SIG_DFL);
        });

    QElapsedTimer t;
    t.start();
    p.start(program, args);
    // If the program does not start within 5 s, r comes back unfinished, and EXPECT_CLEAN_EXIT
    // reports "program did not end".
    if (!p.waitForStarted(5000))
        return r;
    guard.start(waitMs); // the server keeps answering while we wait
    // The program may already have ended during waitForStarted. Its finished signal then came
    // before the loop existed, so exec is skipped rather than left waiting for the guard.
    if (p.state() != QProcess::NotRunning)
        loop.exec();
    r.ms = t.elapsed();
    // Still running after the guard fired: it is killed and reaped, and r keeps finished false
    // while ms shows how long it ran.
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.finished = true;
    // With closeStdout, the child's stdout went to the dead pipe, so there is nothing to read.
    r.out = closeStdout ? QByteArray() : p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    r.exitCode = p.exitCode();
    r.status = p.exitStatus();
    return r;
}

// Any output on stderr also fails the test. The do/while(0) wrapper makes the macro a single
// statement.
#define EXPECT_CLEAN_EXIT(r)                                                                                \
    do {                                                                                                    \
        QVERIFY2((r).finished, "program did not end");                                                      \
        QCOMPARE((r).status, QProcess::NormalExit);                                                         \
        QCOMPARE((r).exitCode, 0);                                                                          \
        QCOMPARE((r).err, QByteArray());                                                                    \
    } while (0)

// Settings with CRLF line ends; the site address is written as UTF-8.
static QByteArray siteIni(const QString &siteadr, const QByteArray &adrscript)
{
    return "[Site]\r\nsiteadr=" + siteadr.toUtf8() + "\r\nadrscript=" + adrscript + "\r\n";
}

void TstWebnotifyProgram::exampleRequest()
{
    CaptureServer server;
    QVERIFY(server.start());
    const QByteArray body = "\xCF\xF0\xE8\xED\xFF\xF2\x0A\xEE\xEA"; // Windows-1251, with a bare LF inside
    // Captures body by reference; it outlives the server and every call of respond.
    server.respond = [&](int, const QByteArray &) { return answer(httpReply("200 OK", body)); };

    const QString program = install(siteIni(QString("127.0.0.1:%1").arg(server.port()), "in.php"));
    QVERIFY(!program.isEmpty());
    // N, DS and TS turn up as a1, a2 and a3. The expected line shows the dots of DS sent as %2E,
    // the space in TS as '+', and each letter of TS as one percent-escaped byte.
    const Run r = run(program, {"N=79131234567", "DS=01.02.2024", "TS=Привет мир"});
    EXPECT_CLEAN_EXIT(r);

    QCOMPARE(server.heads.size(), 1);
    QCOMPARE(server.requestLine(0),
             QByteArray("GET /in.php?a1=79131234567&a2=01%2E02%2E2024&a3=%CF%F0%E8%E2%E5%F2+%EC%E8%F0 HTTP/1.0"));
    QVERIFY2(server.heads[0].contains("\r\nUser-Agent: Mozilla/5.0 (compatible; www.talvex.ru)\r\n"),
             server.heads[0].constData());
    QVERIFY2(server.heads[0].contains(QString("\r\nHost: 127.0.0.1:%1\r\n").arg(server.port()).toLatin1()),
             server.heads[0].constData());
    // The body is printed byte for byte, bare LF included, with one CRLF added.
    QCOMPARE(r.out, body + "\r\n");
}

// The address is sent as built: scheme, folders, double slashes and dot segments as they are.
void TstWebnotifyProgram::addressOnTheWire_data()
{
    QTest::addColumn<QString>("siteadr"); // %1: the server's port
    QTest::addColumn<QByteArray>("adrscript");
    QTest::addColumn<QString>("programName");
    QTest::addColumn<QByteArray>("target");

    // Every row passes only N=5, so a2 and a3 go out empty.
    QTest::newRow("scheme given") << "http://127.0.0.1:%1" << QByteArray("in.php") << "webnotify"
                                  << QByteArray("/in.php?a1=5&a2=&a3=");
    QTest::newRow("site with a folder") << "127.0.0.1:%1/cgi" << QByteArray("bin/in.php") << "webnotify"
                                        << QByteArray("/cgi/bin/in.php?a1=5&a2=&a3=");
    QTest::newRow("trailing slash gives a double slash") << "127.0.0.1:%1/" << QByteArray("in.php") << "webnotify"
                                                         << QByteArray("//in.php?a1=5&a2=&a3=");
    QTest::newRow("dot segments kept") << "127.0.0.1:%1/a/.." << QByteArray("in.php") << "webnotify"
                                       << QByteArray("/a/../in.php?a1=5&a2=&a3=");
    // install writes notify.ini beside notify.bin, so this row passes only if the program drops
    // its own extension when looking for its settings.
    QTest::newRow("settings named after a program with an extension")
        << "127.0.0.1:%1" << QByteArray("in.php") << "notify.bin" << QByteArray("/in.php?a1=5&a2=&a3=");
}

void TstWebnotifyProgram::addressOnTheWire()
{
    QFETCH(QString, siteadr);
    QFETCH(QByteArray, adrscript);
    QFETCH(QString, programName);
    QFETCH(QByteArray, target);

    CaptureServer server;
    QVERIFY(server.start());
    const QString program = install(siteIni(siteadr.arg(server.port()), adrscript), programName);
    QVERIFY(!program.isEmpty());
    const Run r = run(program, {"N=5"});
    EXPECT_CLEAN_EXIT(r);
    QCOMPARE(server.heads.size(), 1);
    QCOMPARE(server.requestLine(0), "GET " + target + " HTTP/1.0");
    // The default respond sends the body "OK".
    QCOMPARE(r.out, QByteArray("OK\r\n"));
}

void TstWebnotifyProgram::reply_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QByteArray>("out");

    // A successful reply prints its body followed by CRLF; every other outcome in this table
    // prints only CRLF.
    QTest::newRow("200 with a body") << httpReply("200 OK", "accepted 1") << QByteArray("accepted 1\r\n");
    // The body is not trimmed: its own CRLF is followed by the added one.
    QTest::newRow("body ends with a line end") << httpReply("200 OK", "ok\r\n") << QByteArray("ok\r\n\r\n");
    // With no Content-Length, the body runs until the server closes.
    QTest::newRow("no length, ends at close") << QByteArray("HTTP/1.0 200 OK\r\n\r\nuntil close")
                                              << QByteArray("until close\r\n");
    QTest::newRow("HTTP/1.1 reply") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 3\r\nConnection: close\r\n\r\nabc")
                                    << QByteArray("abc\r\n");
    QTest::newRow("empty body") << httpReply("200 OK", "") << QByteArray("\r\n");
    QTest::newRow("202 is success too") << httpReply("202 Accepted", "queued") << QByteArray("queued\r\n");
    QTest::newRow("404 body not shown") << httpReply("404 Not Found", "no such script") << QByteArray("\r\n");
    QTest::newRow("500 body not shown") << httpReply("500 Internal Server Error", "trace") << QByteArray("\r\n");
    QTest::newRow("redirect without a target") << httpReply("302 Found", "moved") << QByteArray("\r\n");
    QTest::newRow("not HTTP at all") << QByteArray("hello\r\n\r\n") << QByteArray("\r\n");
}

void TstWebnotifyProgram::reply()
{
    QFETCH(QByteArray, raw);
    QFETCH(QByteArray, out);

    CaptureServer server;
    QVERIFY(server.start());
    // raw is captured by reference and stays alive until the server is destroyed.
    server.respond = [&](int, const QByteArray &) { return answer(raw); };
    const QString program = install(siteIni(QString("127.0.0.1:%1").arg(server.port()), "in.php"));
    QVERIFY(!program.isEmpty());
    const Run r = run(program, {"TS=x"});
    EXPECT_CLEAN_EXIT(r);
    QCOMPARE(server.heads.size(), 1);
    QCOMPARE(r.out, out);
}

// 301 to another server, then 302 by a relative address there; only the last body counts.
void TstWebnotifyProgram::redirectsFollowed()
{
    CaptureServer first, second;
    QVERIFY(first.start());
    QVERIFY(second.start());
    // The Location points at the second server by absolute address, so the program has to open a
    // new connection there.
    first.respond = [&](int, const QByteArray &) {
        return answer(httpReply("301 Moved Permanently", "first body",
                                QString("Location: http://127.0.0.1:%1/next.php?k=1\r\n").arg(second.port()).toLatin1()));
    };
    // Index 0 is the first request the second server sees; the relative Location must be resolved
    // against that server.
    second.respond = [&](int i, const QByteArray &) {
        if (i == 0)
            return answer(httpReply("302 Found", "second body", "Location: /last.php\r\n"));
        return answer(httpReply("200 OK", "final answer"));
    };

    const QString program = install(siteIni(QString("127.0.0.1:%1").arg(first.port()), "in.php"));
    QVERIFY(!program.isEmpty());
    const Run r = run(program, {"N=1"});
    EXPECT_CLEAN_EXIT(r);

    QCOMPARE(first.heads.size(), 1);
    QCOMPARE(second.heads.size(), 2);
    QCOMPARE(first.requestLine(0), QByteArray("GET /in.php?a1=1&a2=&a3= HTTP/1.0"));
    QCOMPARE(second.requestLine(0), QByteArray("GET /next.php?k=1 HTTP/1.0"));
    QCOMPARE(second.requestLine(1), QByteArray("GET /last.php HTTP/1.0"));
    QCOMPARE(r.out, QByteArray("final answer\r\n"));
}

// A site that keeps redirecting to itself ends as a failure after a bounded number of requests.
void TstWebnotifyProgram::redirectLoopFails()
{
    CaptureServer server;
    QVERIFY(server.start());
    // Each reply points to a new path (/loop0, /loop1, ...), so the loop ends only when a request
    // count runs out, not when an address repeats.
    server.respond = [&](int i, const QByteArray &) {
        return answer(httpReply("302 Found", "again", QString("Location: /loop%1\r\n").arg(i).toLatin1()));
    };
    const QString program = install(siteIni(QString("127.0.0.1:%1").arg(server.port()), "in.php"));
    QVERIFY(!program.isEmpty());
    const Run r = run(program, {"N=1"});
    EXPECT_CLEAN_EXIT(r);
    QCOMPARE(r.out, QByteArray("\r\n"));
    // At least one redirect was followed, and the program gave up within 20 requests.
    QVERIFY2(server.heads.size() > 1 && server.heads.size() <= 20, QByteArray::number(server.heads.size()));
    QCOMPARE(server.requestLine(1), QByteArray("GET /loop0 HTTP/1.0"));
}

void TstWebnotifyProgram::failedRequest_data()
{
    QTest::addColumn<QString>("siteadr"); // %1: a port nobody listens on, %2: the listening server, %3: temp folder
    QTest::addColumn<bool>("reachesServer");

    QTest::newRow("nobody listens") << "127.0.0.1:%1" << false;
    // The row expects this address not to reach the listening server, although its port is the
    // right one.
    QTest::newRow("upper-case scheme gets a second one") << "HTTP://127.0.0.1:%2" << false;
    // 70000 is above the largest TCP port, 65535.
    QTest::newRow("port out of range") << "127.0.0.1:70000" << false;
    // A settings file that smuggles in another scheme must not read files or talk other protocols.
    QTest::newRow("file scheme refused") << "file://%3/secret.txt?http://" << false;
    QTest::newRow("dict scheme refused") << "dict://127.0.0.1:%2/d:word?http://" << false;
}

void TstWebnotifyProgram::failedRequest()
{
    QFETCH(QString, siteadr);
    QFETCH(bool, reachesServer);

    CaptureServer server;
    QVERIFY(server.start());
    QFile secret(dir->filePath("secret.txt"));
    QVERIFY(secret.open(QIODevice::WriteOnly));
    secret.write("do not show this");
    secret.close();

    const quint16 dead = closedPort();
    QVERIFY(dead != 0);
    // replace is used here because each row holds only some of the three placeholders.
    siteadr.replace("%1", QString::number(dead)).replace("%2", QString::number(server.port()));
    siteadr.replace("%3", dir->path());
    const QString program = install(siteIni(siteadr, "in.php"));
    QVERIFY(!program.isEmpty());
    const Run r = run(program, {"N=79131234567", "TS=x"});
    EXPECT_CLEAN_EXIT(r);
    QCOMPARE(r.out, QByteArray("\r\n"));
    // Failing must be fast: well under the 5 s pause limit checked in silentServerTimesOut.
    QVERIFY2(r.ms < 4000, QByteArray::number(r.ms));
    // Lets a connection made just before the program exited be counted before the check.
    server.settle();
    QCOMPARE(server.connections > 0, reachesServer);
}

void TstWebnotifyProgram::silentServerTimesOut()
{
    CaptureServer server;
    QVERIFY(server.start());
    // No chunks and no close: the server accepts the request and then stays silent.
    server.respond = [](int, const QByteArray &) { return Script{{}, false}; };
    const QString program = install(siteIni(QString("127.0.0.1:%1").arg(server.port()), "in.php"));
    QVERIFY(!program.isEmpty());
    const Run r = run(program, {"N=1"});
    EXPECT_CLEAN_EXIT(r);
    QCOMPARE(server.heads.size(), 1);
    QCOMPARE(r.out, QByteArray("\r\n"));
    // The program gives up after a pause of about 5 s; the upper bound leaves room for a slow
    // machine.
    QVERIFY2(r.ms >= 4900 && r.ms < 8000, QByteArray::number(r.ms));
}

// The time-out is for a pause in the reply, not for the whole of it.
void TstWebnotifyProgram::slowSteadyReplyIsNotCut()
{
    CaptureServer server;
    QVERIFY(server.start());
    server.respond = [](int, const QByteArray &) {
        // Each gap is 2 s, below the pause limit, while the whole reply takes 6 s.
        return Script{{{0, "HTTP/1.0 200 OK\r\nContent-Length: 6\r\n\r\n"},
                       {2000, "ab"},
                       {2000, "cd"},
                       {2000, "ef"}},
                      true};
    };
    const QString program = install(siteIni(QString("127.0.0.1:%1").arg(server.port()), "in.php"));
    QVERIFY(!program.isEmpty());
    const Run r = run(program, {"N=1"});
    EXPECT_CLEAN_EXIT(r);
    QCOMPARE(r.out, QByteArray("abcdef\r\n"));
    // Longer than the time-out in all, and still whole.
    QVERIFY2(r.ms > 5500, QByteArray::number(r.ms));
}

// A reply that never ends is cut at 1 MiB: nothing of it is printed and the program's memory
// stays small (without the cap it would hold the whole flood).
void TstWebnotifyProgram::endlessReplyIsCut()
{
    // 512 MiB, far more than the program is expected to keep.
    const qint64 floodBytes = qint64(512) * 1024 * 1024;
    CaptureServer server;
    QVERIFY(server.start());
    server.respond = [&](int, const QByteArray &) {
        Script s{{{0, "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n"}}, true};
        s.flood = floodBytes;
        return s;
    };
    const QString program = install(siteIni(QString("127.0.0.1:%1").arg(server.port()), "in.php"));
    QVERIFY(!program.isEmpty());
    const Run r = run(program, {"N=1"});
    EXPECT_CLEAN_EXIT(r);
    QCOMPARE(server.heads.size(), 1);
    QCOMPARE(r.out, QByteArray("\r\n"));
    // The program has to stop reading long before 512 MiB could arrive.
    QVERIFY2(r.ms < 10000, QByteArray::number(r.ms));
    // The largest child this test has waited for, in KiB.
    rusage usage{};
    // RUSAGE_CHILDREN covers every child this process has waited for, earlier tests' runs
    // included; ru_maxrss is in KiB on Linux, so the bound is 192 MiB.
    QCOMPARE(::getrusage(RUSAGE_CHILDREN, &usage), 0);
    QVERIFY2(usage.ru_maxrss < 192 * 1024, QByteArray::number(qint64(usage.ru_maxrss)));
}

// A byte every 4 s never trips the 5 s pause limit; the overall deadline of 30 s ends it.
void TstWebnotifyProgram::drippingServerMeetsTheDeadline()
{
    CaptureServer server;
    QVERIFY(server.start());
    server.respond = [](int, const QByteArray &) {
        Script s{{{0, "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n"}}, true};
        s.dripEveryMs = 4000;
        s.dripCount = 15; // 60 s, twice the deadline
        return s;
    };
    const QString program = install(siteIni(QString("127.0.0.1:%1").arg(server.port()), "in.php"));
    QVERIFY(!program.isEmpty());
    // A 50 s wait sits above the program's 30 s deadline, so run does not kill it first.
    const Run r = run(program, {"N=1"}, false, 50000);
    EXPECT_CLEAN_EXIT(r);
    QCOMPARE(r.out, QByteArray("\r\n"));
    // The program should end close to its 30 s deadline; the upper bound gives some slack.
    QVERIFY2(r.ms >= 29500 && r.ms < 36000, QByteArray::number(r.ms));
}

void TstWebnotifyProgram::nothingSent_data()
{
    QTest::addColumn<QString>("settings"); // "site", "no script", "none", "fifo"
    QTest::addColumn<QStringList>("args");

    // The settings are a pipe nobody writes to: opening them would hang the program.
    QTest::newRow("no arguments, settings not even opened") << "fifo" << QStringList{};
    QTest::newRow("no arguments") << "site" << QStringList{};
    QTest::newRow("no script in the settings") << "no script" << QStringList{"N=1", "TS=x"};
    QTest::newRow("no settings file") << "none" << QStringList{"N=1", "TS=x"};
}

void TstWebnotifyProgram::nothingSent()
{
    QFETCH(QString, settings);
    QFETCH(QStringList, args);

    CaptureServer server;
    QVERIFY(server.start());
    const QString site = QString("127.0.0.1:%1").arg(server.port());
    QString program;
    if (settings == "site")
        program = install(siteIni(site, "in.php"));
    else if (settings == "no script")
        program = install("[Site]\nsiteadr=" + site.toLatin1() + "\nadrscript=  \n");
    else
        program = install(QByteArray());
    QVERIFY(!program.isEmpty());
    if (settings == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(dir->filePath("webnotify.ini")).constData(), 0600), 0);

    const Run r = run(program, args);
    EXPECT_CLEAN_EXIT(r);
    QCOMPARE(r.out, QByteArray());
    server.settle();
    // No connection at all, not even one that was opened and then abandoned.
    QCOMPARE(server.connections, 0);
}

// A caller that closes its end of the output pipe still sees exit code 0.
void TstWebnotifyProgram::readerGoneStillExitsZero()
{
    CaptureServer server;
    QVERIFY(server.start());
    server.respond = [](int, const QByteArray &) {
        // A 200000-byte body sent after 300 ms, so the program writes it to stdout after the
        // reader is already gone.
        return Script{{{300, httpReply("200 OK", QByteArray(200000, 'x'))}}, true};
    };
    const QString program = install(siteIni(QString("127.0.0.1:%1").arg(server.port()), "in.php"));
    QVERIFY(!program.isEmpty());
    const Run r = run(program, {"N=1"}, true);
    EXPECT_CLEAN_EXIT(r);
    // Output is not compared: run leaves it empty when stdout is closed.
    QCOMPARE(server.heads.size(), 1);
}


// An installed program reads the user's settings file; one beside the program wins.
void TstWebnotifyProgram::settingsFromUserConfigFolder()
{
    CaptureServer server;
    QVERIFY(server.start());
    // A null ini writes no settings file beside the program.
    const QString program = install(QByteArray());
    QVERIFY(!program.isEmpty());
    // init pointed XDG_CONFIG_HOME at dir/xdg, so this is the user's config folder for this run.
    QVERIFY(QDir().mkpath(dir->filePath("xdg/webnotify")));
    QFile user(dir->filePath("xdg/webnotify/webnotify.ini"));
    QVERIFY(user.open(QIODevice::WriteOnly));
    user.write(siteIni(QString("127.0.0.1:%1").arg(server.port()), "user.php"));
    user.close();

    Run r = run(program, {"N=1"});
    EXPECT_CLEAN_EXIT(r);
    QCOMPARE(server.requestLine(0), QByteArray("GET /user.php?a1=1&a2=&a3= HTTP/1.0"));

    QFile beside(dir->filePath("webnotify.ini"));
    QVERIFY(beside.open(QIODevice::WriteOnly));
    beside.write(siteIni(QString("127.0.0.1:%1").arg(server.port()), "beside.php"));
    beside.close();
    // heads accumulate across both runs, so this run's request is index 1.
    r = run(program, {"N=2"});
    EXPECT_CLEAN_EXIT(r);
    QCOMPARE(server.requestLine(1), QByteArray("GET /beside.php?a1=2&a2=&a3= HTTP/1.0"));
}

// --version alone prints the version and sends nothing; beside a value it is an argument like any other.
void TstWebnotifyProgram::versionAlone()
{
    CaptureServer server;
    QVERIFY(server.start());
    const QString program = install(siteIni(QString("127.0.0.1:%1").arg(server.port()), "in.php"));
    QVERIFY(!program.isEmpty());
    Run r = run(program, {"--version"});
    EXPECT_CLEAN_EXIT(r);
    // WEBNOTIFY_VERSION joins the literal as a string, and the line ends with LF, not CRLF.
    QCOMPARE(r.out, QByteArray("webnotify " WEBNOTIFY_VERSION "\n"));
    server.settle();
    QCOMPARE(server.connections, 0);

    // This is the first request this server sees, so it is index 0.
    r = run(program, {"--version", "N=7"});
    EXPECT_CLEAN_EXIT(r);
    QCOMPARE(server.requestLine(0), QByteArray("GET /in.php?a1=7&a2=&a3= HTTP/1.0"));
}
// Runs the test class with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(TstWebnotifyProgram)
#include "tst_webnotify_program.moc"
