// The built program's command line and where it keeps its settings, plus the settings tab's save.
#include "support/mainwin.h"
#include "core/win1251.h"
#include "support/modal.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <grp.h>
#include <unistd.h>

using namespace tlvx;

namespace {

// The result of one program run. code stays -1 when the run timed out or did not end normally.
struct Run {
    int code = -1;
    QString out;
    QString err;
};

// Runs the program without a display. As root, a read-only folder means nothing: the child then
// runs as nobody, for whom 0555 is read-only indeed.
Run runProgram(const QString &program, const QStringList &args, const QString &xdgConfigHome, bool asNobody)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Without these variables the child finds no display, so only the paths that finish before
    // needing one can pass.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // The user-config fallback lands inside the temporary folder, where the tests look for it.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), xdgConfigHome);
    p.setProcessEnvironment(env);
    if (asNobody)
        p.setChildProcessModifier([] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(99);
        });
    p.start(program, args);
    Run r;
    // After 30 seconds the child is killed and a Run with code -1 and no output is returned.
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    // A crash gives -1 instead of an exit code. Output is decoded as UTF-8 so it can be compared
    // with the Russian text.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// The last line of the trimmed output, where the help text names the settings file in use.
QString lastLine(const QString &text) { return text.trimmed().section(QLatin1Char('\n'), -1); }

} // namespace

class TestStartup : public QObject {
    Q_OBJECT

    QTemporaryDir *m_dir = nullptr;
    QString path(const QString &name) const { return m_dir->filePath(name); }

    // The program copied into a folder of its own, as an unpacked or installed program would be.
    QString installProgram(const QString &folder)
    {
        // Copies the built binary so its folder can hold an ini or be made read-only. It returns
        // an empty string if the copy fails, for example when the target already exists.
        QDir().mkpath(folder);
        const QString program = folder + QStringLiteral("/tlvxclient");
        if (!QFile::copy(QStringLiteral(TLVXCLIENT_PROGRAM), program))
            return QString();
        return program;
    }

private slots:
    void init()
    {
        m_dir = new QTemporaryDir;
        // The child may run as nobody: let it reach the folder.
        QFile::setPermissions(m_dir->path(), QFile::permissions(m_dir->path()) | QFileDevice::ReadOther |
                                                 QFileDevice::ExeOther | QFileDevice::ReadGroup | QFileDevice::ExeGroup);
        // MainSettings is global, so it is reset to a default record before each test.
        MainSettings = main_settings_rec_type{};
    }
    void cleanup()
    {
        // The app folder may have been made read-only; restoring the owner's rights lets the
        // temporary folder be removed.
        QFile::setPermissions(path(QStringLiteral("app")), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                               QFileDevice::ExeOwner);
        delete m_dir;
    }

