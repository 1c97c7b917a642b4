/*
 * Unit tests for the settings file and the database-connection helpers. They cover reading and
 * writing the settings file in Windows-1251 or UTF-8, choosing where that file lives, refusing
 * values that cannot fit on one line or in Windows-1251, and the checks ConnectDatabase makes
 * before it opens anything. Each test slot gets a fresh temporary folder from init, and the
 * folder, writeFile and readFile helpers all work on the file named SettingsFileName inside it.
 * Each data-driven test pairs a _data method that adds rows with a slot that takes them via
 * QFETCH. Write tests usually read the file back with ReadSettingsFile to confirm the round trip.
 */
#include "core/connection.h"
#include "core/settings.h"
#include "core/win1251.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace tlvx;

class TestSettings : public QObject {
    Q_OBJECT

    QTemporaryDir *m_dir = nullptr;
    // Path of the temporary folder with a trailing slash, the form the settings functions take as
    // their folder argument; m_dir must already have been created by init.
    QString folder() const { return m_dir->path() + QLatin1Char('/'); }
    // Replaces the settings file with raw bytes, so a test controls the encoding and line endings
    // exactly. QVERIFY in a void helper returns only from the helper, so a failed open does not
    // stop the calling test.
    void writeFile(const QByteArray &bytes)
    {
        QFile f(folder() + QLatin1String(SettingsFileName));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Returns the raw bytes, or an empty array when the file cannot be opened, so tests can
    // compare before and after byte for byte.
    QByteArray readFile() const
    {
        QFile f(folder() + QLatin1String(SettingsFileName));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    // QtTest calls init before and cleanup after every test function, so each test starts with an
    // empty folder, and deleting the QTemporaryDir removes it with its contents.
    void init() { m_dir = new QTemporaryDir; }
    void cleanup() { delete m_dir; }

    // With no settings file, reading still succeeds, fills in the defaults and does not create the
    // file. The default database file is the folder plus smserv.fdb, as in the no word row of
    // derivedPath.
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

        // The defaults set a database file but no user name, so the user-name check is the first
        // to fail. The old error text is replaced, and opened stays false because no connection
        // attempt was made.
        DbConnection conn;
        QString error = QStringLiteral("old text");
        bool opened = false;
        QVERIFY(!ConnectDatabase(conn, s, error, opened));
        QCOMPARE(error, QStringLiteral("Не указано имя пользователя БД!"));
        QCOMPARE(opened, false);
    }

    // DerivedDatabasePath replaces each occurrence of the word in the folder, ignoring case, with
    // db and then appends smserv.fdb. For example, /tlvxclient/x/tlvxclient/ becomes
    // /db/x/db/smserv.fdb.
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

    // Only the value 1, after blanks and tabs around it are trimmed, turns DBFBlocal on; 01, 2,
    // yes and an empty value all read as false.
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
        // The file has CRLF endings and a [DataSource] section. The result of ReadSettingsFile is
        // ignored here, and only the flag is checked.
        writeFile("[DataSource]\r\nDBFBlocal=" + value + "\r\n");
        main_settings_rec_type s;
        ReadSettingsFile(folder(), QLatin1String(SettingsFileName), s, SettingsKindClient);
        QCOMPARE(s.DBFBlocal, expected);
    }

    // Section names and keys match regardless of case, values are trimmed on both sides, and
    // Windows-1251 bytes decode to Cyrillic.
    void readsWindows1251AnyCaseAndTrims()
    {
        writeFile(toWin1251(QStringLiteral("[datasource]\r\ndbfbUSERNAME =  Иванов  \r\nDBFBFILE=  /srv/db/SMS.FDB \r\n"
                                           "DBFBrole=TLVXADMIN\r\n[OTHER]\r\ndefsetdeliveryreport= 1\r\n")));
        main_settings_rec_type s;
        // Logfile is preset so the test can see whether reading the client kind touches it.
        s.Logfile = QStringLiteral("kept");
        ReadSettingsFile(folder(), QLatin1String(SettingsFileName), s, SettingsKindClient);
        QCOMPARE(s.DBFBusername, QStringLiteral("Иванов"));
        QCOMPARE(s.DBFBfile, QStringLiteral("/srv/db/SMS.FDB"));
        QCOMPARE(s.DBFBrole, QStringLiteral("TLVXADMIN"));
        // DefSetDeliveryReport is read from [OTHER], while DefSetDeliveryReportUse stays false
        // because the file has no such key.
        QCOMPARE(s.DefSetDeliveryReport, true);
        QCOMPARE(s.DefSetDeliveryReportUse, false);
        QCOMPARE(s.Logfile, QStringLiteral("kept")); // kind 2 leaves the server's fields alone
    }

