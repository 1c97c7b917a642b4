#include "tlvxctl/ctl.h"

#include "contacts/groupops.h"
#include "core/applog.h"
#include "core/connectdetail.h"
#include "core/connection.h"
#include "core/dbcall.h"
#include "core/stopsignals.h"
#include "core/userfiles.h"
#include "core/win1251.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace tlvx::ctl {

namespace {

// Where the command is when a signal comes.
enum Phase {
    PhaseBefore,   // nothing done yet (or waiting on standard input): end at once
    PhaseWorking,  // the command's work: cancel the running call, stop at the next step
    PhaseOutput,   // the work is over and its result is being printed: end at once
    PhaseFinished, // the command has ended, the program is ending: end with its code
};
std::atomic<int> phase{PhaseBefore};
std::atomic<int> signalsSeen{0};
std::atomic<int> finishedCode{0};

QString signalName(int signal) { return signal == SIGINT ? QStringLiteral("SIGINT") : QStringLiteral("SIGTERM"); }

// On the signal watcher's thread, never in signal context.
void onSignal(int signal)
{
    const bool first = ++signalsSeen == 1;
    const int at = phase.load();
    if (at == PhaseWorking && first) {
        CancelRunningDbCalls();
        return;
    }
    int code = ExitSignalBase + signal;
    QString text;
    if (at == PhaseBefore)
        text = QStringLiteral("Команда прервана сигналом %1, ничего не сделано.").arg(signalName(signal));
    else if (at == PhaseWorking)
        text = QStringLiteral("Повторный сигнал %1: программа завершена, не дожидаясь отмены работы.").arg(signalName(signal));
    else if (at == PhaseOutput)
        text = QStringLiteral("Вывод результата прерван сигналом %1; работа в БД была уже выполнена.").arg(signalName(signal));
    else
        code = finishedCode.load();
    if (!text.isEmpty()) {
        const QByteArray bytes = (text + QLatin1Char('\n')).toLocal8Bit();
        (void)!::write(STDERR_FILENO, bytes.constData(), size_t(bytes.size()));
    }
    LogLine(QStringLiteral("завершение по сигналу, код %1").arg(code));
    // Nothing of the library's exit-time shutdown runs: the server rolls back what was not committed.
    ::_exit(code);
}

void print(std::FILE *to, const QString &text)
{
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (!t.endsWith(QLatin1Char('\n')))
        t += QLatin1Char('\n');
    const QByteArray bytes = t.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
    std::fflush(to);
}

} // namespace

void startSignals() { StartStopSignals(onSignal); }

void workStarted() { phase = PhaseWorking; }

void workFinished(int code)
{
    finishedCode = code;
    phase = PhaseFinished;
}

QString cancelledText(int signal)
{
    return QStringLiteral("Команда прервана сигналом %1: начатая работа отменена, в БД ничего не сохранено.")
        .arg(signalName(signal));
}

void stopIfSignalled()
{
    if (const int signal = StopSignalReceived())
        throw Stop{ExitSignalBase + signal, cancelledText(signal)};
}

namespace {
// The result goes out: a signal from here on ends the program at once (a pipe nobody reads must
// not keep it).
void resultStarts()
{
    int working = PhaseWorking;
    phase.compare_exchange_strong(working, PhaseOutput);
}
} // namespace

void printOut(const QString &text)
{
    resultStarts();
    print(stdout, text);
}
void printErr(const QString &text) { print(stderr, text); }