    void versionWithoutDisplayOrDatabase()
    {
        // --version must print the name and TLVX_VERSION on stdout with nothing on stderr, and -v
        // must print the same.
        const Run r = runProgram(QStringLiteral(TLVXCLIENT_PROGRAM), {QStringLiteral("--version")}, path("xdg"), false);
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, QStringLiteral("tlvxclient " TLVX_VERSION "\n"));
        QCOMPARE(r.err, QString());
        QCOMPARE(runProgram(QStringLiteral(TLVXCLIENT_PROGRAM), {QStringLiteral("-v")}, path("xdg"), false).out, r.out);
    }

    void helpIsRussian()
    {
        const Run r = runProgram(QStringLiteral(TLVXCLIENT_PROGRAM), {QStringLiteral("--help")}, path("xdg"), false);
        QCOMPARE(r.code, 0);
        // Only the usage line, the --config line and the fallback path are checked, not the whole
        // help text.
        QVERIFY(r.out.startsWith(QStringLiteral("Использование: tlvxclient [параметры]\n")));
        QVERIFY(r.out.contains(QStringLiteral("  -c, --config ФАЙЛ  взять настройки из этого файла\n")));
        QVERIFY(r.out.contains(QStringLiteral("$XDG_CONFIG_HOME/tlvxclient/tlvxclient.ini")));
    }

    void wrongCommandLine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expected");
        QTest::newRow("unknown option") << QStringList{"--bogus"} << "Неизвестный параметр: --bogus. Справка: tlvxclient --help\n";
        QTest::newRow("config without a file") << QStringList{"--config"}
                                               << "После --config укажите файл настроек. Справка: tlvxclient --help\n";
        QTest::newRow("stray argument") << QStringList{"x.ini"} << "Лишний аргумент: x.ini. Справка: tlvxclient --help\n";
        // A Qt option and its value are skipped, so an unknown option after them is still
        // reported.
        QTest::newRow("after a Qt option") << QStringList{"-style", "fusion", "--bogus"}
                                           << "Неизвестный параметр: --bogus. Справка: tlvxclient --help\n";
    }
    void wrongCommandLine()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, expected);
        // Without a display: the line is checked before the platform plugin would abort.
        const Run r = runProgram(QStringLiteral(TLVXCLIENT_PROGRAM), args, path("xdg"), false);
        // A wrong command line exits with code 2, writes one line to stderr that points to --help,
        // and writes nothing to stdout.
        QCOMPARE(r.code, 2);
        QCOMPARE(r.err, expected);
        QCOMPARE(r.out, QString());
    }

    // Qt's own options are not the program's errors.
    void qtOptionsPassOver()
    {
        const Run r = runProgram(QStringLiteral(TLVXCLIENT_PROGRAM),
                                 {QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("--version")},
                                 path("xdg"), false);
        // --version still succeeds after Qt's -platform option and its value.
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, QStringLiteral("tlvxclient " TLVX_VERSION "\n"));
    }

    // The settings-location rule on real folders, as the program itself reports it.
    void settingsFileInUse_data()
    {
        QTest::addColumn<bool>("iniBeside");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("expected"); // relative to the temporary folder
        QTest::newRow("ini beside the binary in a read-only folder") << true << true << "" << "app/tlvxclient.ini";
        QTest::newRow("writable folder without ini") << false << false << "" << "app/tlvxclient.ini";
        QTest::newRow("read-only folder without ini") << false << true << "" << "xdg/tlvxclient/tlvxclient.ini";
        QTest::newRow("--config") << true << true << "profiles/second.ini" << "profiles/second.ini";
    }
    void settingsFileInUse()
    {
        QFETCH(bool, iniBeside);
        QFETCH(bool, readOnly);
        QFETCH(QString, config);
        QFETCH(QString, expected);
        // Each row installs a fresh copy, optionally puts an empty ini beside it, and optionally
        // removes write permission from the folder.
        const QString program = installProgram(path(QStringLiteral("app")));
        QVERIFY(!program.isEmpty());
        if (iniBeside) {
            QFile ini(path(QStringLiteral("app/tlvxclient.ini")));
            QVERIFY(ini.open(QIODevice::WriteOnly));
        }
        if (readOnly)
            QVERIFY(QFile::setPermissions(path(QStringLiteral("app")), QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                                                           QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                                                           QFileDevice::ReadOther | QFileDevice::ExeOther));
        QStringList args{QStringLiteral("--help")};
        if (!config.isEmpty())
            args << QStringLiteral("--config") << path(config);
        // Only root needs to run the child as another user, because root would ignore the missing
        // write bit.
        const Run r = runProgram(program, args, path(QStringLiteral("xdg")), readOnly && ::geteuid() == 0);
        QCOMPARE(r.code, 0);
        // The expected path is rebuilt from the temporary folder, so the comparison covers the
        // whole absolute path.
        QCOMPARE(lastLine(r.out), QStringLiteral("Сейчас используется: ") + path(expected));
    }

    // The settings tab names the file, and a value that would corrupt it is refused with nothing written.
    void settingsTabRefusesLineBreakInPassword()
    {
        const QString file = path(QStringLiteral("tlvxclient.ini"));
        const QByteArray before = toWin1251(QStringLiteral("[DataSource]\r\nDBFBusername=u\r\nDBFBpwd=old\r\n"));
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(before);
        }
        // The window gets the temporary folder with a trailing slash and picks the ini already
        // written there.
        MainWindow w(m_dir->path() + QLatin1Char('/'));
        w.setQuietStart(true);
        QCOMPARE(w.settingsFile(), file);
        w.FormCreate();
        w.PCMain->setCurrentWidget(w.TSsetDB);
        w.TSsetDBShow();
        QCOMPARE(w.LblSettingsFile->text(), QStringLiteral("Файл настроек: ") + file);

        w.MainSetDBFBpwd->setText(QStringLiteral("p1\r\n[Evil]\r\nDBFBrole=TLVXADMIN"));
        w.MainSetDBFBusername->setText(QStringLiteral("new"));
        QString shown;
        // The text of the next message box is collected into shown, so the save runs without
        // anyone answering it.
        testenv::answerNextMessageBox(&shown);
        w.BtnSaveSetClick();
        QCOMPARE(shown, QStringLiteral("Поле «Пароль» содержит перевод строки. В файле настроек значение должно "
                                       "занимать одну строку: уберите перевод строки. Настройки не сохранены."));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
        // Jobs keep using the settings as last saved.
        QCOMPARE(MainSettings.DBFBpwd, QStringLiteral("old"));
        QCOMPARE(MainSettings.DBFBusername, QStringLiteral("u"));

        // --config: another file, the tab says so, and a save goes there.
        const QString other = path(QStringLiteral("profiles/second.ini"));
        // The profiles folder does not exist yet, so this save must create it. Showing the tab
        // again refreshes the label to the new file.
        w.setSettingsFile(other);
        w.TSsetDBShow();
        QCOMPARE(w.LblSettingsFile->text(), QStringLiteral("Файл настроек: ") + other);
        w.MainSetDBFBpwd->setText(QStringLiteral("secret"));
        w.BtnSaveSetClick();
        main_settings_rec_type back;
        ReadSettingsFileAt(other, m_dir->path() + QLatin1Char('/'), back, SettingsKindClient);
        QCOMPARE(back.DBFBpwd, QStringLiteral("secret"));
        // A successful save updates MainSettings as well as the file.
        QCOMPARE(MainSettings.DBFBpwd, QStringLiteral("secret"));
    }
};

// QTEST_MAIN creates a full application object, which MainWindow needs.
QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
