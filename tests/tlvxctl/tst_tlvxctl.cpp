// tlvxctl as a script runs it: a process with a settings file and TLVX_PASSWORD, against the
// test server. Exit codes, what reaches the database, and what comes out.
#include "contacts/fixture.h"
#include "core/connection.h"
#include "core/dbcall.h"
#include "core/win1251.h"
#include "messages/csvexport.h"
#include "messages/msgfixture.h"
#include "support/serverstopped.h"
#include "support/tcpproxy.h"
#include "support/testenv.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <optional>

#include <signal.h>

using namespace tlvx;

namespace {

// The account every command runs as through the settings files. Row counts and row checks filter
// by it.
const QString user1 = QStringLiteral("TUSER1");

// A code of -1 means no normal exit: a crash, a time-out, or a process that never started. On a
// time-out, err holds "(did not end)" and ms stays 0.
struct Result {
    int code = -1;
    QByteArray out;
    QString err;
    qint64 ms = 0;
};

// While it lives, the server has none of the indexes our schema script makes beside the keys:
// the commands must not depend on them. Put back when it goes.
class ServerIndexesOff {
public:
    // Collects every active user index that backs no constraint, so primary, unique and foreign
    // keys keep theirs. It then turns each one off.
    ServerIndexesOff()
    {
        const auto rows = msgfixture::asSysdba([](fb::Transaction &tr) {
            return fb::Statement(tr, QStringLiteral("select trim(i.RDB$INDEX_NAME) from RDB$INDICES i "
                                                    "where coalesce(i.RDB$SYSTEM_FLAG, 0) = 0 and coalesce(i.RDB$INDEX_INACTIVE, 0) = 0 "
                                                    "and not exists (select 1 from RDB$RELATION_CONSTRAINTS c "
                                                    "where c.RDB$INDEX_NAME = i.RDB$INDEX_NAME)"))
                .fetchAll();
        });
        // The names arrive trimmed by the query, ready to be quoted.
        for (const auto &r : rows)
            m_names << r.at(0).toString();
        set(QStringLiteral("INACTIVE"));
    }
    // Reactivates exactly the list collected in the constructor, so indexes that were already
    // inactive stay so.
    ~ServerIndexesOff() { set(QStringLiteral("ACTIVE")); }
    // Copying is forbidden so that only the one object that turned the indexes off turns them back
    // on.
    ServerIndexesOff(const ServerIndexesOff &) = delete;
    ServerIndexesOff &operator=(const ServerIndexesOff &) = delete;
    // roundTrip checks this is above zero, so the index-less row really ran without indexes.
    int count() const { return int(m_names.size()); }

private:
    // Each index is altered in its own asSysdba call.
    void set(const QString &state)
    {
        // Names read from the server's own catalogue.
        for (const QString &name : std::as_const(m_names))
            msgfixture::asSysdba([&](fb::Transaction &tr) {
                fb::Statement(tr, QStringLiteral("alter index \"%1\" %2").arg(name, state)).execute();
            });
    }
    // Filled once in the constructor and only read afterwards.
    QStringList m_names;
};

} // namespace

class TestTlvxctl : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // The default settings file, written in initTestCase. failedExportKeepsTheFileAndPrintsNothing
    // swaps it out for a while.
    QString m_ini;

    // The program's environment: the test user's password only there, the log in the test's folder.
    QProcessEnvironment environment(bool withPassword = true) const
    {
        // Starts from the runner's own environment, so the TLVX_TEST_* variables and the PATH
        // stay. It forces the Russian UTF-8 locale and points the state folder, where the log
        // goes, into the test's temporary folder.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("ru_RU.UTF-8"));
        env.insert(QStringLiteral("XDG_STATE_HOME"), m_dir.filePath(QStringLiteral("state")));
        // Without the password, the variable is also removed when the outer shell had set one.
        if (withPassword)
            env.insert(QStringLiteral("TLVX_PASSWORD"), testenv::password());
        else
            env.remove(QStringLiteral("TLVX_PASSWORD"));
        return env;
    }

    // --config always comes first, naming m_ini unless another file is given. The process is only
    // started, not awaited, and the caller owns it.
    std::unique_ptr<QProcess> start(const QStringList &args, const QProcessEnvironment &env, const QString &ini = QString())
    {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env);
        p->start(QStringLiteral(TLVXCTL_PROGRAM), QStringList{QStringLiteral("--config"), ini.isEmpty() ? m_ini : ini} + args);
        return p;
    }

    static Result finish(QProcess &p, const QElapsedTimer &clock, int waitMs = 90000)
    {
        Result r;
        // On a time-out the child is killed and reaped, so no process outlives the test. The
        // result then carries no output.
        if (!p.waitForFinished(waitMs)) {
            p.kill();
            p.waitForFinished();
            r.err = QStringLiteral("(did not end)");
            return r;
        }
        // The elapsed time is read from the caller's clock, so it covers everything since that
        // clock started, not only this process.
        r.ms = clock.elapsed();
        // A crash (abort, segfault) is no exit code at all.
        r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        // Output is read after the end; QProcess has buffered it meanwhile.
        r.out = p.readAllStandardOutput();
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    // The program with the test user's settings; the password only in the environment.
    Result run(const QStringList &args, const QByteArray &input = {}, bool withPassword = true, const QString &ini = {})
    {
        return runWith(args, environment(withPassword), input, ini);
    }

    Result runWith(const QStringList &args, const QProcessEnvironment &env, const QByteArray &input = {},
                   const QString &ini = QString())
    {
        QElapsedTimer clock;
        clock.start();
        // Not started within 10 s: a default Result with code -1.
        auto p = start(args, env, ini);
        if (!p->waitForStarted(10000))
            return {};
        // Standard input is always closed after the write. A command that reads its text from
        // there sees end of input, even when the input is empty.
        p->write(input);
        p->closeWriteChannel();
        return finish(*p, clock);
    }

    // Settings of the test user with some keys changed.
    QString iniWith(const QString &name, const QString &server, const QString &file, const QString &role = QStringLiteral("TLVXUSER"))
    {
        // Same layout as the default settings, with server, file and role replaceable. Like every
        // settings file here, it has no password key.
        return writeFile(m_dir.filePath(name), QStringLiteral("[DataSource]\r\nDBFBlocal=0\r\nDBFBserver=%1\r\nDBFBfile=%2\r\n"
                                                              "DBFBusername=%3\r\nDBFBrole=%4\r\n")
                                                   .arg(server, file, user1, role)
                                                   .toUtf8());
    }

    // An import of 50,000 lines into the top group, once it is under way on the server (null if
    // it never got there).
    std::unique_ptr<QProcess> startBigImport()
    {
        // The group "Все" is taken or made first, and its id is passed as --group.
        const qint64 root = fixture::group(QStringLiteral("Все"), 0);
        const QString file = clientFile(QStringLiteral("big.txt"), 50000);
        auto p = start({QStringLiteral("import"), file, QStringLiteral("--group"), QString::number(root), QStringLiteral("--columns"),
                        QStringLiteral("NL,MPHONE")},
                       environment());
        // Returns null if the process did not start, or if its insert never showed up on the
        // server within importRunning's 30 s.
        if (!p->waitForStarted(10000) || !importRunning())
            return {};
        // A further 300 ms into the load. If the process has ended by then, the caller gets null
        // instead of a finished import.
        QTest::qWait(300);
        return p->state() == QProcess::Running ? std::move(p) : nullptr;
    }

    // Waits until the import's insert is prepared on the server: the load is under way.
    static bool importRunning(int waitMs = 30000)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < waitMs) {
            const qint64 n = msgfixture::asSysdba([](fb::Transaction &tr) {
                return fb::Statement(tr, QStringLiteral("select count(*) from MON$STATEMENTS s join MON$ATTACHMENTS a "
                                                        "on a.MON$ATTACHMENT_ID = s.MON$ATTACHMENT_ID "
                                                        "where a.MON$USER = ? and s.MON$SQL_TEXT containing 'CLIENTS2USER' "
                                                        "and s.MON$SQL_TEXT containing 'INSERT'"))
                    .scalar({user1})
                    .toLongLong();
            });
            if (n > 0)
                return true;
            QTest::qWait(50);
        }
        return false;
    }

    // Each line is "Клиент<n>;79<n in 9 digits>", in Windows-1251 with CR LF. "from" shifts the
    // numbering: from=20000, i=3 gives "Клиент20003;79000020003".
    QString clientFile(const QString &name, int lines, int from = 0)
    {
        QByteArray bytes;
        // About 30 bytes per line is reserved up front.
        bytes.reserve(lines * 30);
        for (int i = 0; i < lines; ++i)
            bytes += toWin1251(QStringLiteral("Клиент%1;79%2\r\n").arg(from + i).arg(from + i, 9, 10, QLatin1Char('0')));
        return writeFile(m_dir.filePath(name), bytes);
    }

    // Counts through the user's view, CLIENTS2USER.
    static qint64 clientCount() { return fixture::scalar(QStringLiteral("select count(*) from CLIENTS2USER")).toLongLong(); }

    // The path comes back even when the file could not be opened. The command under test then
    // reports the problem itself.
    static QString writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(bytes);
        return path;
    }

    // The user's rows of SMSOUT, as msgfixture counts them. Most tests use it to prove that
    // nothing was queued.
    static qint64 outgoingCount() { return msgfixture::countOf(QStringLiteral("SMSOUT"), user1); }

    // The program's settings with the server reached through relay.
    QString relayIni(const testproxy::TcpRelay &relay)
    {
        // Overwrites relay.ini on every call, so each relay test gets its own relay's address.
        return writeFile(m_dir.filePath(QStringLiteral("relay.ini")),
                         QStringLiteral("[DataSource]\r\nDBFBlocal=0\r\nDBFBserver=%1\r\nDBFBfile=%2\r\n"
                                        "DBFBusername=%3\r\nDBFBrole=TLVXUSER\r\n")
                             .arg(relay.server(), testenv::databaseFile(), user1)
                             .toUtf8());
    }
    // A file of count clients "name;number" and the arguments that import it into a new group.
    QStringList importArgs(int count)
    {
        // Numbers are "7905" plus i in 7 digits: i=42 gives "79050000042". Every call overwrites
        // clients.txt.
        QByteArray lines;
        for (int i = 0; i < count; ++i)
            lines += toWin1251(QStringLiteral("Клиент%1;7905%2\r\n").arg(i).arg(i, 7, 10, QLatin1Char('0')));
        const QString file = writeFile(m_dir.filePath(QStringLiteral("clients.txt")), lines);
        const qint64 root = fixture::group(QStringLiteral("Все"), 0);
        return {QStringLiteral("import"), file, QStringLiteral("--group"), QString::number(root), QStringLiteral("--columns"),
                QStringLiteral("NL,MPHONE")};
    }

