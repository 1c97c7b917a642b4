#include "core/connection.h"
#include "core/settings.h"
#include "core/win1251.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace tlvx;

class TestSettings : public QObject {
    Q_OBJECT

    QTemporaryDir *m_dir = nullptr;
    QString folder() const { return m_dir->path() + QLatin1Char('/'); }
    void writeFile(const QByteArray &bytes)
    {
        QFile f(folder() + QLatin1String(SettingsFileName));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray readFile() const
    {
        QFile f(folder() + QLatin1String(SettingsFileName));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    void init() { m_dir = new QTemporaryDir; }
    void cleanup() { delete m_dir; }

    void missingFileGivesDefaults()
    {
        main_settings_rec_type s;
        QVERIFY(ReadSettingsFile(folder(), QLatin1String(SettingsFileName), s, SettingsKindClient));
        QCOMPARE(s.DBFBlocal, false);
        QCOMPARE(s.DBFBserver, QStringLiteral("localhost"));
        QCOMPARE(s.DBFBrole, QStringLiteral("TLVXUSER"));
        QCOMPARE(s.DBFBusername, QString());
        QCOMPARE(s.DBFBpwd, QString());
        QCOMPARE(s.DBFBfile, folder() + QStringLiteral("smserv.fdb"));
        QVERIFY(!QFile::exists(folder() + QLatin1String(SettingsFileName)));

        DbConnection conn;
        QString error = QStringLiteral("old text");
        bool opened = false;
        QVERIFY(!ConnectDatabase(conn, s, error, opened));
        QCOMPARE(error, QStringLiteral("Не указано имя пользователя БД!"));
        QCOMPARE(opened, false);
    }

    void derivedPath_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("expected");
        QTest::newRow("word replaced") << "/d/sms/tlvxclient/" << "/d/sms/db/smserv.fdb";
        QTest::newRow("case ignored") << "/d/sms/TlvxClient/" << "/d/sms/db/smserv.fdb";
        QTest::newRow("every occurrence") << "/tlvxclient/x/tlvxclient/" << "/db/x/db/smserv.fdb";
        QTest::newRow("no word") << "/opt/app/" << "/opt/app/smserv.fdb";
    }
    void derivedPath()
    {
        QFETCH(QString, folder);
        QFETCH(QString, expected);
        QCOMPARE(DerivedDatabasePath(folder, QStringLiteral("tlvxclient")), expected);
    }

    void localFlag_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("expected");
        QTest::newRow("1") << QByteArray("1") << true;
        QTest::newRow("blanks around") << QByteArray("  1 \t") << true;
        QTest::newRow("yes") << QByteArray("yes") << false;
        QTest::newRow("2") << QByteArray("2") << false;
        QTest::newRow("01") << QByteArray("01") << false;
        QTest::newRow("empty") << QByteArray("") << false;
    }
    void localFlag()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, expected);
        writeFile("[DataSource]\r\nDBFBlocal=" + value + "\r\n");
        main_settings_rec_type s;
        ReadSettingsFile(folder(), QLatin1String(SettingsFileName), s, SettingsKindClient);
        QCOMPARE(s.DBFBlocal, expected);
    }

    void readsWindows1251AnyCaseAndTrims()
    {
        writeFile(toWin1251(QStringLiteral("[datasource]\r\ndbfbUSERNAME =  Иванов  \r\nDBFBFILE=  /srv/db/SMS.FDB \r\n"
                                           "DBFBrole=TLVXADMIN\r\n[OTHER]\r\ndefsetdeliveryreport= 1\r\n")));
        main_settings_rec_type s;
        s.Logfile = QStringLiteral("kept");
        ReadSettingsFile(folder(), QLatin1String(SettingsFileName), s, SettingsKindClient);
        QCOMPARE(s.DBFBusername, QStringLiteral("Иванов"));
        QCOMPARE(s.DBFBfile, QStringLiteral("/srv/db/SMS.FDB"));
        QCOMPARE(s.DBFBrole, QStringLiteral("TLVXADMIN"));
        QCOMPARE(s.DefSetDeliveryReport, true);
        QCOMPARE(s.DefSetDeliveryReportUse, false);
        QCOMPARE(s.Logfile, QStringLiteral("kept")); // kind 2 leaves the server's fields alone
    }

    void writeKeepsOtherKeysAndProtectsPassword()
    {
        writeFile(toWin1251(QStringLiteral("; server settings\r\n[Other]\r\nLogfile=srv.log\r\nmyGMT=5\r\n"
                                           "[DataSource]\r\nFileStoreDirectory=/var/auto/\r\ndbfbserver=old\r\n"
                                           "[Custom]\r\nKey=Значение\r\n")));
        main_settings_rec_type s;
        s.DBFBlocal = true;
        s.DBFBfile = QStringLiteral("/data/smserv.fdb");
        s.DBFBserver = QStringLiteral("10.0.0.5");
        s.DBFBusername = QStringLiteral("Петров");
        s.DBFBpwd = QStringLiteral("секрет");
        s.DBFBrole = QStringLiteral("TLVXOPER");
        QVERIFY(WriteSettingsFile(folder(), QLatin1String(SettingsFileName), s, SettingsKindClient));

        const QByteArray bytes = readFile();
        QVERIFY(!bytes.contains("\n") || bytes.count("\n") == bytes.count("\r\n"));
        const QString text = fromWin1251(bytes);
        QVERIFY(text.contains(QStringLiteral("Logfile=srv.log")));
        QVERIFY(text.contains(QStringLiteral("myGMT=5")));
        QVERIFY(text.contains(QStringLiteral("FileStoreDirectory=/var/auto/")));
        QVERIFY(text.contains(QStringLiteral("Key=Значение")));
        QVERIFY(text.contains(QStringLiteral("DBFBusername=Петров")));
        // The existing key keeps its spelling and gets the new value.
        QVERIFY(text.contains(QStringLiteral("dbfbserver=10.0.0.5")));
        QCOMPARE(text.count(QStringLiteral("dbfbserver"), Qt::CaseInsensitive), 1);

        const auto perms = QFile::permissions(folder() + QLatin1String(SettingsFileName));
        QVERIFY(perms & QFileDevice::ReadOwner);
        QVERIFY(!(perms & (QFileDevice::ReadGroup | QFileDevice::ReadOther)));

        main_settings_rec_type back;
        ReadSettingsFile(folder(), QLatin1String(SettingsFileName), back, SettingsKindClient);
        QCOMPARE(back.DBFBlocal, true);
        QCOMPARE(back.DBFBfile, s.DBFBfile);
        QCOMPARE(back.DBFBserver, s.DBFBserver);
        QCOMPARE(back.DBFBusername, s.DBFBusername);
        QCOMPARE(back.DBFBpwd, s.DBFBpwd);
        QCOMPARE(back.DBFBrole, s.DBFBrole);
    }

    void writeCreatesMissingFileInKeyOrder()
    {
        main_settings_rec_type s;
        s.DBFBfile = QStringLiteral("f");
        s.DBFBserver = QStringLiteral("srv");
        s.DBFBusername = QStringLiteral("u");
        s.DBFBpwd = QStringLiteral("p");
        s.DBFBrole = QStringLiteral("TLVXUSER");
        QVERIFY(WriteSettingsFile(folder(), QLatin1String(SettingsFileName), s, SettingsKindClient));
        QCOMPARE(readFile(), QByteArray("[DataSource]\r\nDBFBlocal=0\r\nDBFBfile=f\r\nDBFBserver=srv\r\n"
                                        "DBFBusername=u\r\nDBFBpwd=p\r\nDBFBrole=TLVXUSER\r\n"));
    }

    void serverKindReadsItsOwnFields()
    {
        writeFile("[Other]\r\nmyGMT=7\r\n[Stat]\r\nStatSendSMSAll= 12 \r\n[DataSource]\r\nFileStoreDirectory=\r\n");
        main_settings_rec_type s;
        QVERIFY(ReadSettingsFile(folder(), QLatin1String(SettingsFileName), s, SettingsKindServer));
        QCOMPARE(s.myGMT, 7);
        QCOMPARE(s.StatSendSMSAll, 12);
        QCOMPARE(s.Logfile, QStringLiteral("talvexsrv.log"));
        QCOMPARE(s.FileStoreDirectory, folder() + QStringLiteral("auto/"));
        QCOMPARE(s.TempDirectory, folder() + QStringLiteral("tmp/"));

        writeFile("[Other]\r\nmyGMT=abc\r\n");
        QVERIFY(!ReadSettingsFile(folder(), QLatin1String(SettingsFileName), s, SettingsKindServer));
    }

    // The checks come in a fixed order and the first missing value is the one reported.
    void connectChecksInOrder_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("local");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("expected");
        QTest::newRow("nothing") << "" << "" << "" << false << "" << "Не указан файл БД!";
        QTest::newRow("no user") << "f" << "" << "" << false << "" << "Не указано имя пользователя БД!";
        QTest::newRow("no password") << "f" << "u" << "" << false << "" << "Не указан пароль пользователя БД!";
        QTest::newRow("no server") << "f" << "u" << "p" << false << "" << "Не указан адрес сервера БД!";
        QTest::newRow("local needs no server") << "/nonexistent/x.fdb" << "u" << "p" << true << ""
                                               << "Соединение с БД не было установлено!";
        QTest::newRow("unreachable server") << "/x.fdb" << "u" << "p" << false << "127.0.0.1/1"
                                            << "Соединение с БД не было установлено!";
    }
    void connectChecksInOrder()
    {
        QFETCH(QString, file);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, local);
        QFETCH(QString, server);
        QFETCH(QString, expected);
        main_settings_rec_type s;
        s.DBFBfile = file;
        s.DBFBusername = user;
        s.DBFBpwd = password;
        s.DBFBlocal = local;
        s.DBFBserver = server;
        DbConnection conn;
        QString error;
        bool opened = false;
        QVERIFY(!ConnectDatabase(conn, s, error, opened));
        QCOMPARE(error, expected);
        QVERIFY(!conn.isOpen());
    }

    void connectParameterLines_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QStringList>("expected");
        const QStringList base{"lc_ctype=WIN1251", "user_name=u", "password=p"};
        QTest::newRow("role") << "TLVXOPER" << (base + QStringList{"sql_role_name=TLVXOPER"});
        QTest::newRow("blank role") << "   " << base;
        QTest::newRow("empty role") << "" << base;
    }
    void connectParameterLines()
    {
        QFETCH(QString, role);
        QFETCH(QStringList, expected);
        main_settings_rec_type s;
        s.DBFBfile = QStringLiteral("/x.fdb");
        s.DBFBusername = QStringLiteral("u");
        s.DBFBpwd = QStringLiteral("p");
        s.DBFBserver = QStringLiteral("127.0.0.1/1");
        s.DBFBrole = role;
        DbConnection conn;
        QString error;
        bool opened = false;
        QVERIFY(!ConnectDatabase(conn, s, error, opened));
        // The parameters were set before the attempt failed.
        QCOMPARE(opened, true);
        QCOMPARE(conn.databaseName, QStringLiteral("127.0.0.1/1:/x.fdb"));
        QCOMPARE(conn.params, expected);
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
