// tlvxctl as a script runs it: a process with a settings file and TLVX_PASSWORD, against the
// test server. Exit codes, what reaches the database, and what comes out.
#include "contacts/fixture.h"
#include "core/connection.h"
#include "core/win1251.h"
#include "messages/csvexport.h"
#include "messages/msgfixture.h"
#include "support/serverstopped.h"
#include "support/testenv.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

using namespace tlvx;

namespace {

const QString user1 = QStringLiteral("TUSER1");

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
    ServerIndexesOff()
    {
        const auto rows = msgfixture::asSysdba([](fb::Transaction &tr) {
            return fb::Statement(tr, QStringLiteral("select trim(i.RDB$INDEX_NAME) from RDB$INDICES i "
                                                    "where coalesce(i.RDB$SYSTEM_FLAG, 0) = 0 and coalesce(i.RDB$INDEX_INACTIVE, 0) = 0 "
                                                    "and not exists (select 1 from RDB$RELATION_CONSTRAINTS c "
                                                    "where c.RDB$INDEX_NAME = i.RDB$INDEX_NAME)"))
                .fetchAll();
        });
        for (const auto &r : rows)
            m_names << r.at(0).toString();
        set(QStringLiteral("INACTIVE"));
    }
    ~ServerIndexesOff() { set(QStringLiteral("ACTIVE")); }
    ServerIndexesOff(const ServerIndexesOff &) = delete;
    ServerIndexesOff &operator=(const ServerIndexesOff &) = delete;
    int count() const { return int(m_names.size()); }

private:
    void set(const QString &state)
    {
        // Names read from the server's own catalogue.
        for (const QString &name : std::as_const(m_names))
            msgfixture::asSysdba([&](fb::Transaction &tr) {
                fb::Statement(tr, QStringLiteral("alter index \"%1\" %2").arg(name, state)).execute();
            });
    }
    QStringList m_names;
};

} // namespace

