// Where the client keeps per-user files (window state, log, the embedded engine's lock folder),
// the system-wide defaults, and the log itself.
#include "core/applog.h"
#include "core/connectdetail.h"
#include "core/settings.h"
#include "core/userfiles.h"
#include "support/testenv.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace tlvx;

// Each test gets a fresh temporary folder, and XDG_CONFIG_HOME points inside it, so per-user
// configuration paths resolve under that folder.
class TestUserFiles : public QObject {
    Q_OBJECT

    QTemporaryDir *m_dir = nullptr;
    // Returns the folder with a trailing slash, so callers append relative names directly.
    QString folder() const { return m_dir->path() + QLatin1Char('/'); }
    // Parent folders are created first, so nested paths such as etc/xdg/... can be written in one
    // call. The file is closed when `f` goes out of scope.
    void writeFile(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // A file that cannot be opened reads as an empty array.
    static QByteArray readFile(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    void init()
    {
        // The folder is created here and deleted in `cleanup()`, so every test slot starts with an
        // empty folder.
        m_dir = new QTemporaryDir;
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder() + QStringLiteral("xdg")));
    }
    void cleanup()
    {
        // The log is stopped before the folder is deleted, so an open log file in it is closed
        // first. Environment variables that tests set are cleared so they do not leak into the
        // next test.
        StopLog();
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("XDG_CONFIG_DIRS");
        qunsetenv("XDG_STATE_HOME");
        delete m_dir;
    }

    // The window's state goes where the settings file in use is: never into a system folder.
    void stateFileFollowsSettingsFile_data()
    {
        QTest::addColumn<QString>("programFolder"); // "" for the temporary folder
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("expected"); // relative to the temporary folder
        // A program in /usr/bin keeps its state under XDG_CONFIG_HOME (xdg in the temporary
        // folder). A program in a folder of its own keeps it next to itself. With --config, the
        // state file sits beside the given settings file under the fixed name
        // tlvxclient-window.ini.
        QTest::newRow("installed program") << "/usr/bin/" << "" << "xdg/tlvxclient/tlvxclient-window.ini";
        QTest::newRow("program in a folder of its own") << "" << "" << "tlvxclient-window.ini";
        QTest::newRow("--config") << "/usr/bin/" << "profiles/second.ini" << "profiles/tlvxclient-window.ini";
    }
    void stateFileFollowsSettingsFile()
    {
        QFETCH(QString, programFolder);
        QFETCH(QString, config);
        QFETCH(QString, expected);
        // An empty config column is passed as a null string, which stands for no --config option.
        const QString settings = ClientSettingsFile(config.isEmpty() ? QString() : folder() + config,
                                                    programFolder.isEmpty() ? folder() : programFolder);
        QCOMPARE(WindowStateFile(settings), folder() + expected);
    }

    // Defaults of an installed program point into the user's documents, not into /usr/bin.
    void dataFolderRule_data()
    {
        QTest::addColumn<bool>("own");
        QTest::addColumn<QString>("documents");
        QTest::addColumn<QString>("expected");
        // With a folder of its own, the program folder is used. Otherwise the documents folder is
        // used with a trailing slash added, and the home folder when no documents folder is known.
        QTest::newRow("own folder") << true << "/home/u/Документы" << "/opt/sms/tlvxclient/";
        QTest::newRow("system folder") << false << "/home/u/Документы" << "/home/u/Документы/";
        QTest::newRow("system folder, no documents folder") << false << "" << "/home/u/";
    }
    void dataFolderRule()
    {
        QFETCH(bool, own);
        QFETCH(QString, documents);
        QFETCH(QString, expected);
        QCOMPARE(ChooseDataFolder(QStringLiteral("/opt/sms/tlvxclient/"), own, documents, QStringLiteral("/home/u")),
                 expected);
    }
    void installedProgramDerivesDatabaseInHome()
    {
        // For an installed program the default data folder lies under the user's home.
        const QString data = DefaultDataFolder(QStringLiteral("/usr/bin/"));
        QVERIFY2(data.startsWith(QDir::homePath()), qPrintable(data));
        main_settings_rec_type rec;
        // none.ini does not exist, so every key takes its default, and the database file is
        // derived from the data folder: data + "smserv.fdb".
        ReadSettingsFileAt(folder() + QStringLiteral("none.ini"), data, rec, SettingsKindClient);
        QCOMPARE(rec.DBFBfile, data + QStringLiteral("smserv.fdb"));
        // A program in a writable folder of its own uses that folder itself as the data folder.
        QCOMPARE(DefaultDataFolder(folder()), folder());
    }