private slots:
    void initTestCase()
    {
        // Every other helper writes into this folder, so nothing can run without it.
        QVERIFY(m_dir.isValid());
        // The password is not in the file: it comes from TLVX_PASSWORD.
        const QString server = testenv::server();
        // No DBFBpwd key is written.
        m_ini = writeFile(m_dir.filePath(QStringLiteral("tlvxclient.ini")),
                          QStringLiteral("[DataSource]\r\nDBFBlocal=0\r\nDBFBserver=%1\r\nDBFBfile=%2\r\n"
                                         "DBFBusername=%3\r\nDBFBrole=TLVXUSER\r\n")
                              .arg(server, testenv::databaseFile(), user1)
                              .toUtf8());
    }

    // Qt calls init before every test function and every data row, so each starts with empty user
    // tables.
    void init() { testenv::wipeUserData(); }

    void helpVersionAndUsageErrors()
    {
        Result r = run({QStringLiteral("--help")});
        QCOMPARE(r.code, 0);
        const QString help = QString::fromUtf8(r.out);
        // Each subcommand and the password variable must be named in the general help.
        for (const char *c : {"send", "import", "export", "mailing", "list", "TLVX_PASSWORD"})
            QVERIFY2(help.contains(QLatin1String(c)), c);
        r = run({QStringLiteral("--version")});
        QCOMPARE(r.code, 0);
        // TLVXCTL_VERSION is a build-time macro, as is TLVXCTL_PROGRAM.
        QCOMPARE(QString::fromUtf8(r.out).trimmed(), QStringLiteral("tlvxctl " TLVXCTL_VERSION));
        r = run({QStringLiteral("send"), QStringLiteral("--help")});
        QCOMPARE(r.code, 0);
        QVERIFY(QString::fromUtf8(r.out).contains(QStringLiteral("--at")));

        // Each of these is a wrong command line: exit 3 with a Russian line, nothing stored.
        const QList<QStringList> wrong{
            {QStringLiteral("nosuch")},
            {QStringLiteral("send")},
            {QStringLiteral("send"), QStringLiteral("79001112233"), QStringLiteral("текст"), QStringLiteral("--bogus")},
            {QStringLiteral("list"), QStringLiteral("nosuch")},
            {QStringLiteral("list"), QStringLiteral("sent"), QStringLiteral("--limit"), QStringLiteral("x")},
            {QStringLiteral("export"), QStringLiteral("sent"), QStringLiteral("--from"), QStringLiteral("01.01.2026")},
            {QStringLiteral("mailing")},
            {QStringLiteral("mailing"), QStringLiteral("create"), QStringLiteral("--name"), QStringLiteral("x"),
             QStringLiteral("--text"), QStringLiteral("y")},
            {QStringLiteral("import"), QStringLiteral("f.txt"), QStringLiteral("--columns"), QStringLiteral("NF,XX")},
            {QStringLiteral("mailing"), QStringLiteral("report"), QStringLiteral("abc")},
            {QStringLiteral("mailing"), QStringLiteral("activate"), QStringLiteral("7a")},
            {QStringLiteral("import"), QStringLiteral("f.txt"), QStringLiteral("--separator"), QStringLiteral("|")},
        };
        // A wrong command line must give exit 3, with at least one Cyrillic letter in the error
        // output.
        for (const QStringList &args : wrong) {
            r = run(args);
            QVERIFY2(r.code == 3, qPrintable(args.join(' ') + QStringLiteral(" -> %1 ").arg(r.code) + r.err));
            QVERIFY2(r.err.contains(QRegularExpression(QStringLiteral("[а-яА-Я]"))), qPrintable(r.err));
        }
        // Not one of the wrong command lines may have queued anything.
        QCOMPARE(outgoingCount(), 0);
    }

    void sendQueuesWhatTheEditorQueues()
    {
        // Arguments: a "+" before the number, an apostrophe, a planned time, report and draft.
        Result r = run({QStringLiteral("send"), QStringLiteral("+79001234567"), QStringLiteral("Привет, 'мир'"),
                        QStringLiteral("--at"), QStringLiteral("01.02.2030 10:15"), QStringLiteral("--report"),
                        QStringLiteral("--draft")});
        // Exit 0. The new row's ID is the only thing on standard output, and the Russian
        // confirmation goes to standard error.
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY(r.err.contains(QStringLiteral("СМС помещена в очередь для отправки")));
        const qint64 id = r.out.trimmed().toLongLong();
        QVariantMap row = msgfixture::row(QStringLiteral("SMSOUT"), id);
        QCOMPARE(row.value(QStringLiteral("NOMABON")).toString(), QStringLiteral("79001234567"));
        // The apostrophes are dropped from the stored text.
        QCOMPARE(row.value(QStringLiteral("TXTMSG")).toString(), QStringLiteral("Привет, мир"));
        // The test expects type R for this Cyrillic text and type L for the Latin-only texts
        // further on.
        QCOMPARE(row.value(QStringLiteral("TXTMSGTYPE")).toString(), QStringLiteral("R"));
        QCOMPARE(row.value(QStringLiteral("NOMABONFRMT")).toString(), QStringLiteral("M"));
        // STATUS 0 is the --draft case. Without it, as in the second send, STATUS is 1.
        QCOMPARE(row.value(QStringLiteral("STATUS")).toInt(), 0);
        QCOMPARE(row.value(QStringLiteral("REPORTFLG")).toInt(), 1);
        QCOMPARE(row.value(QStringLiteral("PRIOR")).toInt(), 1);
        QCOMPARE(row.value(QStringLiteral("IDRASSYLKI")).toInt(), 0);
        // --at arrives as DTPLAN; --report sets REPORTFLG.
        QCOMPARE(row.value(QStringLiteral("DTPLAN")).toDateTime(), QDateTime(QDate(2030, 2, 1), QTime(10, 15)));
        QCOMPARE(row.value(QStringLiteral("IDUSER")).toString().trimmed(), user1);

        // Text from standard input (UTF-8, line breaks kept as CR LF), to be sent now.
        r = run({QStringLiteral("send"), QStringLiteral("79001234568"), QStringLiteral("-")},
                QByteArray("Hello\nworld\n"));
        QVERIFY2(r.code == 0, qPrintable(r.err));
        row = msgfixture::row(QStringLiteral("SMSOUT"), r.out.trimmed().toLongLong());
        // The final line break is dropped and the inner LF is stored as CR LF.
        QCOMPARE(row.value(QStringLiteral("TXTMSG")).toString(), QStringLiteral("Hello\r\nworld"));
        QCOMPARE(row.value(QStringLiteral("TXTMSGTYPE")).toString(), QStringLiteral("L"));
        QCOMPARE(row.value(QStringLiteral("STATUS")).toInt(), 1);
        // Without --at, DTPLAN must lie within two minutes of now.
        QVERIFY(qAbs(row.value(QStringLiteral("DTPLAN")).toDateTime().secsTo(QDateTime::currentDateTime())) < 120);

        // --latin transliterates as the editor's box does; a Windows-1251 file on standard input.
        r = run({QStringLiteral("send"), QStringLiteral("79001234569"), QStringLiteral("--latin")},
                toWin1251(QStringLiteral("Привет")));
        QVERIFY2(r.code == 0, qPrintable(r.err));
        row = msgfixture::row(QStringLiteral("SMSOUT"), r.out.trimmed().toLongLong());
        // The Windows-1251 bytes on standard input are decoded, then transliterated.
        QCOMPARE(row.value(QStringLiteral("TXTMSG")).toString(), QStringLiteral("Privet"));
        QCOMPARE(row.value(QStringLiteral("TXTMSGTYPE")).toString(), QStringLiteral("L"));
    }

    void refusedInputExitsOneAndStoresNothing_data()
    {
        // Each row gives the arguments and a piece of text that the error output must contain.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("reason");
        const QString n = QStringLiteral("79001234567");
        QTest::newRow("letters in the number") << QStringList{QStringLiteral("send"), QStringLiteral("7900abc"), QStringLiteral("x")}
                                               << QStringLiteral("Номер «7900abc» не годится: в номере буквы.");
        QTest::newRow("number without its country code") << QStringList{QStringLiteral("send"), QStringLiteral("123"), QStringLiteral("x")}
                                                         << QStringLiteral("слишком короткий номер");
        // 24 digits must be refused, with the count of digits in the message.
        QTest::newRow("number of 24 digits") << QStringList{QStringLiteral("send"), QString(24, QLatin1Char('7')), QStringLiteral("x")}
                                             << QStringLiteral("слишком длинный номер (цифр: 24)");
        QTest::newRow("empty text") << QStringList{QStringLiteral("send"), n, QStringLiteral("  ")}
                                    << QStringLiteral("Текст сообщения пустой!");
        QTest::newRow("no such date") << QStringList{QStringLiteral("send"), n, QStringLiteral("x"), QStringLiteral("--at"),
                                                     QStringLiteral("31.02.2030 10:00")}
                                      << QStringLiteral("31.02.2030");
        QTest::newRow("not Windows-1251") << QStringList{QStringLiteral("send"), n, QStringLiteral("ok 中")}
                                          << QStringLiteral("中");
        // 5000 characters are more than the text column holds.
        QTest::newRow("too long for the column") << QStringList{QStringLiteral("send"), n, QString(5000, QLatin1Char('a'))}
                                                 << QStringLiteral("длиннее");
        QTest::newRow("import without file") << QStringList{QStringLiteral("import"), QStringLiteral("/nonexistent.txt"),
                                                            QStringLiteral("--group"), QStringLiteral("1"),
                                                            QStringLiteral("--columns"), QStringLiteral("MPHONE")}
                                             << QStringLiteral("/nonexistent.txt");
        QTest::newRow("import without column") << QStringList{QStringLiteral("import"), QStringLiteral("/nonexistent.txt"),
                                                              QStringLiteral("--group"), QStringLiteral("1")}
                                               << QStringLiteral("Не задан --columns");
        QTest::newRow("mailing to a group that is not there")
            << QStringList{QStringLiteral("mailing"), QStringLiteral("create"), QStringLiteral("--name"), QStringLiteral("x"),
                           QStringLiteral("--group"), QStringLiteral("Нет/Такой"), QStringLiteral("--text"), QStringLiteral("y")}
            << QStringLiteral("Группа не найдена");
        QTest::newRow("mailing window") << QStringList{QStringLiteral("mailing"), QStringLiteral("create"),
                                                       QStringLiteral("--name"), QStringLiteral("x"), QStringLiteral("--numbers"),
                                                       QStringLiteral("/dev/null"), QStringLiteral("--text"), QStringLiteral("y"),
                                                       QStringLiteral("--window"), QStringLiteral("25:00-21:00")}
                                        << QStringLiteral("Разрешенное время");
        QTest::newRow("mailing without recipients")
            << QStringList{QStringLiteral("mailing"), QStringLiteral("create"), QStringLiteral("--name"), QStringLiteral("x"),
                           QStringLiteral("--numbers"), QStringLiteral("/dev/null"), QStringLiteral("--text"), QStringLiteral("y")}
            << QStringLiteral("Нет ни одного получателя");
        QTest::newRow("mailing name too long")
            << QStringList{QStringLiteral("mailing"), QStringLiteral("create"), QStringLiteral("--name"), QString(21, QLatin1Char('n')),
                           QStringLiteral("--numbers"), QStringLiteral("/dev/null"), QStringLiteral("--text"), QStringLiteral("y")}
            << QStringLiteral("20");
        QTest::newRow("unknown mailing") << QStringList{QStringLiteral("mailing"), QStringLiteral("activate"), QStringLiteral("999999")}
                                         << QStringLiteral("не найдена");
        QTest::newRow("settings file not there") << QStringList{QStringLiteral("list"), QStringLiteral("mailings"),
                                                                QStringLiteral("--config"), QStringLiteral("/nonexistent.ini")}
                                                 << QStringLiteral("/nonexistent.ini");
        // A number far beyond the 24-digit case must give the same kind of message.
        QTest::newRow("number too long")
            << QStringList{QStringLiteral("send"), QString(300, QLatin1Char('7')), QStringLiteral("x")} << QStringLiteral("слишком длинный номер");

        // Import files refused for what they are, before the server is asked.
        const auto importOf = [](const QString &file) {
            return QStringList{QStringLiteral("import"), file, QStringLiteral("--group"), QStringLiteral("1"),
                               QStringLiteral("--columns"), QStringLiteral("NL,MPHONE")};
        };
        // Writes each rejected file into the test folder and returns its path.
        const auto file = [this](const char *name, const QByteArray &bytes) { return writeFile(m_dir.filePath(QLatin1String(name)), bytes); };
        QTest::newRow("empty import file") << importOf(file("empty.txt", {})) << QStringLiteral("Файл пуст");
        QTest::newRow("blank import file") << importOf(file("blank.txt", "\r\n   \r\n\t\r\n")) << QStringLiteral("Файл пуст");
        // The explicit length keeps the embedded zero bytes inside the QByteArray.
        QTest::newRow("program file") << importOf(file("prog.bin", QByteArray("\x7f" "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0>\0", 20)))
                                      << QStringLiteral("не текстовый файл");
        // The explicit length keeps the text after the NUL byte; without it the literal would end
        // there.
        QTest::newRow("NUL byte") << importOf(file("nul.txt", QByteArray("Иванов;79001110001\r\nПет\0ров;79001110002\r\n", 43)))
                                  << QStringLiteral("не текстовый файл");
        // The explicit length again keeps the zero bytes.
        QTest::newRow("UTF-16") << importOf(file("utf16.txt", QByteArray("\xff\xfeN\0;\x007\0\r\0\n\0", 12))) << QStringLiteral("UTF-16");
    }

    // A refused input gives exit 1, empty standard output, no queued message and no mailing row.
    void refusedInputExitsOneAndStoresNothing()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, reason);
        const Result r = run(args);
        QVERIFY2(r.code == 1, qPrintable(QStringLiteral("exit %1: %2").arg(r.code).arg(r.err)));
        QVERIFY2(r.err.contains(reason), qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
        QCOMPARE(outgoingCount(), 0);
        QCOMPARE(fixture::scalar(QStringLiteral("select count(*) from RASSYLKIUSER")).toInt(), 0);
    }

    // Without --columns the file's header row maps them and is not loaded; quotes as a
    // spreadsheet writes them are undone.
    void importTakesColumnsFromTheHeaderRow()
    {
        const qint64 root = fixture::group(QStringLiteral("Все"), 0);
        // The header names map the columns. A doubled quote inside a quoted field becomes one
        // quote, and the quoted "опт; розница" stays one field.
        const QString file = writeFile(m_dir.filePath(QStringLiteral("header.csv")),
                                       toWin1251(QStringLiteral("\"Телефон\";\"Фамилия\";\"Имя\";\"Примечание\"\r\n"
                                                                "\"79001110001\";\"ООО \"\"Ромашка\"\"\";\"Иван\";\"опт; розница\"\r\n")));
        const Result r = run({QStringLiteral("import"), file, QStringLiteral("--group"), QString::number(root)});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY(QString::fromUtf8(r.out).contains(QStringLiteral("Загружено клиентов: 1")));
        // Only the mapped MPHONE, NL and NF are checked; the row is the one line after the header.
        QCOMPARE(fixture::rows(QStringLiteral("select MPHONE, NL, NF from CLIENTS2USER")),
                 (QVector<QVariantList>{{QStringLiteral("79001110001"), QStringLiteral("ООО \"Ромашка\""), QStringLiteral("Иван")}}));
    }

    // A line the server refuses: the file's line and the reason, and not one client stored.
    void importRefusedLineStoresNothing()
    {
        const qint64 root = fixture::group(QStringLiteral("Все"), 0);
        // The 300-digit value in the EMAIL column is too long for the server, which refuses the
        // second line.
        const QString file = writeFile(m_dir.filePath(QStringLiteral("bad.txt")),
                                       toWin1251(QStringLiteral("Иванов;79001110001\r\nПетров;%1\r\n")
                                                     .arg(QString(300, QLatin1Char('7')))));
        const Result r = run({QStringLiteral("import"), file, QStringLiteral("--group"), QString::number(root),
                              QStringLiteral("--columns"), QStringLiteral("NL,EMAIL")});
        QVERIFY2(r.code == 1, qPrintable(QStringLiteral("exit %1: %2").arg(r.code).arg(r.err)));
        // The refused line's number, 2, appears in the message.
        QVERIFY2(r.err.contains(QLatin1String("2")), qPrintable(r.err));
        // The valid first line is not stored either: the load is all or nothing.
        QCOMPARE(fixture::scalar(QStringLiteral("select count(*) from CLIENTS2USER")).toInt(), 0);
    }

    // A number as people write it is queued in its stored form.
    void sendTakesANumberAsWritten()
    {
        const Result r = run({QStringLiteral("send"), QStringLiteral("8 (913) 123-45-67"), QStringLiteral("тест")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        // "8 (913) 123-45-67" must be stored as "79131234567": the leading 8 becomes 7 and
        // everything but digits goes.
        QCOMPARE(fixture::scalar(QStringLiteral("select NOMABON from SMSOUTUSER")).toString(), QStringLiteral("79131234567"));
    }

    // The nightly import of one file: the second run loads nobody again and says so; --duplicates
    // update takes the file's values; a group mailing then says what it left out and sends once.
    void importTwiceThenMailTheGroup()
    {
        const qint64 root = fixture::group(QStringLiteral("Все"), 0);
        const QString file = writeFile(m_dir.filePath(QStringLiteral("nightly.txt")),
                                       toWin1251(QStringLiteral("Иванов;+7 (913) 000-00-01\r\n"
                                                                "Петров;8 913 000 00 02\r\n"
                                                                "Буквин;abc-не номер\r\n"
                                                                "Петров-2;79130000002\r\n")));
        const QStringList import{QStringLiteral("import"), file, QStringLiteral("--group"), QString::number(root),
                                 QStringLiteral("--columns"), QStringLiteral("NL,MPHONE")};
        Result r = run(import);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY2(QString::fromUtf8(r.out).startsWith(
                     QStringLiteral("Загружено клиентов: 2, обновлено: 0, пропущено (номер уже есть): 1, отклонено строк: 1")),
                 r.out.constData());
        QVERIFY2(r.err.contains(QStringLiteral("строка 3: Номер «abc-не номер» не годится: в номере буквы.")), qPrintable(r.err));
        r = run(import);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY2(QString::fromUtf8(r.out).startsWith(QStringLiteral("Загружено клиентов: 0, обновлено: 0, пропущено (номер уже есть): 3, отклонено строк: 1")),
                 r.out.constData());
        r = run(import + QStringList{QStringLiteral("--duplicates"), QStringLiteral("update")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY2(QString::fromUtf8(r.out).contains(QStringLiteral("обновлено: 2")), r.out.constData());
        // With update, the later line of the file for 79130000002 wins, and the number of clients
        // stays 2.
        QCOMPARE(fixture::scalar(QStringLiteral("select NL from CLIENTS2USER where MPHONE='79130000002'")).toString(),
                 QStringLiteral("Петров-2"));
        QCOMPARE(fixture::scalar(QStringLiteral("select count(*) from CLIENTS2USER")).toInt(), 2);
        // An unknown --duplicates value is a usage error, exit 3.
        QCOMPARE(run(import + QStringList{QStringLiteral("--duplicates"), QStringLiteral("twice")}).code, 3);

        // Someone adds a client twice by hand, and one without a number: the group still gets one
        // message per number, and is told of the rest.
        fixture::link(0, root, fixture::client(QStringLiteral("Иванов"), QStringLiteral("79130000001")));
        fixture::link(0, root, fixture::client(QStringLiteral("Безномерный")));
        r = run({QStringLiteral("mailing"), QStringLiteral("create"), QStringLiteral("--name"), QStringLiteral("Раз"),
                 QStringLiteral("--group"), QString::number(root), QStringLiteral("--text"), QStringLiteral("Скидка!")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        // The mailing reports one client without a number and one repeated number, and queues 2
        // messages.
        QVERIFY2(r.err.contains(QStringLiteral("Клиентов без номера (им смс не будет): 1")) &&
                     r.err.contains(QStringLiteral("повторы номеров: 1")) && r.err.contains(QStringLiteral("Сообщений: 2")),
                 qPrintable(r.err));
        // Two distinct numbers and two queued rows: the repeated number got one message.
        QCOMPARE(fixture::scalar(QStringLiteral("select count(distinct NOMABON) from SMSOUTUSER")).toInt(), 2);
        QCOMPARE(outgoingCount(), 2);
    }

    void stoppedServerEndsTheCommandWithExitTwo_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("send") << QStringList{QStringLiteral("send"), QStringLiteral("79001234567"), QStringLiteral("тест")};
        QTest::newRow("list") << QStringList{QStringLiteral("list"), QStringLiteral("outgoing")};
    }

    void stoppedServerEndsTheCommandWithExitTwo()
    {
        QFETCH(QStringList, args);
        Result r;
        {
            // The server is stopped only within this block. It runs again before the checks, so
            // outgoingCount can query it.
            testenv::ServerStopped stopped;
            QVERIFY(stopped.stopped());
            r = run(args);
        }
        QVERIFY2(r.code == 2, qPrintable(QStringLiteral("exit %1: %2").arg(r.code).arg(r.err)));
        // The command must give up in under 16 s, not hang on the dead server.
        QVERIFY2(r.ms < 16000, qPrintable(QStringLiteral("%1 ms").arg(r.ms)));
        qInfo("ended after %lld ms: %s", r.ms, qPrintable(r.err.trimmed()));
        QVERIFY2(r.err.contains(QStringLiteral("БД")), qPrintable(r.err));
        QCOMPARE(outgoingCount(), 0);
    }

    // The command's own connection gets no answer after its commit was sent; the server lives,
    // commits and shows the attachment alive. The command tells what the window tells: the check
    // found the work stored, so it prints the ID and ends with 0 (a second run would double it).
    void lostCommitAnswerIsLookedUp_data()
    {
        QTest::addColumn<QString>("command");
        // afterBytes sets how much the writing connection must have sent before its commit's
        // answer is dropped.
        QTest::addColumn<qint64>("afterBytes"); // the writing connection has sent at least this
        QTest::newRow("import") << "import" << qint64(40000);
        QTest::newRow("mailing create") << "mailing" << qint64(40000);
        QTest::newRow("send") << "send" << qint64(2000);
    }

    void lostCommitAnswerIsLookedUp()
    {
        QFETCH(QString, command);
        QFETCH(qint64, afterBytes);
        // The relay sits between the program and the server; relayIni points the program at it.
        testproxy::TcpRelay relay(testenv::server());
        QStringList args;
        if (command == QLatin1String("import")) {
            args = importArgs(2000);
        } else if (command == QLatin1String("mailing")) {
            QByteArray numbers;
            // Numbers are "7906" plus i in 7 digits, 2000 of them.
            for (int i = 0; i < 2000; ++i)
                numbers += QStringLiteral("7906%1\r\n").arg(i, 7, 10, QLatin1Char('0')).toLatin1();
            args = {QStringLiteral("mailing"), QStringLiteral("create"), QStringLiteral("--name"), QStringLiteral("Потеря"),
                    QStringLiteral("--numbers"), writeFile(m_dir.filePath(QStringLiteral("numbers.txt")), numbers),
                    QStringLiteral("--text"), QStringLiteral("Привет")};
        } else {
            // A long text: the writing connection sends more than the ones that only read.
            args = {QStringLiteral("send"), QStringLiteral("79001234567"), QString(1000, QChar(0x0416))};
        }
        // Once a connection has sent afterBytes and then a commit, its answers stop coming.
        relay.dropAnswersAfterCommit(afterBytes);
        const Result r = run(args, {}, true, relayIni(relay));
        // Exactly one connection, the writing one, went deaf.
        QCOMPARE(relay.deaf(), 1);
        QVERIFY2(r.code == 0, qPrintable(QStringLiteral("exit %1: %2").arg(r.code).arg(r.err)));
        QVERIFY2(r.err.contains(dbcall_text::commitStored), qPrintable(r.err));
        // At least 15 s of silence passed before the command looked its work up, and the whole run
        // stayed under 30 s.
        QVERIFY2(r.ms >= 15000 && r.ms < 30000, qPrintable(QString::number(r.ms)));
        qint64 id = 0;
        if (command == QLatin1String("import")) {
            // The import is checked by its effect: 2000 clients, each linked to the group.
            QCOMPARE(fixture::scalar(QStringLiteral("select count(*) from CLIENTS2USER")).toInt(), 2000);
            QCOMPARE(fixture::scalar(QStringLiteral("select count(*) from LINKS2USER")).toInt(), 2000);
        } else if (command == QLatin1String("mailing")) {
            // Mailing and send print an ID, and the rows found under that ID prove the commit went
            // through.
            QVERIFY2(ParseId(QString::fromUtf8(r.out).trimmed(), id), r.out.constData());
            QCOMPARE(fixture::scalar(QStringLiteral("select count(*) from SMSOUTUSER where IDRASSYLKI = %1").arg(id)).toInt(),
                     2000);
        } else {
            QVERIFY2(ParseId(QString::fromUtf8(r.out).trimmed(), id), r.out.constData());
            QCOMPARE(fixture::scalar(QStringLiteral("select count(*) from SMSOUTUSER where ID = %1").arg(id)).toInt(), 1);
        }
    }

    // The import's own connection stops getting answers half-way while the server lives: the
    // command ends once the connection has been silent for the limit, names no file line (none
    // was refused), stores nothing and opens one attachment for its looks, not one every few seconds.
    void silentOwnConnectionEndsTheImport()
    {
        testproxy::TcpRelay relay(testenv::server());
        const QStringList args = importArgs(2000);
        // Answers stop after 30000 bytes, in the middle of the 2000-line load.
        relay.dropAnswersAfterBytes(30000);
        const Result r = run(args, {}, true, relayIni(relay));
        // Read right after the run, before the clean run below uses a new relay.
        const int connections = relay.accepted();
        QCOMPARE(relay.deaf(), 1);
        QVERIFY2(r.code == 2, qPrintable(QStringLiteral("exit %1: %2").arg(r.code).arg(r.err)));
        QVERIFY2(r.err.contains(dbcall_text::serverSilent), qPrintable(r.err));
        QVERIFY2(!r.err.contains(QStringLiteral("Строка файла")), qPrintable(r.err));
        // The command ends 15 to 25 s after it starts, once the silence limit is reached.
        QVERIFY2(r.ms >= 15000 && r.ms < 25000, qPrintable(QString::number(r.ms)));
        // The same command with every answer coming: the silent run adds the prober's one.
        testenv::wipeUserData();
        testproxy::TcpRelay clean(testenv::server());
        const Result ok = run(importArgs(2000), {}, true, relayIni(clean));
        QCOMPARE(ok.code, 0);
        // The silent run may open at most one attachment more than the answered run.
        QVERIFY2(connections <= clean.accepted() + 1,
                 qPrintable(QStringLiteral("%1 attachments silent, %2 answered").arg(connections).arg(clean.accepted())));
    }

    // The server freezes while the import's commit is on its way: the command ends within the
    // promised 15 s with exit 2, saying the outcome is unknown (never "not saved").
    void frozenDuringCommitEndsWithinTheBound()
    {
        testproxy::TcpRelay relay(testenv::server());
        const QStringList args = importArgs(2000);
        std::unique_ptr<testenv::ServerStopped> stopped;
        QElapsedTimer clock;
        std::atomic<qint64> frozenAt{-1};
        // When the commit passes after 40000 bytes, the server is stopped and the moment is noted.
        // frozenAt is atomic because the callback may run outside the test's thread.
        relay.freezeOnCommit(40000, [&] {
            stopped = std::make_unique<testenv::ServerStopped>();
            frozenAt = clock.elapsed();
        });
        clock.start();
        const Result r = run(args, {}, true, relayIni(relay));
        // Measured from the freeze to the command's end, before the restart below, so the restart
        // time is not counted.
        const qint64 after = clock.elapsed() - frozenAt;
        // The server runs again before any check can fail, so later tests have it.
        stopped.reset();
        QVERIFY(frozenAt >= 0);
        QVERIFY2(r.code == 2, qPrintable(QStringLiteral("exit %1: %2").arg(r.code).arg(r.err)));
        QVERIFY2(r.err.contains(dbcall_text::commitUnknown), qPrintable(r.err));
        // The 15 s bound plus 1.5 s of margin.
        QVERIFY2(after < 16500, qPrintable(QString::number(after)));
    }

    void settingsWithoutPasswordAreRefused()
    {
        // No TLVX_PASSWORD, and no password in the file: exit 1, with a message that names the
        // variable.
        const Result r = run({QStringLiteral("list"), QStringLiteral("mailings")}, {}, false);
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QStringLiteral("Не указан пароль пользователя БД!")), qPrintable(r.err));
        QVERIFY(r.err.contains(QStringLiteral("TLVX_PASSWORD")));
    }

    // Each failed connection says which it is, in Russian only; the log has the server's codes.
    void connectionFailuresSayWhich_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("says");
        const QString server = testenv::server();
        const QString file = testenv::databaseFile();
        // "wrong-password" replaces the real password only for this row.
        QTest::newRow("wrong password") << server << file << "TLVXUSER" << "wrong-password" << "не принял имя пользователя или пароль";
        QTest::newRow("no server") << "127.0.0.1/1" << file << "TLVXUSER" << QString() << "недоступен";
        QTest::newRow("no database file") << server << QFileInfo(file).absolutePath() + QStringLiteral("/nosuch.fdb") << "TLVXUSER"
                                          << QString() << "Файл БД не найден";
        // TUSER1 is not granted TLVXADMIN, so the connection with that role fails.
        QTest::newRow("role not granted") << server << file << "TLVXADMIN" << QString() << "Роль TLVXADMIN не выдана пользователю TUSER1";
    }

    void connectionFailuresSayWhich()
    {
        QFETCH(QString, server);
        QFETCH(QString, file);
        QFETCH(QString, role);
        QFETCH(QString, password);
        QFETCH(QString, says);
        // failing.ini is rewritten for each row.
        const QString ini = iniWith(QStringLiteral("failing.ini"), server, file, role);
        QProcessEnvironment env = environment();
        // Only the wrong-password row overrides the real one.
        if (!password.isEmpty())
            env.insert(QStringLiteral("TLVX_PASSWORD"), password);
        const QString log = m_dir.filePath(QStringLiteral("state/tlvxclient/tlvxctl.log"));
        // The log is removed so that what is read below comes from this row's commands only.
        QFile::remove(log);
        // Reading, queueing and exporting must all fail the same way: exit 2 and the row's text.
        for (const QStringList &args : {QStringList{QStringLiteral("list"), QStringLiteral("outgoing")},
                                        QStringList{QStringLiteral("send"), QStringLiteral("79001234567"), QStringLiteral("x")},
                                        QStringList{QStringLiteral("export"), QStringLiteral("sent"), QStringLiteral("--from"),
                                                    QStringLiteral("01.01.2030"), QStringLiteral("--to"), QStringLiteral("02.01.2030")}}) {
            const Result r = runWith(args, env, {}, ini);
            QVERIFY2(r.code == 2, qPrintable(args.join(' ') + QStringLiteral(": exit %1: %2").arg(r.code).arg(r.err)));
            QVERIFY2(r.err.contains(says), qPrintable(args.join(' ') + QStringLiteral(": ") + r.err));
            // Nothing of the server's English reaches the user.
            static const QRegularExpression english(QStringLiteral("[A-Za-z]{3,} [A-Za-z]{2,}"));
            QVERIFY2(!r.err.contains(english), qPrintable(r.err));
        }
        QFile f(log);
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(log));
        const QString logged = QString::fromUtf8(f.readAll());
        QVERIFY2(logged.contains(says), qPrintable(logged));
        // Only the TLVXUSER rows must also log the connection phrase and a bracketed server code
        // of that pattern.
        if (role == QLatin1String("TLVXUSER"))
            QVERIFY2(logged.contains(QStringLiteral("подключение не установлено")) && logged.contains(QRegularExpression(QStringLiteral("\\[3355\\d{5}"))),
                     qPrintable(logged));
        // The exit code is logged as well.
        QVERIFY(logged.contains(QStringLiteral("код 2")));
        QCOMPARE(outgoingCount(), 0);
    }

    // The state folder is made by a command that logs, private; --version makes nothing.
    void versionMakesNoFolderAndTheLogsFolderIsPrivate()
    {
        QTemporaryDir home;
        QProcessEnvironment env = environment();
        // With the XDG variables removed, the state folder falls back to HOME/.local/state, inside
        // a fresh temporary HOME.
        env.insert(QStringLiteral("HOME"), home.path());
        env.remove(QStringLiteral("XDG_STATE_HOME"));
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        QCOMPARE(runWith({QStringLiteral("--version")}, env).code, 0);
        QVERIFY(!QFileInfo::exists(home.filePath(QStringLiteral(".local/state/tlvxclient"))));
        QCOMPARE(runWith({QStringLiteral("list"), QStringLiteral("mailings")}, env).code, 0);
        const QFileInfo folder(home.filePath(QStringLiteral(".local/state/tlvxclient")));
        QVERIFY(folder.isDir());
        // No read or execute bit for group or others may be set on the folder.
        QCOMPARE(folder.permissions() & (QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther),
                 QFileDevice::Permissions());
        // The logging command left a non-empty log in that folder.
        QVERIFY(QFileInfo(folder.filePath() + QStringLiteral("/tlvxctl.log")).size() > 0);
    }

    // Ctrl-C or a TERM in the middle of a load of 50,000 lines: rolled back, said, 130/143, soon.
    void signalCancelsTheRunningImport_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGTERM") << int(SIGTERM);
    }

    void signalCancelsTheRunningImport()
    {
        QFETCH(int, signal);
        QElapsedTimer clock;
        clock.start();
        const auto p = startBigImport();
        QVERIFY(p);
        QElapsedTimer sinceSignal;
        sinceSignal.start();
        // The signal goes straight to the process, as Ctrl-C or kill would send it.
        QCOMPARE(::kill(pid_t(p->processId()), signal), 0);
        // Waits at most 20 s; a hang shows up as code -1.
        const Result r = finish(*p, clock, 20000);
        qInfo("signal %d after %lld ms of work, ended %lld ms later: %s", signal, r.ms - sinceSignal.elapsed(), sinceSignal.elapsed(),
              qPrintable(r.err.trimmed()));
        // 128 plus the signal: 130 for SIGINT (2), 143 for SIGTERM (15).
        QVERIFY2(r.code == 128 + signal, qPrintable(QStringLiteral("exit %1: %2").arg(r.code).arg(r.err)));
        // The command ends within 5 s of the signal.
        QVERIFY2(sinceSignal.elapsed() < 5000, qPrintable(QStringLiteral("%1 ms").arg(sinceSignal.elapsed())));
        QVERIFY2(r.err.contains(QStringLiteral("прервана")) && r.err.contains(QStringLiteral("ничего не сохранено")), qPrintable(r.err));
        QVERIFY2(!r.err.contains(QStringLiteral("Строка файла")), qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
        // The load was rolled back: no clients and no links.
        QCOMPARE(clientCount(), 0);
        QCOMPARE(fixture::scalar(QStringLiteral("select count(*) from LINKS2USER")).toInt(), 0);
    }

    // Waiting for a text on standard input that never comes: a signal ends it at once.
    void signalWhileWaitingForInputEndsAtOnce()
    {
        QElapsedTimer clock;
        clock.start();
        // No text argument, so the command reads its text from standard input. This helper never
        // writes to it or closes it, so the read blocks.
        auto p = start({QStringLiteral("send"), QStringLiteral("79001234567")}, environment());
        QVERIFY(p->waitForStarted(10000));
        // Half a second to reach the blocked read.
        QTest::qWait(500);
        QCOMPARE(::kill(pid_t(p->processId()), SIGTERM), 0);
        const Result r = finish(*p, clock, 10000);
        // 143 is 128 plus SIGTERM's 15.
        QVERIFY2(r.code == 143, qPrintable(QStringLiteral("exit %1: %2").arg(r.code).arg(r.err)));
        QVERIFY2(r.err.contains(QStringLiteral("ничего не сделано")), qPrintable(r.err));
        QCOMPARE(outgoingCount(), 0);
    }

    // The server drops the load's connection (an administrator ends it): a database failure with
    // no file line to blame, nothing stored.
    void droppedConnectionNamesNoLine()
    {
        QElapsedTimer clock;
        clock.start();
        const auto p = startBigImport();
        QVERIFY(p);
        // Deleting rows of MON$ATTACHMENTS makes the server end those connections, here all of
        // user1's.
        msgfixture::asSysdba([](fb::Transaction &tr) {
            fb::Statement(tr, QStringLiteral("delete from MON$ATTACHMENTS where MON$USER = ?")).execute({user1});
        });
        const Result r = finish(*p, clock, 30000);
        QVERIFY2(r.code == 2, qPrintable(QStringLiteral("exit %1: %2").arg(r.code).arg(r.err)));
        QVERIFY2(!r.err.contains(QStringLiteral("Строка файла")), qPrintable(r.err));
        // The dropped load stored no client.
        QCOMPARE(clientCount(), 0);
    }

    // Fifty commands at once on two busy cores, many long enough for the watchdog's probe: every
    // one ends with its own code and its own output, none crashes or hangs after its result.
    void manyCommandsAtOnceEachEndWithItsCode()
    {
        const qint64 root = fixture::group(QStringLiteral("Все"), 0);
        // A sent message on 01.03.2030 gives the export commands a row to write.
        const qint64 sentId = msgfixture::insertSent(user1, QStringLiteral("79001110001"), QStringLiteral("отчет"),
                                                     QDateTime(QDate(2030, 3, 1), QTime(10, 0)));
        QVERIFY(sentId > 0);
        QByteArray numbers;
        // 4000 numbers, "79" plus i in 9 digits; every mailing command reads this file.
        for (int i = 0; i < 4000; ++i)
            numbers += QStringLiteral("79%1\r\n").arg(i, 9, 10, QLatin1Char('0')).toLatin1();
        const QString numbersFile = writeFile(m_dir.filePath(QStringLiteral("numbers.txt")), numbers);
        const QString emptyFile = writeFile(m_dir.filePath(QStringLiteral("nothing.txt")), {});

        struct Cmd {
            QStringList args;
            int code;
            QString kind;
        };
        QList<Cmd> cmds;
        // Over 50 commands the slots repeat every 10: two sends (10 in all), one mailing, one
        // 8000-line import, an export, a list, stats, a usage error, a refusal and an empty import
        // (5 of each).
        for (int i = 0; i < 50; ++i) {
            switch (i % 10) {
            case 0:
            case 5:
                // "7900555" plus i in 4 digits, so every send has its own number.
                cmds << Cmd{{QStringLiteral("send"), QStringLiteral("7900555%1").arg(i, 4, 10, QLatin1Char('0')), QStringLiteral("параллельно")},
                            0, QStringLiteral("send")};
                break;
            case 1:
                cmds << Cmd{{QStringLiteral("mailing"), QStringLiteral("create"), QStringLiteral("--name"), QStringLiteral("П%1").arg(i),
                             QStringLiteral("--numbers"), numbersFile, QStringLiteral("--text"), QStringLiteral("Текст %1").arg(i)},
                            0, QStringLiteral("mailing")};
                break;
            case 2:
                // from = i*10000, and each import has 8000 lines, so the imports share no numbers.
                // i=2 starts at 79000020000 and i=12 at 79000120000.
                cmds << Cmd{{QStringLiteral("import"), clientFile(QStringLiteral("par%1.txt").arg(i), 8000, i * 10000),
                             QStringLiteral("--group"), QString::number(root), QStringLiteral("--columns"), QStringLiteral("NL,MPHONE")},
                            0, QStringLiteral("import")};
                break;
            case 3:
                cmds << Cmd{{QStringLiteral("export"), QStringLiteral("sent"), QStringLiteral("--from"), QStringLiteral("01.03.2030"),
                             QStringLiteral("--to"), QStringLiteral("01.03.2030"), QStringLiteral("-o"),
                             m_dir.filePath(QStringLiteral("par%1.csv").arg(i))},
                            0, QStringLiteral("export")};
                break;
            case 4:
                cmds << Cmd{{QStringLiteral("list"), QStringLiteral("outgoing"), QStringLiteral("--json")}, 0, QStringLiteral("list")};
                break;
            case 6:
                cmds << Cmd{{QStringLiteral("stats"), QStringLiteral("--from"), QStringLiteral("01.03.2030"), QStringLiteral("--to"),
                             QStringLiteral("31.03.2030"), QStringLiteral("--json")},
                            0, QStringLiteral("stats")};
                break;
            case 7:
                cmds << Cmd{{QStringLiteral("mailing"), QStringLiteral("report"), QStringLiteral("abc")}, 3, QStringLiteral("usage")};
                break;
            case 8:
                cmds << Cmd{{QStringLiteral("mailing"), QStringLiteral("activate"), QStringLiteral("999999")}, 1, QStringLiteral("refused")};
                break;
            default:
                cmds << Cmd{{QStringLiteral("import"), emptyFile, QStringLiteral("--group"), QString::number(root), QStringLiteral("--columns"),
                             QStringLiteral("NL,MPHONE")},
                            1, QStringLiteral("empty")};
                break;
            }
        }
        QElapsedTimer clock;
        clock.start();
        std::vector<std::unique_ptr<QProcess>> procs;
        // All 50 are started before any is awaited, so they run at the same time.
        for (const Cmd &c : std::as_const(cmds))
            procs.push_back(start(c.args, environment()));
        QList<Result> results;
        // Collected in order against one shared clock. A command's ms is when its result was
        // collected, which can be later than when it ended.
        for (auto &p : procs)
            results << finish(*p, clock, 180000);
        qint64 longest = 0;
        int overThree = 0;
        int givenUp = 0;
        for (int i = 0; i < cmds.size(); ++i) {
            const Result &r = results.at(i);
            const Cmd &c = cmds.at(i);
            longest = std::max(longest, r.ms);
            overThree += r.ms > 3500 ? 1 : 0;
            const QString what = QStringLiteral("#%1 %2 (%3 ms): exit %4: %5").arg(i).arg(c.args.join(' ')).arg(r.ms).arg(r.code).arg(r.err);
            // The watchdog may give up on a server this busy (its probe's connect time-out): that
            // is the command's own outcome too, with its code; a crash or another code is not.
            if (r.code == 2 && r.err.startsWith(QStringLiteral("Сервер БД не отвечает.")) && c.code == 0) {
                qInfo("given up by the watchdog: %s", qPrintable(what));
                ++givenUp;
                continue;
            }
            QVERIFY2(r.code == c.code, qPrintable(what));
            // An uncaught C++ exception or a failed assertion would print one of these words.
            QVERIFY2(!r.err.contains(QLatin1String("terminate")) && !r.err.contains(QLatin1String("Assertion")), qPrintable(what));
            if (c.kind == QLatin1String("send") || c.kind == QLatin1String("mailing"))
                QVERIFY2(r.out.trimmed().toLongLong() > 0, qPrintable(what));
            if (c.kind == QLatin1String("mailing"))
                QCOMPARE(fixture::scalar(QStringLiteral("select count(*) from SMSOUTUSER where IDRASSYLKI=?"), {r.out.trimmed().toLongLong()})
                             .toInt(),
                         4000);
            if (c.kind == QLatin1String("import"))
                QVERIFY2(r.out.contains("8000"), qPrintable(what));
            if (c.kind == QLatin1String("list") || c.kind == QLatin1String("stats"))
                QVERIFY2(QJsonDocument::fromJson(r.out).isArray(), qPrintable(what));
            if (c.kind == QLatin1String("export"))
                QCOMPARE(QFileInfo(c.args.last()).size() > 0, true);
            if (c.kind == QLatin1String("empty"))
                QVERIFY2(r.err.contains(QStringLiteral("Файл пуст")), qPrintable(what));
        }
        qInfo("50 commands in %lld ms; longest %lld ms, %d over 3.5 s, %d given up by the watchdog", clock.elapsed(), longest,
              overThree, givenUp);
        // The probe runs after 3 s of a call: the run must have given it the chance.
        QVERIFY2(overThree >= 5, qPrintable(QStringLiteral("only %1 commands over 3.5 s").arg(overThree)));
        if (givenUp == 0) {
            // Totals are checked only when nothing was given up: 5 imports of 8000, and 10 sends
            // plus 5 mailings of 4000, which makes 20010.
            QCOMPARE(clientCount(), 5 * 8000);
            QCOMPARE(outgoingCount(), 10 + 5 * 4000);
        }
    }

    void roundTrip_data()
    {
        QTest::addColumn<bool>("withoutIndexes");
        QTest::newRow("stand-in schema") << false;
        QTest::newRow("server without the stand-in's indexes") << true;
    }

    // Import a file, a mailing to the group, the list as JSON, the jobs, then the export.
    void roundTrip()
    {
        QFETCH(bool, withoutIndexes);
        // Only the second row turns the indexes off. They come back when the optional is
        // destroyed, as the test function returns, even through a failed check.
        std::optional<ServerIndexesOff> indexesOff;
        if (withoutIndexes) {
            indexesOff.emplace();
            QVERIFY(indexesOff->count() > 0);
        }
        const qint64 root = fixture::group(QStringLiteral("Все"), 0);
        const qint64 clients = fixture::group(QStringLiteral("Клиенты"), root);
        const QString file = writeFile(m_dir.filePath(QStringLiteral("clients.txt")),
                                       toWin1251(QStringLiteral("Фамилия;Имя;Телефон\r\n"
                                                                "Иванов;Иван;+79001110001\r\n\r\n"
                                                                "Петрова;Мария;79001110002\r\n")));
        // The group path is written "все/Клиенты" in lower case. --skip-first drops the header,
        // and the blank line in between is not loaded.
        Result r = run({QStringLiteral("import"), file, QStringLiteral("--group"), QStringLiteral("все/Клиенты"),
                        QStringLiteral("--columns"), QStringLiteral("NL,NF,MPHONE"), QStringLiteral("--skip-first")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY(QString::fromUtf8(r.out).contains(QStringLiteral("Загружено клиентов: 2")));
        // Both clients are linked into the "Клиенты" group, with RELTYPE 0.
        QCOMPARE(fixture::scalar(QStringLiteral("select count(*) from LINKS2USER where RELTYPE=0 and OB1=?"), {clients}).toInt(), 2);
        QCOMPARE(fixture::scalar(QStringLiteral("select NF from CLIENTS2USER where MPHONE='79001110001'")).toString(),
                 QStringLiteral("Иван"));

        // [%NF%] is replaced by each client's first name.
        r = run({QStringLiteral("mailing"), QStringLiteral("create"), QStringLiteral("--name"), QStringLiteral("Весна"),
                 QStringLiteral("--group"), QString::number(clients), QStringLiteral("--text"),
                 QStringLiteral("Здравствуйте, [%NF%]!"), QStringLiteral("--start"), QStringLiteral("01.03.2030 09:30"),
                 QStringLiteral("--report")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const qint64 mailing = r.out.trimmed().toLongLong();
        QVERIFY(mailing > 0);
        // Without --window, the mailing keeps a sending window of 09:00 to 21:00, and --start does
        // not change it.
        QCOMPARE(fixture::rows(QStringLiteral("select NOMABON, TXTMSG, STATUS, TXTMSGTYPE, FLGUSETIME, TIMEON, TIMEOFF "
                                              "from SMSOUTUSER where IDRASSYLKI=? order by NOMABON"),
                               {mailing}),
                 (QVector<QVariantList>{{QStringLiteral("79001110001"), QStringLiteral("Здравствуйте, Иван!"), 0,
                                         QStringLiteral("R"), 1, QTime(9, 0), QTime(21, 0)},
                                        {QStringLiteral("79001110002"), QStringLiteral("Здравствуйте, Мария!"), 0,
                                         QStringLiteral("R"), 1, QTime(9, 0), QTime(21, 0)}}));

        r = run({QStringLiteral("list"), QStringLiteral("mailings"), QStringLiteral("--json")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QJsonParseError error;
        const QJsonArray list = QJsonDocument::fromJson(r.out, &error).array();
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
        QCOMPARE(list.size(), 1);
        const QJsonObject m = list.first().toObject();
        QCOMPARE(m.value(QStringLiteral("ID")).toInteger(), mailing);
        QCOMPARE(m.value(QStringLiteral("NAME")).toString(), QStringLiteral("Весна"));
        QCOMPARE(m.value(QStringLiteral("STATUS")).toInteger(), 0);
        QCOMPARE(m.value(QStringLiteral("FLGUSETIME")).toInteger(), 1);
        QVERIFY(m.value(QStringLiteral("DTPLAN")).toString().contains(QStringLiteral("01.03.2030")));

        // The edit dialog's jobs by their rules: activate a draft, not twice; no deletion while active.
        const QString id = QString::number(mailing);
        // Activating the draft sets both of its messages to STATUS 1.
        QCOMPARE(run({QStringLiteral("mailing"), QStringLiteral("activate"), id}).code, 0);
        QCOMPARE(fixture::scalar(QStringLiteral("select count(*) from SMSOUTUSER where IDRASSYLKI=? and STATUS=1"), {mailing}).toInt(), 2);
        // A second activation is refused with exit 1.
        r = run({QStringLiteral("mailing"), QStringLiteral("activate"), id});
        QCOMPARE(r.code, 1);
        r = run({QStringLiteral("mailing"), QStringLiteral("delete"), id});
        QCOMPARE(r.code, 1);
        // Deleting an active mailing is refused, and the message points to "mailing stop".
        QVERIFY(r.err.contains(QStringLiteral("mailing stop")));
        r = run({QStringLiteral("mailing"), QStringLiteral("report"), id});
        QCOMPARE(r.code, 0);
        QVERIFY2(QString::fromUtf8(r.out).contains(QStringLiteral("В отправленных: ничего.")), r.out.constData());
        QVERIFY2(QString::fromUtf8(r.out).contains(QStringLiteral("в очереди на отправку 2")), r.out.constData());

        // The server sent one of them: the export is the screen's file, byte for byte.
        const qint64 sentId = msgfixture::insertSent(user1, QStringLiteral("79001110001"), QStringLiteral("Здравствуйте, \"Иван\"; да"),
                                                     QDateTime(QDate(2030, 3, 1), QTime(10, 0)));
        QVERIFY(sentId > 0);
        r = run({QStringLiteral("export"), QStringLiteral("sent"), QStringLiteral("--from"), QStringLiteral("01.03.2030"),
                 QStringLiteral("--to"), QStringLiteral("01.03.2030")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const QString screenFile = m_dir.filePath(QStringLiteral("screen.csv"));
        // The window's export over [1 March 00:00, 2 March 00:00) must give the same bytes as --to
        // naming the whole day.
        QCOMPARE(ExportMessagesCsv(fixture::user1(), CsvExportKind::Sent,
                                   {QDateTime(QDate(2030, 3, 1), QTime(0, 0)), QDateTime(QDate(2030, 3, 2), QTime(0, 0))},
                                   screenFile, nullptr),
                 CsvExportOutcome::Written);
        QFile screen(screenFile);
        QVERIFY(screen.open(QIODevice::ReadOnly));
        QCOMPARE(r.out, screen.readAll());
        QVERIFY(r.out.startsWith("NOMABON;DTCREATE;DTSEND"));
        // Two CR LF: the header and the one sent row.
        QCOMPARE(r.out.count("\r\n"), 2);
        QVERIFY(r.out.contains(toWin1251(QStringLiteral("79001110001"))));
        // -o writes the same file.
        const QString out = m_dir.filePath(QStringLiteral("o.csv"));
        // --from with a time and --to without one give the same file.
        QCOMPARE(run({QStringLiteral("export"), QStringLiteral("sent"), QStringLiteral("--from"), QStringLiteral("01.03.2030 00:00"),
                      QStringLiteral("--to"), QStringLiteral("01.03.2030"), QStringLiteral("-o"), out})
                     .code,
                 0);
        QFile written(out);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), r.out);

        // Stopped, it may go; a mailing with a sent message is not deleted.
        QCOMPARE(run({QStringLiteral("mailing"), QStringLiteral("stop"), id}).code, 0);
        // After stop, the mailing's STATUS is 0 again.
        QCOMPARE(fixture::scalar(QStringLiteral("select STATUS from RASSYLKIUSER where ID=?"), {mailing}).toInt(), 0);
        msgfixture::asSysdba([&](fb::Transaction &tr) {
            // As SYSDBA on the base table, the sent message is tied to the mailing, which then
            // blocks its deletion.
            fb::Statement(tr, testenv::onBaseTables(QStringLiteral("update SMSEND set IDRASSYLKI=? where ID=?"))).execute({mailing, sentId});
        });
        r = run({QStringLiteral("mailing"), QStringLiteral("delete"), id});
        QCOMPARE(r.code, 1);
        QVERIFY(r.err.contains(QStringLiteral("уже есть отправленные смс")));
        QCOMPARE(fixture::scalar(QStringLiteral("select count(*) from RASSYLKIUSER")).toInt(), 1);
    }

    // --to names a whole day (the server's times carry milliseconds) or a whole minute; midnight
    // is written with its time.
    void exportTakesTheWholeLastDay()
    {
        const QDate day(2030, 11, 30);
        // One message at midnight, one at the day's last millisecond, and one at the next
        // midnight.
        msgfixture::insertSent(user1, QStringLiteral("79001110011"), QStringLiteral("полночь"), QDateTime(day, QTime(0, 0)));
        msgfixture::insertSent(user1, QStringLiteral("79001110012"), QStringLiteral("конец дня"), QDateTime(day, QTime(23, 59, 59, 999)));
        msgfixture::insertSent(user1, QStringLiteral("79001110013"), QStringLiteral("завтра"), QDateTime(day.addDays(1), QTime(0, 0)));
        Result r = run({QStringLiteral("export"), QStringLiteral("sent"), QStringLiteral("--from"), QStringLiteral("30.11.2030"),
                        QStringLiteral("--to"), QStringLiteral("30.11.2030")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const QList<QByteArray> lines = r.out.split('\n');
        // Splitting on LF leaves an empty piece after the last line end.
        QCOMPARE(lines.size(), 4); // header, two rows, nothing after the last line end
        // The latest message comes first, with seconds in its time.
        QVERIFY2(lines.at(1).contains(";30.11.2030 23:59:59;"), lines.at(1).constData());
        QVERIFY2(lines.at(2).contains(";30.11.2030 00:00:00;"), lines.at(2).constData());
        QVERIFY(!r.out.contains("79001110013"));

        r = run({QStringLiteral("export"), QStringLiteral("sent"), QStringLiteral("--from"), QStringLiteral("30.11.2030 00:00"),
                 QStringLiteral("--to"), QStringLiteral("30.11.2030 23:59")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        // A --to given to the minute covers every second and millisecond of that minute.
        QVERIFY(r.out.contains("79001110012"));
        r = run({QStringLiteral("export"), QStringLiteral("sent"), QStringLiteral("--from"), QStringLiteral("30.11.2030"),
                 QStringLiteral("--to"), QStringLiteral("30.11.2030 23:59:58")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        // A --to given to the second excludes 23:59:59.999 but keeps midnight.
        QVERIFY(!r.out.contains("79001110012"));
        QVERIFY(r.out.contains("79001110011"));
    }

    // A server out of reach: the good file of the night before stays, standard output stays empty.
    void failedExportKeepsTheFileAndPrintsNothing()
    {
        msgfixture::insertSent(user1, QStringLiteral("79001110021"), QStringLiteral("вчера"), QDateTime(QDate(2030, 5, 1), QTime(9, 0)));
        const QString out = m_dir.filePath(QStringLiteral("nightly.csv"));
        const QStringList args{QStringLiteral("export"), QStringLiteral("sent"), QStringLiteral("--from"), QStringLiteral("01.05.2030"),
                               QStringLiteral("--to"), QStringLiteral("01.05.2030")};
        // First a good file from a reachable server, kept as "good" for comparison.
        QCOMPARE(run(args + QStringList{QStringLiteral("-o"), out}).code, 0);
        QFile f(out);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray good = f.readAll();
        f.close();
        QVERIFY(good.contains("79001110021"));

        // Swapped back before any check, so a failing check cannot leave later tests pointed at
        // the dead server.
        const QString goodIni = m_ini;
        m_ini = writeFile(m_dir.filePath(QStringLiteral("unreachable.ini")),
                          QStringLiteral("[DataSource]\r\nDBFBlocal=0\r\nDBFBserver=127.0.0.1/1\r\nDBFBfile=%1\r\n"
                                         "DBFBusername=%2\r\nDBFBrole=TLVXUSER\r\n")
                              .arg(testenv::databaseFile(), user1)
                              .toUtf8());
        const Result toFile = run(args + QStringList{QStringLiteral("-o"), out});
        const Result toStdout = run(args);
        m_ini = goodIni;
        QCOMPARE(toFile.code, 2);
        QVERIFY2(toFile.err.contains(QStringLiteral("файл не записан")), qPrintable(toFile.err));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), good);
        // No temporary or hidden file is left beside nightly.csv.
        QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral("nightly.csv*")}, QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("nightly.csv")});
        QCOMPARE(toStdout.code, 2);
        // The failed export to standard output printed nothing at all.
        QCOMPARE(toStdout.out, QByteArray());
    }

    // Lists as the window shows them: its order, its columns, --limit.
    // Whole days at both ends: the last second of the last day counts, midnight after it does not;
    // the cost keeps every decimal of the column.
    void statsByPeriodForScripts()
    {
        msgfixture::asSysdba([](fb::Transaction &tr) {
            // Rows go straight into the table behind the sent view, with set part counts, prices
            // and report codes.
            fb::Statement st(tr, testenv::onBaseTables(QStringLiteral("insert into SMSEND (IDUSER,NOMABON,TXTMSG,DTSEND,PARTCNT,PRICE,SUBMITSTATUS) "
                                                "values (?,'7900','s',?,?,?,?)")));
            // An empty QVariant binds NULL, a message with no report.
            const QVariant none;
            st.execute({user1, QDateTime(QDate(2030, 1, 31), QTime(23, 59, 59)), 2, QStringLiteral("1.23456"), QStringLiteral("00")});
            st.execute({user1, QDateTime(QDate(2030, 2, 1), QTime(0, 0)), 1, QStringLiteral("0.00001"), none});
            st.execute({user1, QDateTime(QDate(2030, 2, 28), QTime(23, 59, 59)), 3, QStringLiteral("2.50000"), QStringLiteral("07")});
            st.execute({user1, QDateTime(QDate(2030, 3, 1), QTime(0, 0)), 1, QStringLiteral("9.00000"), QStringLiteral("01")});
            st.execute({QStringLiteral("TUSER2"), QDateTime(QDate(2030, 2, 10), QTime(12, 0)), 1, QStringLiteral("5.00000"),
                        QStringLiteral("00")});
        });
        // One received message in February, for the "received" count.
        msgfixture::insertReceived(user1, QStringLiteral("7901"), QStringLiteral("r"), QDateTime(QDate(2030, 2, 14), QTime(8, 0)));

        Result r = run({QStringLiteral("stats"), QStringLiteral("--from"), QStringLiteral("01.02.2030"), QStringLiteral("--to"),
                        QStringLiteral("28.02.2030"), QStringLiteral("--by"), QStringLiteral("month"), QStringLiteral("--json")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const QJsonArray months = QJsonDocument::fromJson(r.out).array();
        QCOMPARE(months.size(), 1);
        const QJsonObject feb = months.at(0).toObject();
        QCOMPARE(feb.value(QStringLiteral("period")).toString(), QStringLiteral("2030-02-01"));
        // In February: user1's 1 February and 28 February rows, so 2 sent and 1+3 = 4 parts. 31
        // January, 1 March and TUSER2's row are left out.
        QCOMPARE(feb.value(QStringLiteral("sent")).toInt(), 2);
        QCOMPARE(feb.value(QStringLiteral("parts")).toInt(), 4);
        QCOMPARE(feb.value(QStringLiteral("delivered")).toInt(), 0);
        QCOMPARE(feb.value(QStringLiteral("undelivered")).toInt(), 1);
        QCOMPARE(feb.value(QStringLiteral("noreport")).toInt(), 1);
        QCOMPARE(feb.value(QStringLiteral("received")).toInt(), 1);
        // 0.00001 + 2.50000 must come out as 2.50001, with no decimal lost.
        QVERIFY2(r.out.contains("2.50001"), r.out.constData());

        r = run({QStringLiteral("stats"), QStringLiteral("--from"), QStringLiteral("31.01.2030"), QStringLiteral("--to"),
                 QStringLiteral("01.02.2030"), QStringLiteral("--json")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const QJsonArray days = QJsonDocument::fromJson(r.out).array();
        QCOMPARE(days.size(), 2);
        // By day, the test expects "00" on 31 January to count as delivered and the NULL on 1
        // February as no report.
        QCOMPARE(days.at(0).toObject().value(QStringLiteral("delivered")).toInt(), 1);
        QCOMPARE(days.at(1).toObject().value(QStringLiteral("noreport")).toInt(), 1);

        // An impossible date is refused input, exit 1.
        QCOMPARE(run({QStringLiteral("stats"), QStringLiteral("--from"), QStringLiteral("30.02.2030"), QStringLiteral("--to"),
                      QStringLiteral("01.03.2030")}).code, 1);
        // An unknown --by unit is a usage error, exit 3.
        QCOMPARE(run({QStringLiteral("stats"), QStringLiteral("--from"), QStringLiteral("01.02.2030"), QStringLiteral("--to"),
                      QStringLiteral("01.03.2030"), QStringLiteral("--by"), QStringLiteral("year")}).code, 3);
    }

    void listsFollowTheWindow()
    {
        const qint64 a = msgfixture::insertOutgoing(user1, QStringLiteral("79001110001"), QStringLiteral("первое\r\nвторая строка"));
        // 20 ms apart, so the two creation times differ.
        QTest::qWait(20);
        msgfixture::insertOutgoing(user1, QStringLiteral("79001110002"), QStringLiteral("второе"));
        // TUSER2's message must not reach user1's list.
        msgfixture::insertOutgoing(QStringLiteral("TUSER2"), QStringLiteral("79009999999"), QStringLiteral("чужое"));
        Result r = run({QStringLiteral("list"), QStringLiteral("outgoing"), QStringLiteral("--json")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QJsonArray rows = QJsonDocument::fromJson(r.out).array();
        QCOMPARE(rows.size(), 2);
        QStringList numbers;
        for (const QJsonValue &v : rows)
            numbers << v.toObject().value(QStringLiteral("NOMABON")).toString();
        QCOMPARE(numbers.size(), 2);
        QVERIFY(numbers.contains(QStringLiteral("79001110001")));
        QVERIFY(!numbers.contains(QStringLiteral("79009999999")));
        // Each JSON row has the window's nine columns.
        QCOMPARE(rows.first().toObject().keys().size(), 9);

        r = run({QStringLiteral("list"), QStringLiteral("outgoing"), QStringLiteral("--limit"), QStringLiteral("1"),
                 QStringLiteral("--json")});
        QCOMPARE(QJsonDocument::fromJson(r.out).array().size(), 1);

        // Text form: the titles, one line per row even for a text with line breaks.
        r = run({QStringLiteral("list"), QStringLiteral("outgoing")});
        QCOMPARE(r.code, 0);
        const QStringList lines = QString::fromUtf8(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // A header and two rows; the line break inside the first text becomes a space.
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines.first().startsWith(QStringLiteral("Кому\tТекст\tСоздано")));
        QVERIFY(QString::fromUtf8(r.out).contains(QStringLiteral("первое вторая строка")));
        QVERIFY(QString::fromUtf8(r.out).contains(QString::number(a)));

        // Clients of one group by its path.
        const qint64 root = fixture::group(QStringLiteral("Все"), 0);
        const qint64 friends = fixture::group(QStringLiteral("Друзья"), root);
        const qint64 c1 = fixture::client(QStringLiteral("Сидоров"), QStringLiteral("79001110003"));
        fixture::client(QStringLiteral("Чужой"), QStringLiteral("79001110004"));
        // Only Сидоров is linked into "Друзья"; Чужой is in no group.
        fixture::link(0, friends, c1);
        r = run({QStringLiteral("list"), QStringLiteral("clients"), QStringLiteral("--group"), QStringLiteral("Все/Друзья"),
                 QStringLiteral("--json")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        rows = QJsonDocument::fromJson(r.out).array();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().toObject().value(QStringLiteral("NL")).toString(), QStringLiteral("Сидоров"));
    }

    // The server's client view with narrower columns than our script: the commands that read
    // clients work on it, and a text too long for them is the server's to refuse.
    void mailingAndListsOnANarrowerClientView()
    {
        const qint64 root = fixture::group(QStringLiteral("Все"), 0);
        const qint64 c = fixture::client(QStringLiteral("Кузнецов"), QStringLiteral("79001110005"));
        fixture::link(0, root, c);
        // The narrower view stays in place until the test function returns.
        const fixture::NarrowClientView narrow;
        Result r = run({QStringLiteral("mailing"), QStringLiteral("create"), QStringLiteral("--name"), QStringLiteral("Узкая"),
                        QStringLiteral("--group"), QStringLiteral("Все"), QStringLiteral("--text"),
                        QStringLiteral("[%NL%], привет"), QStringLiteral("--window"), QStringLiteral("off")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const qint64 mailing = r.out.trimmed().toLongLong();
        // [%NL%] is filled from the narrower view.
        QCOMPARE(fixture::scalar(QStringLiteral("select TXTMSG from SMSOUTUSER where IDRASSYLKI=?"), {mailing}).toString(),
                 QStringLiteral("Кузнецов, привет"));
        QCOMPARE(fixture::scalar(QStringLiteral("select FLGUSETIME from RASSYLKIUSER where ID=?"), {mailing}).toInt(), 0);
        r = run({QStringLiteral("list"), QStringLiteral("clients"), QStringLiteral("--json")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(QJsonDocument::fromJson(r.out).array().first().toObject().value(QStringLiteral("MPHONE")).toString(),
                 QStringLiteral("79001110005"));
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestTlvxctl)
#include "tst_tlvxctl.moc"
