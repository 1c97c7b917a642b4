// tlvxctl: the client's work from a shell, for scripts, cron and other systems.
#include "core/connection.h"
#include "core/userfiles.h"
#include "tlvxctl/ctl.h"

#include <QCoreApplication>

using namespace tlvx::ctl;

namespace {

QString generalHelp()
{
    QString text = QStringLiteral(
        "Использование: tlvxctl [--config файл] КОМАНДА [параметры]\n"
        "       tlvxctl КОМАНДА --help\n"
        "\n"
        "Работа клиента Talvex из командной строки: те же правила и тексты, что на экране,\n"
        "каждая команда на своем соединении с БД.\n"
        "\nКоманды:\n");
    int width = 0;
    for (const Command &c : Commands())
        width = std::max(width, int(c.name.size()));
    for (const Command &c : Commands())
        text += QStringLiteral("  %1  %2\n").arg(c.name.leftJustified(width), c.summary);
    text += QStringLiteral(
        "\nПараметры:\n"
        "  --config <файл>  файл настроек (иначе tlvxclient.ini, выбранный как в клиенте)\n"
        "  -h, --help       эта справка\n"
        "  -v, --version    версия программы\n"
        "\nПароль берется из файла настроек или из переменной окружения TLVX_PASSWORD.\n"
        "\nКоды завершения: 0 выполнено, 1 отказ по входным данным (причина в stderr),\n"
        "2 ошибка БД или соединения, 3 ошибка в командной строке.\n");
    return text;
}

int run(const QStringList &arguments)
{
    // The program's own options stand before the command; everything after it is the command's.
    QString config;
    int i = 1;
    for (; i < arguments.size(); ++i) {
        const QString a = arguments.at(i);
        if (a == QLatin1String("-h") || a == QLatin1String("--help")) {
            printOut(generalHelp());
            return ExitDone;
        }
        if (a == QLatin1String("-v") || a == QLatin1String("--version")) {
            printOut(QStringLiteral("tlvxctl " TLVX_VERSION));
            return ExitDone;
        }
        if (a == QLatin1String("--config") || a == QLatin1String("-config")) {
            if (i + 1 >= arguments.size())
                usageError(QStringLiteral("После --config нужно имя файла настроек."));
            config = arguments.at(++i);
            continue;
        }
        if (a.startsWith(QLatin1String("--config="))) {
            config = a.mid(9);
            continue;
        }
        if (a.startsWith(QLatin1Char('-')))
            usageError(QStringLiteral("Неизвестный параметр: %1\nСправка: tlvxctl --help").arg(a));
        break;
    }
    if (i >= arguments.size())
        usageError(QStringLiteral("Не задана команда.\n\n") + generalHelp());
    const QStringList args = arguments.mid(i);
    // --config after the command is taken too.
    for (int k = 1; k < args.size(); ++k) {
        if (args.at(k) == QLatin1String("--config") && k + 1 < args.size())
            config = args.at(k + 1);
        else if (args.at(k).startsWith(QLatin1String("--config=")))
            config = args.at(k).mid(9);
        else if (args.at(k) == QLatin1String("--"))
            break;
    }
    for (const Command &c : Commands()) {
        if (c.name == args.first()) {
            Context ctx(config);
            return c.run(ctx, args);
        }
    }
    usageError(QStringLiteral("Неизвестная команда: %1\nСправка: tlvxctl --help").arg(args.first()));
}

} // namespace

int main(int argc, char *argv[])
{
    // A local database file for an ordinary user, as in the window: before the engine loads.
    tlvx::PrepareEmbeddedLockFolder();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tlvxctl"));
    try {
        return run(QCoreApplication::arguments());
    } catch (const Stop &stop) {
        if (!stop.message.isEmpty())
            (stop.code == ExitDone ? printOut : printErr)(stop.message);
        return stop.code;
    } catch (const std::exception &e) {
        // What an operation did not turn into its own text: the database's.
        printErr(QStringLiteral("Ошибка БД: ") + tlvx::FailureText(e));
        return ExitDatabase;
    }
}
