#include "app/mainwindow.h"
#include "core/applog.h"
#include "core/keyboard.h"
#include "core/settings.h"
#include "core/stopsignals.h"
#include "core/userfiles.h"
#include "core/windowfit.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QTranslator>
#include <cstdio>
#include <unistd.h>

namespace {

void print(std::FILE *to, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
}

} // namespace

int main(int argc, char *argv[])
{
    // --help, --version and a wrong command line answer before any window exists: they need no
    // display and no database.
    QStringList rawArguments;
    for (int i = 0; i < argc; ++i)
        rawArguments << QString::fromLocal8Bit(argv[i]);
    const tlvx::StartOptions options = tlvx::ParseStartOptions(rawArguments);
    if (!options.error.isEmpty()) {
        print(stderr, options.error + QLatin1Char('\n'));
        return 2;
    }
    if (options.help || options.version) {
        print(stdout, options.help ? tlvx::StartHelpText(options) : QStringLiteral("tlvxclient " TLVX_VERSION "\n"));
        return 0;
    }
    tlvx::StartLog(QString(), tlvx::VerboseOption(rawArguments));
    // Before any thread exists and before the embedded engine is loaded.
    const QString lockFolder = tlvx::PrepareEmbeddedLockFolder();
    // SIGTERM (logout, shutdown) and SIGINT end the window as "Выход" would; before any thread.
    tlvx::StartStopSignals(tlvx::WindowStopSignal);

    int code = 0;
    QApplication app(argc, argv);
    {
        tlvx::InstallWindowFit(&app);
        tlvx::InstallDialogKeys(&app);
        // Qt's own buttons and menus ("Да"/"Нет", the edit fields' menu) in Russian.
        QTranslator qtRussian;
        if (qtRussian.load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            app.installTranslator(&qtRussian);
        // The window class (WM_CLASS) and the desktop entry's StartupWMClass: the same on every
        // version, so window rules and task bar grouping survive an upgrade. The caption with the
        // version is the main window's title only.
        QCoreApplication::setApplicationName(QStringLiteral("tlvxclient"));
        QGuiApplication::setDesktopFileName(QStringLiteral("ru.talvex.tlvxclient"));
        QApplication::setWindowIcon(QIcon(QStringLiteral(":/tlvxclient.png")));
        tlvx::MainWindow w;
        w.setSettingsFile(tlvx::ClientSettingsFile(options.configFile));
        tlvx::LogLine(QStringLiteral("запуск tlvxclient " TLVX_VERSION ", файл настроек %1").arg(w.settingsFile()));
        if (const QString defaults = tlvx::SystemSettingsFile(); !defaults.isEmpty())
            tlvx::LogLine(QStringLiteral("общие настройки: %1").arg(defaults));
        if (!lockFolder.isEmpty())
            tlvx::LogLine(QStringLiteral("папка блокировок встроенного Firebird: %1").arg(lockFolder));
        w.FormCreate();
        // A signal during the start: the window is not shown at all.
        if (!tlvx::StopSignalReceived()) {
            w.show();
            tlvx::LogLine(QStringLiteral("главное окно показано"));
            code = app.exec();
        }
        // The window (and its connection) goes before the library is shut down.
    }
    code = tlvx::ExitCodeAfterSignal(code);
    tlvx::LogLine(QStringLiteral("tlvxclient завершен, код %1").arg(code));
    if (!tlvx::FinishDatabaseUse()) {
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(code);
    }
    return code;
}