void writeOut(const QByteArray &bytes)
{
    resultStarts();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

const main_settings_rec_type &Context::settings()
{
    if (m_loaded)
        return m_settings;
    if (!m_config.isEmpty() && !QFileInfo(m_config).isFile())
        refuse(QStringLiteral("Файл настроек не найден: %1").arg(m_config));
    const QString path = ClientSettingsFile(m_config);
    if (!ReadClientSettings(path, ProgramFolder(), m_settings))
        refuse(QStringLiteral("Файл настроек не читается: %1").arg(path));
    // The password never travels on the command line, where every user could read it.
    const QString password = qEnvironmentVariable("TLVX_PASSWORD");
    if (!password.isEmpty())
        m_settings.DBFBpwd = password;
    // Settings that cannot be tried are the input's fault, whichever command meets them first.
    if (const QString refusal = SettingsRefusal(m_settings); !refusal.isEmpty())
        refuse(refusal + QStringLiteral(" Файл настроек: %1").arg(path)
               + (refusal == connect_text::noPassword ? QStringLiteral(" (или переменная TLVX_PASSWORD)") : QString()));
    m_loaded = true;
    return m_settings;
}

Context::~Context()
{
    // The detach waits for the server: under the watchdog, like every other call.
    if (!m_connection.holdsAttachment())
        return;
    try {
        runDb([this] { m_connection.close(); });
    } catch (...) {
        m_connection.drop();
    }
}

namespace {

// After a failure the command's attachment may be dead: the next job opens a fresh one.
void dropSharedConnection()
{
    if (SharedOwnConnection *shared = SharedOwnConnection::current())
        shared->drop();
}

// False when the job's commit was given up on its way and the check found its work stored
// (storedIsDone); every other call given up ends the command with the call's own text.
bool runCall(const std::function<void()> &job, bool storedIsDone)
{
    // A signal between two steps: the next one does not start.
    stopIfSignalled();
    phase = PhaseWorking;
    DbCallOptions options;
    options.showWaitBox = false;
    options.cancellable = false;
    try {
        RunDbCallVoid(nullptr, job, options);
    } catch (const DbCallAborted &e) {
        dropSharedConnection();
        using R = DbCallAborted::Reason;
        if (e.reason() == R::Cancelled)
            stopIfSignalled();
        if (storedIsDone && e.workStored()) {
            printErr(e.text());
            return false;
        }
        // A commit cut on its way and looked up: its text tells what became of the work.
        const bool commit = e.reason() == R::CommitStored || e.reason() == R::CommitNotStored || e.reason() == R::CommitUnknown;
        throw Stop{ExitDatabase, e.text(), commit};
    } catch (const ConnectFailed &e) {
        databaseFailure(e.text());
    } catch (...) {
        dropSharedConnection();
        // The job's own failure after a signal cancelled it.
        stopIfSignalled();
        throw;
    }
    return true;
}

} // namespace

void runDb(const std::function<void()> &job) { runCall(job, false); }

bool runDbWrite(const std::function<void()> &job) { return runCall(job, true); }

namespace {

// A role the login was not granted is dropped by the server without a word; the statements then
// fail for want of rights. Asked only after a failure, on an attachment of its own.
QString roleNotGranted(const main_settings_rec_type &s)
{
    const QString role = Trimmed(s.DBFBrole);
    if (role.isEmpty())
        return QString();
    QString current;
    DbCallOptions options;
    options.showWaitBox = false;
    options.cancellable = false;
    options.waitText = QStringLiteral("Проверка роли пользователя");
    try {
        RunDbCallVoid(
            nullptr,
            [&] {
                current = RunOwnTransaction(s, fb::TxAccess::Read, [](fb::Transaction &tr) {
                    return fb::Statement(tr, QStringLiteral("SELECT CURRENT_ROLE FROM RDB$DATABASE")).scalar().toString();
                });
            },
            options);
    } catch (const std::exception &) {
        return QString();
    }
    if (Trimmed(current).compare(role, Qt::CaseInsensitive) == 0)
        return QString();
    return QStringLiteral("Роль %1 не выдана пользователю %2: сервер БД открыл соединение без нее, и данные "
                          "недоступны. Проверьте роль в настройках или попросите администратора выдать ее.")
        .arg(role, s.DBFBusername);
}

} // namespace

QString withDatabaseCause(const QString &message, const QString &config)
{
    QString cause = LastConnectFailure();
    if (cause.isEmpty() && message != dbcall_text::serverSilent) {
        try {
            Context ctx(config);
            cause = roleNotGranted(ctx.settings());
        } catch (const Stop &) {
        }
    }
    if (cause.isEmpty() || message.contains(cause))
        return message;
    LogLine(QStringLiteral("причина: %1").arg(cause));
    return message + QStringLiteral("\n") + cause;
}

void checkConnection(Context &ctx)
{
    const main_settings_rec_type settings = ctx.settings();
    runDb([&] {
        DbConnection conn;
        QString error;
        bool opened = false;
        if (!ConnectDatabase(conn, settings, error, opened))
            throw ConnectFailed(error);
    });
}

bool serverReachable(Context &ctx)
{
    // The command's attachment answers nothing by being reused: ask with a fresh one.
    dropSharedConnection();
    try {
        checkConnection(ctx);
        return true;
    } catch (const Stop &) {
        return false;
    } catch (const std::exception &) {
        return false;
    }
}

QString usageText(const Usage &usage)
{
    QString text = QStringLiteral("Использование: tlvxctl %1\n").arg(usage.synopsis);
    if (!usage.description.isEmpty())
        text += QLatin1Char('\n') + usage.description + QLatin1Char('\n');
    QList<QCommandLineOption> options = usage.options;
    options << QCommandLineOption(QStringList{QStringLiteral("config")},
                                  QStringLiteral("файл настроек вместо того, что выбирает клиент"), QStringLiteral("файл"))
            << QCommandLineOption(QStringList{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("эта справка"));
    QStringList left;
    int width = 0;
    for (const QCommandLineOption &o : std::as_const(options)) {
        QStringList names;
        for (const QString &n : o.names())
            names << (n.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + n;
        QString l = names.join(QStringLiteral(", "));
        if (!o.valueName().isEmpty())
            l += QStringLiteral(" <%1>").arg(o.valueName());
        left << l;
        width = std::max(width, int(l.size()));
    }
    text += QStringLiteral("\nПараметры:\n");
    for (int i = 0; i < options.size(); ++i)
        text += QStringLiteral("  %1  %2\n").arg(left.at(i).leftJustified(width), options.at(i).description());
    return text;
}

void parseCommand(Parsed &out, const Usage &usage, const QStringList &args, int words)
{
    QCommandLineParser &p = out.parser;
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    p.addOptions(usage.options);
    // Accepted after the command as well; main() has read it already.
    p.addOption(QCommandLineOption(QStringList{QStringLiteral("config")}, QString(), QStringLiteral("file")));
    p.addOption(QCommandLineOption(QStringList{QStringLiteral("h"), QStringLiteral("help")}));
    // The program's name stands first for the parser; the command's words are not positional.
    QStringList argv{QStringLiteral("tlvxctl")};
    argv << args.mid(words);
    // "-" alone is a positional value (standard input).
    if (!p.parse(argv)) {
        const QStringList unknown = p.unknownOptionNames();
        if (!unknown.isEmpty())
            usageError(QStringLiteral("Неизвестный параметр: %1\nСправка: tlvxctl %2 --help")
                           .arg((unknown.first().size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + unknown.first(),
                                args.mid(0, words).join(QLatin1Char(' '))));
        usageError(QStringLiteral("Ошибка в командной строке (%1)\nСправка: tlvxctl %2 --help")
                       .arg(p.errorText(), args.mid(0, words).join(QLatin1Char(' '))));
    }
    if (p.isSet(QStringLiteral("help")))
        throw Stop{ExitDone, usageText(usage)};
    out.positional = p.positionalArguments();
    if (out.positional.size() < usage.minPositional || out.positional.size() > usage.maxPositional)
        usageError(QStringLiteral("Неверное число аргументов.\n") + usageText(usage));
}

QString decodeText(const QByteArray &bytes)
{
    QByteArray b = bytes;
    if (b.startsWith("\xEF\xBB\xBF"))
        b.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(b);
    if (!utf8.hasError())
        return text;
    return fromWin1251(b);
}

QString readStdin()
{
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly))
        refuse(QStringLiteral("Стандартный ввод не читается."));
    // Waiting for input nobody may ever type: a signal ends the program at once.
    const int was = phase.exchange(PhaseBefore);
    const QByteArray bytes = in.readAll();
    phase = was;
    stopIfSignalled();
    return decodeText(bytes);
}

void requireWin1251(const QString &text, const QString &what)
{
    try {
        toWin1251(text);
    } catch (const EncodingError &e) {
        refuse(what + QStringLiteral(": ") + e.message());
    }
}

QDateTime parseDateTime(const QString &text, const QString &what, bool dateAloneEndsDay)
{
    const QString t = text.trimmed();
    for (const char *format : {"dd.MM.yyyy HH:mm:ss", "dd.MM.yyyy HH:mm", "d.M.yyyy H:mm"}) {
        const QDateTime dt = QDateTime::fromString(t, QLatin1String(format));
        if (dt.isValid())
            return dt;
    }
    for (const char *format : {"dd.MM.yyyy", "d.M.yyyy"}) {
        const QDate d = QDate::fromString(t, QLatin1String(format));
        if (d.isValid())
            return dateAloneEndsDay ? QDateTime(d, QTime(23, 59, 59)) : QDateTime(d, QTime(0, 0));
    }
    refuse(QStringLiteral("%1: такой даты нет или она записана неверно: \"%2\" (нужно дд.мм.гггг чч:мм)").arg(what, text));
}

qint64 resolveGroup(Context &ctx, const QString &groupArg)
{
    checkConnection(ctx);
    const main_settings_rec_type settings = ctx.settings();
    const QVector<GroupRow> groups = db([&] { return LoadGroups(settings); });
    qint64 id = 0;
    if (ParseId(groupArg, id)) {
        for (const GroupRow &g : groups)
            if (g.id == id)
                return id;
        refuse(QStringLiteral("Группа не найдена: %1").arg(groupArg));
    }
    qint64 parent = 0;
    const QStringList parts = groupArg.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        const QString name = Trimmed(part);
        qint64 found = -1;
        for (const GroupRow &g : groups) {
            if (g.parentId == parent && Trimmed(g.name).compare(name, Qt::CaseInsensitive) == 0) {
                found = g.id;
                break;
            }
        }
        if (found < 0)
            refuse(QStringLiteral("Группа не найдена: %1").arg(groupArg));
        parent = found;
    }
    if (parts.isEmpty())
        refuse(QStringLiteral("Группа не задана."));
    return parent;
}

const QList<Command> &Commands()
{
    // One line per command; a new command adds its line here and its function beside the others.
    static const QList<Command> commands{
        {QStringLiteral("send"), QStringLiteral("поставить одно смс в очередь на отправку"), runSend},
        {QStringLiteral("import"), QStringLiteral("загрузить клиентов из текстового файла"), runImport},
        {QStringLiteral("export"), QStringLiteral("выгрузить отправленные или полученные смс за период в csv"), runExport},
        {QStringLiteral("mailing"), QStringLiteral("создать рассылку, активировать, остановить, отчет, удалить"), runMailing},
        {QStringLiteral("list"), QStringLiteral("строки списков: исходящие, отправленные, полученные, рассылки, клиенты"),
         runList},
        {QStringLiteral("stats"), QStringLiteral("итоги смс за период по дням, неделям или месяцам"), runStats},
    };
    return commands;
}

} // namespace tlvx::ctl