class TestTlvxctl : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_ini;

    // The program with the test user's settings; the password only in the environment.
    Result run(const QStringList &args, const QByteArray &input = {}, bool withPassword = true)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("ru_RU.UTF-8"));
        if (withPassword)
            env.insert(QStringLiteral("TLVX_PASSWORD"), testenv::password());
        else
            env.remove(QStringLiteral("TLVX_PASSWORD"));
        p.setProcessEnvironment(env);
        QElapsedTimer clock;
        clock.start();
        p.start(QStringLiteral(TLVXCTL_PROGRAM), QStringList{QStringLiteral("--config"), m_ini} + args);
        if (!p.waitForStarted(10000))
            return {};
        p.write(input);
        p.closeWriteChannel();
        p.waitForFinished(90000);
        Result r;
        r.ms = clock.elapsed();
        r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = p.readAllStandardOutput();
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    static QString writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(bytes);
        return path;
    }

    static qint64 outgoingCount() { return msgfixture::countOf(QStringLiteral("SMSOUT"), user1); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The password is not in the file: it comes from TLVX_PASSWORD.
        const QString server = testenv::server();
        m_ini = writeFile(m_dir.filePath(QStringLiteral("tlvxclient.ini")),
                          QStringLiteral("[DataSource]\r\nDBFBlocal=0\r\nDBFBserver=%1\r\nDBFBfile=%2\r\n"
                                         "DBFBusername=%3\r\nDBFBrole=TLVXUSER\r\n")
                              .arg(server, testenv::databaseFile(), user1)
                              .toUtf8());
    }

    void init() { testenv::wipeUserData(); }

    void helpVersionAndUsageErrors()
    {
        Result r = run({QStringLiteral("--help")});
        QCOMPARE(r.code, 0);
        const QString help = QString::fromUtf8(r.out);
        for (const char *c : {"send", "import", "export", "mailing", "list", "TLVX_PASSWORD"})
            QVERIFY2(help.contains(QLatin1String(c)), c);
        r = run({QStringLiteral("--version")});
        QCOMPARE(r.code, 0);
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
            {QStringLiteral("import"), QStringLiteral("f.txt"), QStringLiteral("--separator"), QStringLiteral("|")},
        };
        for (const QStringList &args : wrong) {
            r = run(args);
            QVERIFY2(r.code == 3, qPrintable(args.join(' ') + QStringLiteral(" -> %1 ").arg(r.code) + r.err));
            QVERIFY2(r.err.contains(QRegularExpression(QStringLiteral("[а-яА-Я]"))), qPrintable(r.err));
        }
        QCOMPARE(outgoingCount(), 0);
    }

    void sendQueuesWhatTheEditorQueues()
    {
        // Arguments: a "+" before the number, an apostrophe, a planned time, report and draft.
        Result r = run({QStringLiteral("send"), QStringLiteral("+79001234567"), QStringLiteral("Привет, 'мир'"),
                        QStringLiteral("--at"), QStringLiteral("01.02.2030 10:15"), QStringLiteral("--report"),
                        QStringLiteral("--draft")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY(r.err.contains(QStringLiteral("СМС помещена в очередь для отправки")));
        const qint64 id = r.out.trimmed().toLongLong();
        QVariantMap row = msgfixture::row(QStringLiteral("SMSOUT"), id);
        QCOMPARE(row.value(QStringLiteral("NOMABON")).toString(), QStringLiteral("79001234567"));
        QCOMPARE(row.value(QStringLiteral("TXTMSG")).toString(), QStringLiteral("Привет, мир"));
        QCOMPARE(row.value(QStringLiteral("TXTMSGTYPE")).toString(), QStringLiteral("R"));
        QCOMPARE(row.value(QStringLiteral("NOMABONFRMT")).toString(), QStringLiteral("M"));
        QCOMPARE(row.value(QStringLiteral("STATUS")).toInt(), 0);
        QCOMPARE(row.value(QStringLiteral("REPORTFLG")).toInt(), 1);
        QCOMPARE(row.value(QStringLiteral("PRIOR")).toInt(), 1);
        QCOMPARE(row.value(QStringLiteral("IDRASSYLKI")).toInt(), 0);
        QCOMPARE(row.value(QStringLiteral("DTPLAN")).toDateTime(), QDateTime(QDate(2030, 2, 1), QTime(10, 15)));
        QCOMPARE(row.value(QStringLiteral("IDUSER")).toString().trimmed(), user1);

        // Text from standard input (UTF-8, line breaks kept as CR LF), to be sent now.
        r = run({QStringLiteral("send"), QStringLiteral("79001234568"), QStringLiteral("-")},
                QByteArray("Hello\nworld\n"));
        QVERIFY2(r.code == 0, qPrintable(r.err));
        row = msgfixture::row(QStringLiteral("SMSOUT"), r.out.trimmed().toLongLong());
        QCOMPARE(row.value(QStringLiteral("TXTMSG")).toString(), QStringLiteral("Hello\r\nworld"));
        QCOMPARE(row.value(QStringLiteral("TXTMSGTYPE")).toString(), QStringLiteral("L"));
        QCOMPARE(row.value(QStringLiteral("STATUS")).toInt(), 1);
        QVERIFY(qAbs(row.value(QStringLiteral("DTPLAN")).toDateTime().secsTo(QDateTime::currentDateTime())) < 120);

        // --latin transliterates as the editor's box does; a Windows-1251 file on standard input.
        r = run({QStringLiteral("send"), QStringLiteral("79001234569"), QStringLiteral("--latin")},
                toWin1251(QStringLiteral("Привет")));
        QVERIFY2(r.code == 0, qPrintable(r.err));
        row = msgfixture::row(QStringLiteral("SMSOUT"), r.out.trimmed().toLongLong());
        QCOMPARE(row.value(QStringLiteral("TXTMSG")).toString(), QStringLiteral("Privet"));
        QCOMPARE(row.value(QStringLiteral("TXTMSGTYPE")).toString(), QStringLiteral("L"));
    }

    void refusedInputExitsOneAndStoresNothing_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("reason");
        const QString n = QStringLiteral("79001234567");
        QTest::newRow("letters in the number") << QStringList{QStringLiteral("send"), QStringLiteral("7900abc"), QStringLiteral("x")}
                                               << QStringLiteral("цифр");
        QTest::newRow("empty text") << QStringList{QStringLiteral("send"), n, QStringLiteral("  ")}
                                    << QStringLiteral("Текст сообщения пустой!");
        QTest::newRow("no such date") << QStringList{QStringLiteral("send"), n, QStringLiteral("x"), QStringLiteral("--at"),
                                                     QStringLiteral("31.02.2030 10:00")}
                                      << QStringLiteral("31.02.2030");
        QTest::newRow("not Windows-1251") << QStringList{QStringLiteral("send"), n, QStringLiteral("ok 中")}
                                          << QStringLiteral("中");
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
        QTest::newRow("mailing id not a number") << QStringList{QStringLiteral("mailing"), QStringLiteral("report"), QStringLiteral("7a")}
                                                 << QStringLiteral("7a");
    }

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
        const QString file = writeFile(m_dir.filePath(QStringLiteral("header.csv")),
                                       toWin1251(QStringLiteral("\"Телефон\";\"Фамилия\";\"Имя\";\"Примечание\"\r\n"
                                                                "\"79001110001\";\"ООО \"\"Ромашка\"\"\";\"Иван\";\"опт; розница\"\r\n")));
        const Result r = run({QStringLiteral("import"), file, QStringLiteral("--group"), QString::number(root)});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY(QString::fromUtf8(r.out).contains(QStringLiteral("Загружено клиентов: 1")));
        QCOMPARE(fixture::rows(QStringLiteral("select MPHONE, NL, NF from CLIENTS2USER")),
                 (QVector<QVariantList>{{QStringLiteral("79001110001"), QStringLiteral("ООО \"Ромашка\""), QStringLiteral("Иван")}}));
    }

    // A line the server refuses: the file's line and the reason, and not one client stored.
    void importRefusedLineStoresNothing()
    {
        const qint64 root = fixture::group(QStringLiteral("Все"), 0);
        const QString file = writeFile(m_dir.filePath(QStringLiteral("bad.txt")),
                                       toWin1251(QStringLiteral("Иванов;79001110001\r\nПетров;%1\r\n")
                                                     .arg(QString(300, QLatin1Char('7')))));
        const Result r = run({QStringLiteral("import"), file, QStringLiteral("--group"), QString::number(root),
                              QStringLiteral("--columns"), QStringLiteral("NL,EMAIL")});
        QVERIFY2(r.code == 1, qPrintable(QStringLiteral("exit %1: %2").arg(r.code).arg(r.err)));
        QVERIFY2(r.err.contains(QLatin1String("2")), qPrintable(r.err));
        QCOMPARE(fixture::scalar(QStringLiteral("select count(*) from CLIENTS2USER")).toInt(), 0);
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
            testenv::ServerStopped stopped;
            QVERIFY(stopped.stopped());
            r = run(args);
        }
        QVERIFY2(r.code == 2, qPrintable(QStringLiteral("exit %1: %2").arg(r.code).arg(r.err)));
        QVERIFY2(r.ms < 16000, qPrintable(QStringLiteral("%1 ms").arg(r.ms)));
        qInfo("ended after %lld ms: %s", r.ms, qPrintable(r.err.trimmed()));
        QVERIFY2(r.err.contains(QStringLiteral("БД")), qPrintable(r.err));
        QCOMPARE(outgoingCount(), 0);
    }

    void connectionRefusedExitsTwo()
    {
        const Result r = run({QStringLiteral("list"), QStringLiteral("mailings")}, {}, false);
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains(QStringLiteral("Не указан пароль пользователя БД!")), qPrintable(r.err));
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
        Result r = run({QStringLiteral("import"), file, QStringLiteral("--group"), QStringLiteral("все/Клиенты"),
                        QStringLiteral("--columns"), QStringLiteral("NL,NF,MPHONE"), QStringLiteral("--skip-first")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY(QString::fromUtf8(r.out).contains(QStringLiteral("Загружено клиентов: 2")));
        QCOMPARE(fixture::scalar(QStringLiteral("select count(*) from LINKS2USER where RELTYPE=0 and OB1=?"), {clients}).toInt(), 2);
        QCOMPARE(fixture::scalar(QStringLiteral("select NF from CLIENTS2USER where MPHONE='79001110001'")).toString(),
                 QStringLiteral("Иван"));

        r = run({QStringLiteral("mailing"), QStringLiteral("create"), QStringLiteral("--name"), QStringLiteral("Весна"),
                 QStringLiteral("--group"), QString::number(clients), QStringLiteral("--text"),
                 QStringLiteral("Здравствуйте, [%NF%]!"), QStringLiteral("--start"), QStringLiteral("01.03.2030 09:30"),
                 QStringLiteral("--report")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const qint64 mailing = r.out.trimmed().toLongLong();
        QVERIFY(mailing > 0);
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
        QCOMPARE(run({QStringLiteral("mailing"), QStringLiteral("activate"), id}).code, 0);
        QCOMPARE(fixture::scalar(QStringLiteral("select count(*) from SMSOUTUSER where IDRASSYLKI=? and STATUS=1"), {mailing}).toInt(), 2);
        r = run({QStringLiteral("mailing"), QStringLiteral("activate"), id});
        QCOMPARE(r.code, 1);
        r = run({QStringLiteral("mailing"), QStringLiteral("delete"), id});
        QCOMPARE(r.code, 1);
        QVERIFY(r.err.contains(QStringLiteral("mailing stop")));
        r = run({QStringLiteral("mailing"), QStringLiteral("report"), id});
        QCOMPARE(r.code, 0);
        QVERIFY2(QString::fromUtf8(r.out).contains(QStringLiteral("В отправленных:  ничего.")), r.out.constData());
        QVERIFY2(QString::fromUtf8(r.out).contains(QStringLiteral("в очереди на отправку 2")), r.out.constData());

        // The server sent one of them: the export is the screen's file, byte for byte.
        const qint64 sentId = msgfixture::insertSent(user1, QStringLiteral("79001110001"), QStringLiteral("Здравствуйте, \"Иван\"; да"),
                                                     QDateTime(QDate(2030, 3, 1), QTime(10, 0)));
        QVERIFY(sentId > 0);
        r = run({QStringLiteral("export"), QStringLiteral("sent"), QStringLiteral("--from"), QStringLiteral("01.03.2030"),
                 QStringLiteral("--to"), QStringLiteral("01.03.2030")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const QString screenFile = m_dir.filePath(QStringLiteral("screen.csv"));
        QCOMPARE(ExportMessagesCsv(fixture::user1(), CsvExportKind::Sent, QDateTime(QDate(2030, 3, 1), QTime(0, 0)),
                                   QDateTime(QDate(2030, 3, 1), QTime(23, 59, 59)), screenFile, nullptr),
                 CsvExportOutcome::Written);
        QFile screen(screenFile);
        QVERIFY(screen.open(QIODevice::ReadOnly));
        QCOMPARE(r.out, screen.readAll());
        QVERIFY(r.out.startsWith("NOMABON;DTCREATE;DTSEND"));
        QCOMPARE(r.out.count("\r\n"), 2);
        QVERIFY(r.out.contains(toWin1251(QStringLiteral("79001110001"))));
        // -o writes the same file.
        const QString out = m_dir.filePath(QStringLiteral("o.csv"));
        QCOMPARE(run({QStringLiteral("export"), QStringLiteral("sent"), QStringLiteral("--from"), QStringLiteral("01.03.2030 00:00"),
                      QStringLiteral("--to"), QStringLiteral("01.03.2030"), QStringLiteral("-o"), out})
                     .code,
                 0);
        QFile written(out);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), r.out);

        // Stopped, it may go; a mailing with a sent message is not deleted.
        QCOMPARE(run({QStringLiteral("mailing"), QStringLiteral("stop"), id}).code, 0);
        QCOMPARE(fixture::scalar(QStringLiteral("select STATUS from RASSYLKIUSER where ID=?"), {mailing}).toInt(), 0);
        msgfixture::asSysdba([&](fb::Transaction &tr) {
            fb::Statement(tr, testenv::onBaseTables(QStringLiteral("update SMSEND set IDRASSYLKI=? where ID=?"))).execute({mailing, sentId});
        });
        r = run({QStringLiteral("mailing"), QStringLiteral("delete"), id});
        QCOMPARE(r.code, 1);
        QVERIFY(r.err.contains(QStringLiteral("уже есть отправленные смс")));
        QCOMPARE(fixture::scalar(QStringLiteral("select count(*) from RASSYLKIUSER")).toInt(), 1);
    }

    // Lists as the window shows them: its order, its columns, --limit.
    // Whole days at both ends: the last second of the last day counts, midnight after it does not;
    // the cost keeps every decimal of the column.
    void statsByPeriodForScripts()
    {
        msgfixture::asSysdba([](fb::Transaction &tr) {
            fb::Statement st(tr, testenv::onBaseTables(QStringLiteral("insert into SMSEND (IDUSER,NOMABON,TXTMSG,DTSEND,PARTCNT,PRICE,SUBMITSTATUS) "
                                                "values (?,'7900','s',?,?,?,?)")));
            const QVariant none;
            st.execute({user1, QDateTime(QDate(2030, 1, 31), QTime(23, 59, 59)), 2, QStringLiteral("1.23456"), QStringLiteral("00")});
            st.execute({user1, QDateTime(QDate(2030, 2, 1), QTime(0, 0)), 1, QStringLiteral("0.00001"), none});
            st.execute({user1, QDateTime(QDate(2030, 2, 28), QTime(23, 59, 59)), 3, QStringLiteral("2.50000"), QStringLiteral("07")});
            st.execute({user1, QDateTime(QDate(2030, 3, 1), QTime(0, 0)), 1, QStringLiteral("9.00000"), QStringLiteral("01")});
            st.execute({QStringLiteral("TUSER2"), QDateTime(QDate(2030, 2, 10), QTime(12, 0)), 1, QStringLiteral("5.00000"),
                        QStringLiteral("00")});
        });
        msgfixture::insertReceived(user1, QStringLiteral("7901"), QStringLiteral("r"), QDateTime(QDate(2030, 2, 14), QTime(8, 0)));

        Result r = run({QStringLiteral("stats"), QStringLiteral("--from"), QStringLiteral("01.02.2030"), QStringLiteral("--to"),
                        QStringLiteral("28.02.2030"), QStringLiteral("--by"), QStringLiteral("month"), QStringLiteral("--json")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const QJsonArray months = QJsonDocument::fromJson(r.out).array();
        QCOMPARE(months.size(), 1);
        const QJsonObject feb = months.at(0).toObject();
        QCOMPARE(feb.value(QStringLiteral("period")).toString(), QStringLiteral("2030-02-01"));
        QCOMPARE(feb.value(QStringLiteral("sent")).toInt(), 2);
        QCOMPARE(feb.value(QStringLiteral("parts")).toInt(), 4);
        QCOMPARE(feb.value(QStringLiteral("delivered")).toInt(), 0);
        QCOMPARE(feb.value(QStringLiteral("undelivered")).toInt(), 1);
        QCOMPARE(feb.value(QStringLiteral("noreport")).toInt(), 1);
        QCOMPARE(feb.value(QStringLiteral("received")).toInt(), 1);
        QVERIFY2(r.out.contains("2.50001"), r.out.constData());

        r = run({QStringLiteral("stats"), QStringLiteral("--from"), QStringLiteral("31.01.2030"), QStringLiteral("--to"),
                 QStringLiteral("01.02.2030"), QStringLiteral("--json")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const QJsonArray days = QJsonDocument::fromJson(r.out).array();
        QCOMPARE(days.size(), 2);
        QCOMPARE(days.at(0).toObject().value(QStringLiteral("delivered")).toInt(), 1);
        QCOMPARE(days.at(1).toObject().value(QStringLiteral("noreport")).toInt(), 1);

        QCOMPARE(run({QStringLiteral("stats"), QStringLiteral("--from"), QStringLiteral("30.02.2030"), QStringLiteral("--to"),
                      QStringLiteral("01.03.2030")}).code, 1);
        QCOMPARE(run({QStringLiteral("stats"), QStringLiteral("--from"), QStringLiteral("01.02.2030"), QStringLiteral("--to"),
                      QStringLiteral("01.03.2030"), QStringLiteral("--by"), QStringLiteral("year")}).code, 3);
    }

    void listsFollowTheWindow()
    {
        const qint64 a = msgfixture::insertOutgoing(user1, QStringLiteral("79001110001"), QStringLiteral("первое\r\nвторая строка"));
        QTest::qWait(20);
        msgfixture::insertOutgoing(user1, QStringLiteral("79001110002"), QStringLiteral("второе"));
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
        QCOMPARE(rows.first().toObject().keys().size(), 9);

        r = run({QStringLiteral("list"), QStringLiteral("outgoing"), QStringLiteral("--limit"), QStringLiteral("1"),
                 QStringLiteral("--json")});
        QCOMPARE(QJsonDocument::fromJson(r.out).array().size(), 1);

        // Text form: the titles, one line per row even for a text with line breaks.
        r = run({QStringLiteral("list"), QStringLiteral("outgoing")});
        QCOMPARE(r.code, 0);
        const QStringList lines = QString::fromUtf8(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines.first().startsWith(QStringLiteral("Кому\tТекст\tСоздано")));
        QVERIFY(QString::fromUtf8(r.out).contains(QStringLiteral("первое вторая строка")));
        QVERIFY(QString::fromUtf8(r.out).contains(QString::number(a)));

        // Clients of one group by its path.
        const qint64 root = fixture::group(QStringLiteral("Все"), 0);
        const qint64 friends = fixture::group(QStringLiteral("Друзья"), root);
        const qint64 c1 = fixture::client(QStringLiteral("Сидоров"), QStringLiteral("79001110003"));
        fixture::client(QStringLiteral("Чужой"), QStringLiteral("79001110004"));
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
        const fixture::NarrowClientView narrow;
        Result r = run({QStringLiteral("mailing"), QStringLiteral("create"), QStringLiteral("--name"), QStringLiteral("Узкая"),
                        QStringLiteral("--group"), QStringLiteral("Все"), QStringLiteral("--text"),
                        QStringLiteral("[%NL%], привет"), QStringLiteral("--window"), QStringLiteral("off")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const qint64 mailing = r.out.trimmed().toLongLong();
        QCOMPARE(fixture::scalar(QStringLiteral("select TXTMSG from SMSOUTUSER where IDRASSYLKI=?"), {mailing}).toString(),
                 QStringLiteral("Кузнецов, привет"));
        QCOMPARE(fixture::scalar(QStringLiteral("select FLGUSETIME from RASSYLKIUSER where ID=?"), {mailing}).toInt(), 0);
        r = run({QStringLiteral("list"), QStringLiteral("clients"), QStringLiteral("--json")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(QJsonDocument::fromJson(r.out).array().first().toObject().value(QStringLiteral("MPHONE")).toString(),
                 QStringLiteral("79001110005"));
    }
};

QTEST_GUILESS_MAIN(TestTlvxctl)
#include "tst_tlvxctl.moc"
