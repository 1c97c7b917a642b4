#include "app/mainwindow.h"
#include "core/settings.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QTranslator>
#include <cstdio>

namespace {

void print(std::FILE *to, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
}

} // namespace

int main(int argc, char *argv[])
{
    // --help and --version answer before any window exists: they need no display and no database.
    QStringList rawArguments;
    for (int i = 0; i < argc; ++i)
        rawArguments << QString::fromLocal8Bit(argv[i]);
    if (const tlvx::StartOptions early = tlvx::ParseStartOptions(rawArguments); early.help || early.version) {
        print(stdout, early.help ? tlvx::StartHelpText(early) : QStringLiteral("tlvxclient " TLVX_VERSION "\n"));
        return 0;
    }

    QApplication app(argc, argv);
    // Qt's own buttons and menus ("Да"/"Нет", the edit fields' menu) in Russian.
    QTranslator qtRussian;
    if (qtRussian.load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(&qtRussian);
    QCoreApplication::setApplicationName(QStringLiteral("Client Talvex"));
    QGuiApplication::setDesktopFileName(QStringLiteral("ru.talvex.tlvxclient"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/tlvxclient.png")));
    const tlvx::StartOptions options = tlvx::ParseStartOptions(QCoreApplication::arguments());
    if (!options.error.isEmpty()) {
        print(stderr, options.error + QLatin1Char('\n'));
        return 2;
    }
    tlvx::MainWindow w;
    w.setSettingsFile(tlvx::ClientSettingsFile(options.configFile));
    w.FormCreate();
    w.show();
    return app.exec();
}