    // An administrator's defaults for every desk; the user's own file wins key by key.
    void systemDefaultsReadBeforeTheUsersFile()
    {
        const QString system = folder() + QStringLiteral("etc/xdg/tlvxclient/tlvxclient.ini");
        writeFile(system, "[DataSource]\r\nDBFBserver=sms.office.lan\r\nDBFBfile=/srv/db/smserv.fdb\r\n"
                          "DBFBrole=TLVXOPER\r\nDBFBusername=shared\r\n");
        // The first XDG_CONFIG_DIRS entry does not exist and is skipped; the system file is found
        // under the second entry.
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(folder() + QStringLiteral("missing:") + folder() + QStringLiteral("etc/xdg")));
        QCOMPARE(SystemSettingsFile(), system);
        const QString user = folder() + QStringLiteral("xdg/tlvxclient/tlvxclient.ini");
        // The user file uses lower-case section and key names, yet its user name still overrides
        // the system one, so matching ignores case. Keys the user file lacks come from the system
        // file.
        writeFile(user, "[datasource]\r\ndbfbusername=ivanov\r\nDBFBpwd=secret\r\n");
        main_settings_rec_type rec;
        ReadClientSettings(user, folder(), rec);
        QCOMPARE(rec.DBFBserver, QStringLiteral("sms.office.lan"));
        QCOMPARE(rec.DBFBfile, QStringLiteral("/srv/db/smserv.fdb"));
        QCOMPARE(rec.DBFBrole, QStringLiteral("TLVXOPER"));
        QCOMPARE(rec.DBFBusername, QStringLiteral("ivanov"));
        QCOMPARE(rec.DBFBpwd, QStringLiteral("secret"));
        // Without a system file every key takes its usual default.
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(folder() + QStringLiteral("missing")));
        QCOMPARE(SystemSettingsFile(), QString());
        // The same `rec` is read again, and DBFBserver goes back to localhost, so each read sets
        // every key and keeps nothing from the previous read.
        ReadClientSettings(user, folder(), rec);
        QCOMPARE(rec.DBFBserver, QStringLiteral("localhost"));
        QCOMPARE(rec.DBFBrole, QStringLiteral("TLVXUSER"));
    }

    void lockFolderChoice_data()
    {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<bool>("sharedUsable");
        QTest::addColumn<QString>("runtime");
        QTest::addColumn<QString>("expected");
        // An empty result means FIREBIRD_LOCK is left as it is. That happens when a usable shared
        // folder exists or when the variable is already set. Otherwise the lock folder goes under
        // the runtime folder, or under the state folder when there is no runtime folder.
        const QString state = QStringLiteral("/home/u/.local/state/tlvxclient");
        QTest::newRow("shared folder writable") << "" << true << "/run/user/1000" << "";
        QTest::newRow("set by hand") << "/srv/lock" << false << "/run/user/1000" << "";
        QTest::newRow("runtime folder") << "" << false << "/run/user/1000" << "/run/user/1000/tlvxclient/firebird-lock";
        QTest::newRow("no runtime folder") << "" << false << "" << state + "/firebird-lock";
    }
    void lockFolderChoice()
    {
        QFETCH(QString, variable);
        QFETCH(bool, sharedUsable);
        QFETCH(QString, runtime);
        QFETCH(QString, expected);
        QCOMPARE(ChooseLockFolder(variable, sharedUsable, runtime, QStringLiteral("/home/u/.local/state/tlvxclient")),
                 expected);
    }
    // A lock folder set by hand stays; otherwise a private one is made only when needed, mode 0700.
    void lockFolderOnDisk()
    {
        // The environment is process-wide, so the old FIREBIRD_LOCK is saved and put back at the
        // end. `isNull()` tells an unset variable apart from one set to an empty value.
        const QByteArray before = qgetenv("FIREBIRD_LOCK");
        qputenv("FIREBIRD_LOCK", "/srv/by-hand");
        QCOMPARE(PrepareEmbeddedLockFolder(), QString());
        QCOMPARE(qgetenv("FIREBIRD_LOCK"), QByteArray("/srv/by-hand"));
        qunsetenv("FIREBIRD_LOCK");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder() + QStringLiteral("run")));
        QDir().mkpath(folder() + QStringLiteral("run"));
        const QString set = PrepareEmbeddedLockFolder();
        // The expected outcome depends on the machine: a writable /tmp/firebird folder means no
        // private lock folder is made.
        const bool sharedUsable = QFileInfo(QStringLiteral("/tmp/firebird")).isDir() &&
                                  QFileInfo(QStringLiteral("/tmp/firebird")).isWritable();
        if (sharedUsable) {
            QCOMPARE(set, QString());
        } else {
            QCOMPARE(set, folder() + QStringLiteral("run/tlvxclient/firebird-lock"));
            QCOMPARE(qgetenv("FIREBIRD_LOCK"), QFile::encodeName(set));
            // The 0x7077 mask keeps Qt's owner, group and other permission bits and drops the
            // current-user bits. The comparison therefore demands exactly owner read, write and
            // execute: mode 0700.
            QCOMPARE(QFile::permissions(set) & 0x7077,
                     QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        qunsetenv("XDG_RUNTIME_DIR");
        if (before.isNull())
            qunsetenv("FIREBIRD_LOCK");
        else
            qputenv("FIREBIRD_LOCK", before);
    }

    // The log: in the state folder, private, rotated at its size with one old part kept.
    void logWrittenAndBounded()
    {
        // XDG_STATE_HOME is redirected into the temporary folder, so the default log path falls
        // inside it.
        qputenv("XDG_STATE_HOME", QFile::encodeName(folder() + QStringLiteral("state")));
        QCOMPARE(DefaultLogFile(), folder() + QStringLiteral("state/tlvxclient/tlvxclient.log"));
        const qint64 limit = 4096;
        // An empty path selects the default log file; the last argument caps the file at 4096
        // bytes.
        StartLog(QString(), false, limit);
        QCOMPARE(LogFile(), DefaultLogFile());
        // 500 entries are far more than two limits' worth, so the log rotates several times during
        // the loop.
        for (int i = 0; i < 500; ++i)
            LogLine(QStringLiteral("строка %1 журнала\nвторая часть").arg(i));
        const QString log = DefaultLogFile();
        QVERIFY(QFileInfo(log).size() <= limit);
        QVERIFY(QFileInfo(log + QStringLiteral(".1")).size() <= limit);
        // The rotated part must be more than half full, and there must be no .2 file: only one old
        // part is kept.
        QVERIFY(QFileInfo(log + QStringLiteral(".1")).size() > limit / 2);
        QVERIFY(!QFileInfo::exists(log + QStringLiteral(".2")));
        const QStringList lines = QString::fromUtf8(readFile(log)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // One line per entry, the newest last.
        QVERIFY(lines.constLast().endsWith(QStringLiteral("строка 499 журнала вторая часть")));
        const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        // The log file must be 0600 and its folder 0700.
        QCOMPARE(QFile::permissions(log) & 0x7077, owner);
        QCOMPARE(QFile::permissions(QFileInfo(log).absolutePath()) & 0x7077, owner | QFileDevice::ExeOwner);
    }

    // Connection attempts and database failures reach the log with the server's codes, and the
    // password never does.
    void connectionAttemptsLoggedWithoutPassword()
    {
        // The log goes to an explicit file in the temporary folder rather than to the default
        // path.
        const QString log = folder() + QStringLiteral("tlvxclient.log");
        StartLog(log);
        auto s = testenv::settingsFor(QStringLiteral("TUSER1"));
        const QString good = s.DBFBpwd;
        s.DBFBpwd = QStringLiteral("Wr0ng-Pa55word");
        DbConnection conn;
        QString error;
        QString server;
        bool opened = false;
        // With the wrong password the call fails and returns the fixed "not established" text. The
        // server's own message comes back through `server`.
        QVERIFY(!ConnectDatabase(conn, s, error, opened, &server));
        QCOMPARE(error, connect_text::notEstablished);
        QVERIFY2(server.contains(QStringLiteral("password")), qPrintable(server)); // the server's own words
        s.DBFBpwd = good;
        DbConnection second;
        opened = false;
        QVERIFY(ConnectDatabase(second, s, error, opened, &server));
        // After a successful connection the server message is cleared.
        QCOMPARE(server, QString());
        try {
            RunShortTransaction(second.attachment(), fb::TxAccess::Read, [](fb::Transaction &tr) {
                fb::Statement(tr, QStringLiteral("select * from NO_SUCH_TABLE")).execute({});
            });
            QFAIL("the statement should fail");
        } catch (const fb::Error &e) {
            // The failure is logged with the name «чтение» and a duration of 12. The checks below
            // look for ", 12 мс" and the SQLSTATE in that log entry.
            LogDbCall(QStringLiteral("чтение"), 12, false, false, std::make_exception_ptr(e));
        }
        const QString text = QString::fromUtf8(readFile(log));
        QVERIFY2(text.contains(QStringLiteral("подключение к %1, пользователь TUSER1, роль TLVXUSER")
                                   .arg(testenv::connectionString())),
                 qPrintable(text));
        // The failed attempt's log entry must carry the server's numeric error code as well as the
        // text.
        QVERIFY2(text.contains(QStringLiteral("подключение не установлено")) && text.contains(QStringLiteral("335544472")),
                 qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("подключение установлено")));
        QVERIFY2(text.contains(QStringLiteral("запрос «чтение»: ошибка: [")) && text.contains(QStringLiteral("SQLSTATE 42S02")) &&
                     text.contains(QStringLiteral(", 12 мс")),
                 qPrintable(text));
        // Neither the correct password nor the wrong one may appear anywhere in the log.
        QVERIFY(!text.contains(good));
        QVERIFY(!text.contains(QStringLiteral("Wr0ng-Pa55word")));
    }
};

// Unlike the other test programs, this one creates a full application object before running the
// tests.
QTEST_MAIN(TestUserFiles)
#include "tst_userfiles.moc"
