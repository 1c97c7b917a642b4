// tlvxctl: the client's work from a shell, for scripts, cron and other systems.
#include "core/applog.h"
#include "core/connection.h"
#include "core/stopsignals.h"
#include "core/userfiles.h"
#include "tlvxctl/ctl.h"

#include <QCoreApplication>
#include <cstdio>
#include <unistd.h>

using namespace tlvx::ctl;
using tlvx::LogLine;
using tlvx::StopSignalReceived;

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
        "\nКоды завершения: 0 выполнено, 1 отказ по входным данным (причина в stderr, в БД ничего\n"
        "не записано), 2 ошибка БД или соединения, 3 ошибка в командной строке, 130 и 143 -\n"
        "прервано сигналом SIGINT или SIGTERM (начатая работа отменена).\n"
        "\nЖурнал: ~/.local/state/tlvxclient/tlvxctl.log.\n");
    return text;
}

// The program's own options, before the command; everything from the command on is its own.
struct ProgramLine {
    QString config;
    QStringList command;
    bool help = false;
    bool version = false;
};

ProgramLine parseProgramLine(const QStringList &arguments)
{
    ProgramLine line;
    int i = 1;
    for (; i < arguments.size(); ++i) {
        const QString a = arguments.at(i);
        if (a == QLatin1String("-h") || a == QLatin1String("--help")) {
            line.help = true;
            return line;
        }
        if (a == QLatin1String("-v") || a == QLatin1String("--version")) {
            line.version = true;
            return line;
        }
        if (a == QLatin1String("--config") || a == QLatin1String("-config")) {
            if (i + 1 >= arguments.size())
                usageError(QStringLiteral("После --config нужно имя файла настроек."));
            line.config = arguments.at(++i);
            continue;
        }
        if (a.startsWith(QLatin1String("--config="))) {
            line.config = a.mid(9);
            continue;
        }
        if (a.startsWith(QLatin1Char('-')))
            usageError(QStringLiteral("Неизвестный параметр: %1\nСправка: tlvxctl --help").arg(a));
        break;
    }
    if (i >= arguments.size())
        usageError(QStringLiteral("Не задана команда.\n\n") + generalHelp());
    line.command = arguments.mid(i);
    // --config after the command is taken too.
    const QStringList &args = line.command;
    for (int k = 1; k < args.size(); ++k) {
        if (args.at(k) == QLatin1String("--config") && k + 1 < args.size())
            line.config = args.at(k + 1);
        else if (args.at(k).startsWith(QLatin1String("--config=")))
            line.config = args.at(k).mid(9);
        else if (args.at(k) == QLatin1String("--"))
            break;
    }
    for (const Command &c : Commands())
        if (c.name == args.first())
            return line;
    usageError(QStringLiteral("Неизвестная команда: %1\nСправка: tlvxctl --help").arg(args.first()));
}

int runCommand(const ProgramLine &line)
{
    for (const Command &c : Commands()) {
        if (c.name == line.command.first()) {
            Context ctx(line.config);
            workStarted();
            return c.run(ctx, line.command);
        }
    }
    return ExitUsage;
}

// A failure of the database in words for the user; the server's own text goes to the log only.
QString databaseFailureText(const std::exception &e)
{
    LogLine(QStringLiteral("ошибка БД: %1").arg(tlvx::FailureLogText(e)));
    QString cause = tlvx::FailureCause(e);
    if (cause.isEmpty()) {
        const auto *f = dynamic_cast<const tlvx::fb::Error *>(&e);
        cause = QStringLiteral("сервер БД отказал в выполнении (код ошибки %1, подробности в журнале %2).")
                    .arg(f ? f->code() : 0)
                    .arg(tlvx::LogFile());
    }
    return QStringLiteral("Ошибка БД: ") + cause;
}

// How a command ended: its code, and what goes to standard error.
struct Ending {
    int code = ExitDone;
    QString message;
    bool toStdout = false;
};

Ending endingOf(const ProgramLine &line, bool &explainDatabase)
{
    try {
        return {runCommand(line), {}, false};
    } catch (const Stop &stop) {
        Ending end{stop.code, stop.message, stop.code == ExitDone};
        // A command that did not finish while a signal was pending was stopped by it: what it
        // had begun is rolled back (a commit's outcome, once looked up, keeps its own words).
        if (const int signal = StopSignalReceived(); signal && stop.code != ExitDone) {
            end.code = ExitSignalBase + signal;
            if (!stop.outcomeKnown)
                end.message = cancelledText(signal);
        }
        explainDatabase = end.code == ExitDatabase && !stop.outcomeKnown;
        return end;
    } catch (const std::exception &e) {
        if (const int signal = StopSignalReceived())
            return {ExitSignalBase + signal, cancelledText(signal), false};
        explainDatabase = true;
        return {ExitDatabase, databaseFailureText(e), false};
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // Help, version and a wrong command line need no folder, no log and no database.
    ProgramLine line;
    try {
        line = parseProgramLine(arguments);
    } catch (const Stop &stop) {
        printErr(stop.message);
        return stop.code;
    }
    if (line.help || line.version) {
        printOut(line.help ? generalHelp() : QStringLiteral("tlvxctl " TLVX_VERSION));
        return ExitDone;
    }

    // A local database file for an ordinary user, as in the window: before the engine loads and
    // before any thread starts.
    const QString lockFolder = tlvx::PrepareEmbeddedLockFolder();
    startSignals();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tlvxctl"));
    // The same log as the window's, in a file of its own: cron's runs do not mix into the desk's.
    tlvx::StartLog(tlvx::ClientStateFolder() + QStringLiteral("/tlvxctl.log"));
    LogLine(QStringLiteral("tlvxctl " TLVX_VERSION " [%1]: %2").arg(QCoreApplication::applicationPid()).arg(line.command.join(QLatin1Char(' '))));
    if (!lockFolder.isEmpty())
        LogLine(QStringLiteral("папка блокировок встроенного Firebird: %1").arg(lockFolder));

    bool explainDatabase = false;
    Ending end = endingOf(line, explainDatabase);
    if (explainDatabase)
        end.message = withDatabaseCause(end.message, line.config);
    if (end.code == ExitDone && StopSignalReceived())
        end.message += QStringLiteral("\nСигнал пришел, когда работа была уже выполнена.");
    if (!end.message.isEmpty())
        (end.toStdout ? printOut : printErr)(end.message.trimmed());
    workFinished(end.code);
    LogLine(QStringLiteral("tlvxctl [%1] завершена, код %2").arg(QCoreApplication::applicationPid()).arg(end.code));

    // No thread of ours left in the client library, the library shut down: then main returns.
    if (!tlvx::FinishDatabaseUse()) {
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(end.code);
    }
    return end.code;
}