    // Saving the client fields rewrites only those keys. Other sections and the server's keys
    // stay, an existing key keeps its spelling and is not repeated, and the file becomes readable
    // only by its owner.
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
        // No bare LF is allowed: the count of LF must equal the count of CRLF pairs.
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

        // Group and other must not be able to read the file, since it holds the database password.
        const auto perms = QFile::permissions(folder() + QLatin1String(SettingsFileName));
        QVERIFY(perms & QFileDevice::ReadOwner);
        QVERIFY(!(perms & (QFileDevice::ReadGroup | QFileDevice::ReadOther)));

        // Reading into a fresh record shows that each written field survives the round trip,
        // including the Cyrillic user name and password.
        main_settings_rec_type back;
        ReadSettingsFile(folder(), QLatin1String(SettingsFileName), back, SettingsKindClient);
        QCOMPARE(back.DBFBlocal, true);
        QCOMPARE(back.DBFBfile, s.DBFBfile);
        QCOMPARE(back.DBFBserver, s.DBFBserver);
        QCOMPARE(back.DBFBusername, s.DBFBusername);
        QCOMPARE(back.DBFBpwd, s.DBFBpwd);
        QCOMPARE(back.DBFBrole, s.DBFBrole);
    }

    // The one rule that picks the settings file.
    void settingsLocationRule_data()
    {
        // ChooseSettingsFile gets the facts as arguments, so every branch runs without touching
        // the disk. An explicit --config path wins, then an ini beside the binary, then a writable
        // program folder; only a read-only folder without an ini falls back to the user config
        // folder.
        QTest::addColumn<QString>("config");
        QTest::addColumn<bool>("besideExists");
        QTest::addColumn<bool>("folderWritable");
        QTest::addColumn<QString>("expected");
        const QString beside = QStringLiteral("/opt/sms/tlvxclient.ini");
        const QString user = QStringLiteral("/home/u/.config/tlvxclient/tlvxclient.ini");
        QTest::newRow("ini beside the binary, read-only folder") << "" << true << false << beside;
        QTest::newRow("ini beside the binary, writable folder") << "" << true << true << beside;
        QTest::newRow("writable folder without ini") << "" << false << true << beside;
        QTest::newRow("read-only folder without ini") << "" << false << false << user;
        QTest::newRow("--config wins over an ini beside") << "/srv/profiles/b.ini" << true << true << "/srv/profiles/b.ini";
        // A relative --config path is resolved against the current working folder, not the program
        // folder.
        QTest::newRow("--config relative to the working folder")
            << "b.ini" << false << false << QDir::current().absoluteFilePath(QStringLiteral("b.ini"));
    }
    void settingsLocationRule()
    {
        QFETCH(QString, config);
        QFETCH(bool, besideExists);
        QFETCH(bool, folderWritable);
        QFETCH(QString, expected);
        // The program folder /opt/sms/ and the config home /home/u/.config are fixed, so the
        // expected paths are literal; the fallback appends tlvxclient/tlvxclient.ini to the config
        // home.
        QCOMPARE(ChooseSettingsFile(config, QStringLiteral("/opt/sms/"), besideExists, folderWritable,
                                    QStringLiteral("/home/u/.config")),
                 expected);
    }

    // The same rule on real folders; the read-only case needs a non-root user (tst_startup runs the
    // program as one).
    void settingsLocationOnDisk()
    {
        // UserConfigFolder follows XDG_CONFIG_HOME, so pointing it into the temporary folder keeps
        // the fallback path there. The variable is unset at the end so later tests see the usual
        // environment.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder() + QStringLiteral("xdg")));
        QCOMPARE(UserConfigFolder(), folder() + QStringLiteral("xdg"));
        // The temporary folder is writable, so the file beside it is chosen even before it exists,
        // and writing the file does not change the choice.
        QCOMPARE(ClientSettingsFile(QString(), folder()), folder() + QLatin1String(SettingsFileName));
        writeFile("[DataSource]\r\n");
        QCOMPARE(ClientSettingsFile(QString(), folder()), folder() + QLatin1String(SettingsFileName));
        QCOMPARE(ClientSettingsFile(folder() + QStringLiteral("other.ini"), folder()), folder() + QStringLiteral("other.ini"));
        // Root may write into /usr/bin, yet a file there would belong to no package.
        QVERIFY(!IsOwnProgramFolder(QStringLiteral("/usr/bin/")));
        // /usr/bin/ does not count as the program's own folder, so the path under the XDG folder
        // is chosen even for a user who could write there.
        QCOMPARE(ClientSettingsFile(QString(), QStringLiteral("/usr/bin/")),
                 folder() + QStringLiteral("xdg/tlvxclient/tlvxclient.ini"));
        // A folder that does not exist does not count as the program's own either.
        QVERIFY(!IsOwnProgramFolder(folder() + QStringLiteral("missing/")));
        qunsetenv("XDG_CONFIG_HOME");
    }

    // The first save of an installed program makes its folder private and the file private.
    void firstSaveMakesPrivateFolderAndFile()
    {
        // Neither xdg nor xdg/tlvxclient exists yet, so WriteSettingsFileAt has to create both
        // folders.
        const QString path = folder() + QStringLiteral("xdg/tlvxclient/tlvxclient.ini");
        main_settings_rec_type s;
        s.DBFBfile = QStringLiteral("/data/smserv.fdb");
        s.DBFBusername = QStringLiteral("u");
        s.DBFBpwd = QStringLiteral("p");
        QString error;
        QVERIFY2(WriteSettingsFileAt(path, s, SettingsKindClient, &error), qPrintable(error));
        // mask covers all nine permission bits. The checks therefore demand exactly read, write
        // and execute for the owner on each created folder, and exactly read and write for the
        // owner on the file, with nothing for group or other.
        const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
        const auto mask = owner | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                          QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        for (const QString &dir : {folder() + QStringLiteral("xdg"), folder() + QStringLiteral("xdg/tlvxclient")})
            QCOMPARE(QFile::permissions(dir) & mask, owner);
        QCOMPARE(QFile::permissions(path) & mask, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        main_settings_rec_type back;
        // The file written at the fallback location reads back through ReadSettingsFileAt, which
        // takes the full file path plus a folder.
        ReadSettingsFileAt(path, folder(), back, SettingsKindClient);
        QCOMPARE(back.DBFBfile, s.DBFBfile);
        QCOMPARE(back.DBFBpwd, s.DBFBpwd);
    }

    // A value that would break the file or lose letters is refused, and the file stays as it was.
    void corruptingValuesRefused_data()
    {
        // Each row names the field to spoil, the bad value and the exact message. Line breaks are
        // reported as such, and a character outside Windows-1251 is quoted in the message, except
        // in the password.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("CR LF in the password")
            << "pwd" << "p1\r\n[Evil]\r\nDBFBrole=TLVXADMIN"
            << "Поле «Пароль» содержит перевод строки. В файле настроек значение должно занимать одну строку: "
               "уберите перевод строки. Настройки не сохранены.";
        QTest::newRow("LF in the server") << "server" << "host\nDBFBlocal=1"
                                          << "Поле «IP-адрес сервера» содержит перевод строки. В файле настроек значение "
                                             "должно занимать одну строку: уберите перевод строки. Настройки не сохранены.";
        // A lone CR counts as a line break, just as LF and CRLF do.
        QTest::newRow("lone CR in the user") << "user" << "a\rb"
                                             << "Поле «Имя пользователя» содержит перевод строки. В файле настроек значение "
                                                "должно занимать одну строку: уберите перевод строки. Настройки не сохранены.";
        QTest::newRow("Chinese in the file path")
            << "file" << "/data/日本.fdb"
            << "Поле «Файл БД»: Символ «日» нельзя сохранить в кодировке Windows-1251. Замените или удалите его. "
               "Настройки не сохранены.";
        // The emoji appears whole in the message even though it takes two UTF-16 units.
        QTest::newRow("emoji in the user") << "user" << "Иван😀"
                                           << "Поле «Имя пользователя»: Символ «😀» нельзя сохранить в кодировке "
                                              "Windows-1251. Замените или удалите его. Настройки не сохранены.";
        // The password message names no character, so nothing of the secret is shown.
        QTest::newRow("password characters stay hidden")
            << "pwd" << "pé€ñ✓" << "Поле «Пароль» содержит символ, которого нет в кодировке Windows-1251. Настройки не сохранены.";
    }
    void corruptingValuesRefused()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QString, expected);
        // A known file is written first, so the test can show that a refused save leaves it
        // unchanged byte for byte.
        const QByteArray before = toWin1251(QStringLiteral("[DataSource]\r\nDBFBpwd=old\r\nDBFBrole=TLVXUSER\r\n"));
        writeFile(before);
        main_settings_rec_type s;
        s.DBFBfile = QStringLiteral("/data/smserv.fdb");
        s.DBFBserver = QStringLiteral("localhost");
        s.DBFBusername = QStringLiteral("u");
        s.DBFBpwd = QStringLiteral("p");
        s.DBFBrole = QStringLiteral("TLVXUSER");
        (field == "pwd" ? s.DBFBpwd : field == "server" ? s.DBFBserver : field == "user" ? s.DBFBusername : s.DBFBfile) = value;
        // CheckSettingsValues on its own and the refused WriteSettingsFile, through its error
        // pointer, give the same text.
        QCOMPARE(CheckSettingsValues(s, SettingsKindClient), expected);
        QString error;
        QVERIFY(!WriteSettingsFile(folder(), QLatin1String(SettingsFileName), s, SettingsKindClient, &error));
        QCOMPARE(error, expected);
        QCOMPARE(readFile(), before);
    }

    // What a Linux text editor saves: UTF-8, with or without a byte-order mark. Read right, written
    // back in Windows-1251 with the other keys converted too.
    void utf8FileReadAndWrittenBackAsWindows1251_data()
    {
        // The byte-order mark is optional, and both rows must decode the same way.
        QTest::addColumn<QByteArray>("prefix");
        QTest::newRow("with byte-order mark") << QByteArray("\xEF\xBB\xBF");
        QTest::newRow("without byte-order mark") << QByteArray();
    }
    void utf8FileReadAndWrittenBackAsWindows1251()
    {
        QFETCH(QByteArray, prefix);
        // Everything here is UTF-8, including the comment line and the [Custom] section the client
        // does not own.
        writeFile(prefix + QStringLiteral("; настройки клиента\r\n[DataSource]\r\nDBFBusername=Иванов\r\n"
                                          "DBFBfile=/данные/smserv.fdb\r\nDBFBpwd=пароль№1\r\n[Custom]\r\nKey=Значение\r\n")
                               .toUtf8());
        main_settings_rec_type s;
        ReadSettingsFile(folder(), QLatin1String(SettingsFileName), s, SettingsKindClient);
        QCOMPARE(s.DBFBusername, QStringLiteral("Иванов"));
        QCOMPARE(s.DBFBfile, QStringLiteral("/данные/smserv.fdb"));
        QCOMPARE(s.DBFBpwd, QStringLiteral("пароль№1"));

        // A Cyrillic server name is set, so the written file holds a new key as well as the ones
        // that were read.
        s.DBFBserver = QStringLiteral("сервер");
        QVERIFY(WriteSettingsFile(folder(), QLatin1String(SettingsFileName), s, SettingsKindClient));
        const QByteArray bytes = readFile();
        // The rewrite drops the byte-order mark and stores every line in Windows-1251 with CRLF,
        // including the comment and the [Custom] key.
        QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));
        const QString text = fromWin1251(bytes);
        QVERIFY(text.startsWith(QStringLiteral("; настройки клиента\r\n")));
        QVERIFY(text.contains(QStringLiteral("Key=Значение\r\n")));
        QVERIFY(text.contains(QStringLiteral("DBFBserver=сервер\r\n")));
        QVERIFY(text.contains(QStringLiteral("DBFBusername=Иванов\r\n")));

        main_settings_rec_type back;
        ReadSettingsFile(folder(), QLatin1String(SettingsFileName), back, SettingsKindClient);
        QCOMPARE(back.DBFBusername, QStringLiteral("Иванов"));
        QCOMPARE(back.DBFBserver, QStringLiteral("сервер"));
    }

    // A UTF-8 file holding what Windows-1251 cannot: readable, and saved only once nothing of that
    // kind is left, since converting it would change another program's text.
    void utf8FileBeyondWindows1251()
    {
        // Here the only character outside Windows-1251 is in the password. Replacing that value
        // leaves none, so the save goes through.
        writeFile(QStringLiteral("[DataSource]\r\nDBFBusername=Иван\r\nDBFBpwd=стар😀\r\n").toUtf8());
        main_settings_rec_type s;
        ReadSettingsFile(folder(), QLatin1String(SettingsFileName), s, SettingsKindClient);
        QCOMPARE(s.DBFBusername, QStringLiteral("Иван"));
        QCOMPARE(s.DBFBpwd, QStringLiteral("стар😀"));
        s.DBFBpwd = QStringLiteral("новый");
        QVERIFY(WriteSettingsFile(folder(), QLatin1String(SettingsFileName), s, SettingsKindClient));
        QVERIFY(fromWin1251(readFile()).contains(QStringLiteral("DBFBpwd=новый\r\n")));

        // Now the character outside Windows-1251 is in a comment the program does not own, so the
        // save is refused with a message that mentions UTF-8, and the file is left as it was.
        const QByteArray foreign = QStringLiteral("; 日本\r\n[DataSource]\r\nDBFBusername=Иван\r\n").toUtf8();
        writeFile(foreign);
        QString error;
        QVERIFY(!WriteSettingsFile(folder(), QLatin1String(SettingsFileName), s, SettingsKindClient, &error));
        QVERIFY2(error.contains(QStringLiteral("UTF-8")) && error.contains(QStringLiteral("Настройки не сохранены")),
                 qPrintable(error));
        QCOMPARE(readFile(), foreign);
    }

    // Windows-1251 Russian text is never taken for UTF-8.
    void windows1251NotTakenForUtf8()
    {
        // The reader must not mistake these Windows-1251 bytes for UTF-8; each letter, ё and Ё
        // included, must come back unchanged.
        writeFile(toWin1251(QStringLiteral("[DataSource]\r\nDBFBusername=Рѕ Пётр Ёлкин\r\nDBFBpwd=ёжик\r\n")));
        main_settings_rec_type s;
        ReadSettingsFile(folder(), QLatin1String(SettingsFileName), s, SettingsKindClient);
        QCOMPARE(s.DBFBusername, QStringLiteral("Рѕ Пётр Ёлкин"));
        QCOMPARE(s.DBFBpwd, QStringLiteral("ёжик"));
    }

    // With no file present, the writer emits only [DataSource] with the client keys in a fixed
    // order and CRLF endings, and DBFBlocal false is written as 0.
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

    // The server kind reads numbers and paths from [Other], [Stat] and [DataSource]. Values are
    // trimmed before they are parsed as numbers, an empty FileStoreDirectory and a missing
    // TempDirectory default to auto/ and tmp/ under the folder, and Logfile gets its default name.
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

        // A value that is not a number makes the whole read return false.
        writeFile("[Other]\r\nmyGMT=abc\r\n");
        QVERIFY(!ReadSettingsFile(folder(), QLatin1String(SettingsFileName), s, SettingsKindServer));
    }

    // The checks come in a fixed order and the first missing value is the one reported.
    void connectChecksInOrder_data()
    {
        // The checks run on file, user, password, then server. For example, file f with no user
        // reports the missing user, not the missing password or server.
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
        // A local database skips the server check, so it goes on to the attempt and fails with the
        // general connection message.
        QTest::newRow("local needs no server") << "/nonexistent/x.fdb" << "u" << "p" << true << ""
                                               << "Соединение с БД не было установлено!";
        // With every value present, only the attempt itself can fail, which gives the same general
        // message.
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
        // A failed connect leaves the connection closed.
        QVERIFY(!conn.isOpen());
    }

    void connectParameterLines_data()
    {
        // The role adds an sql_role_name line only when it is not blank; a role of only spaces
        // counts as blank.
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
        // The attempt fails, yet opened is true, so the test can inspect what was prepared.
        QVERIFY(!ConnectDatabase(conn, s, error, opened));
        // The parameters were set before the attempt failed.
        QCOMPARE(opened, true);
        QCOMPARE(conn.databaseName, QStringLiteral("127.0.0.1/1:/x.fdb"));
        // The parameters start with the WIN1251 character set, then the user and the password, in
        // that order, with the role line last when there is one.
        QCOMPARE(conn.params, expected);
    }
};

// QTEST_GUILESS_MAIN creates only a core application object, which is all these tests need.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
