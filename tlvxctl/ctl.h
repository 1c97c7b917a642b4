#pragma once
// tlvxctl/ is a root beside app/: the shell tool. It may include core/ and every subsystem's
// window-free operations, and nothing includes it.
//
// tlvxctl: the client's operations from a shell. Each command parses its own arguments, does
// the screen's work through the window-free operations and ends with one of the exit codes.
#include "core/connection.h"
#include "core/settings.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace tlvx::ctl {

// Every exit code of the program, here alone. The same outcome always ends with the same code:
//  0  done;
//  1  refused input, nothing stored: a value or file refused for what it is (not text, empty, a
//     number or text too long, a line the server refused, a mailing gone or changed meanwhile),
//     settings that cannot connect as written (no user, password, file or server);
//  2  the database or the connection failed (refused login, no server, no database file, a role
//     not granted, a connection dropped, a server that stopped answering);
//  3  a wrong command line;
//  128 + the signal (130 SIGINT, 143 SIGTERM): stopped by a signal, the running work cancelled.
enum ExitCode { ExitDone = 0, ExitRefused = 1, ExitDatabase = 2, ExitUsage = 3, ExitSignalBase = 128 };

// Ends the command: the message goes to standard error, the code to the shell. outcomeKnown: the
// message tells what became of the work (a commit's outcome looked up), and a signal that came
// meanwhile must not replace it.
struct Stop {
    int code;
    QString message;
    bool outcomeKnown = false;
};
[[noreturn]] inline void refuse(const QString &message) { throw Stop{ExitRefused, message}; }
[[noreturn]] inline void usageError(const QString &message) { throw Stop{ExitUsage, message}; }
[[noreturn]] inline void databaseFailure(const QString &message) { throw Stop{ExitDatabase, message}; }

// SIGINT and SIGTERM: before the command's work and while its result is printed they end the
// program at once; during the work they cancel the running database call (rolled back), and the
// command ends with 128 + the signal at its next step. Call first in main().
void startSignals();
// The command's work has begun / is over (its code, for a signal during the program's end).
void workStarted();
void workFinished(int code);
// Throws the signal's Stop when one came.
void stopIfSignalled();
// The message of a command stopped by a signal.
QString cancelledText(int signal);

void printOut(const QString &text);
void printErr(const QString &text);
void writeOut(const QByteArray &bytes);

// Settings of the command: the client's settings file (or --config), the password from the
// file or TLVX_PASSWORD. Every job of the command runs on one attachment, opened by the first
// and closed when the command ends: each further attachment would cost about ten turns to the
// server.
class Context {
public:
    explicit Context(QString configOption) : m_config(std::move(configOption)) {}
    ~Context();
    Context(const Context &) = delete;
    Context &operator=(const Context &) = delete;
    const main_settings_rec_type &settings();

private:
    QString m_config;
    bool m_loaded = false;
    main_settings_rec_type m_settings;
    SharedOwnConnection m_connection;
};

// Runs database work the way the window does (a worker thread, the connect time-out and the
// watchdog on a silent server), without a wait box. A server given up ends the command.
void runDb(const std::function<void()> &job);
template <class Job>
auto db(Job &&job)
{
    using R = decltype(job());
    if constexpr (std::is_void_v<R>) {
        runDb(std::forward<Job>(job));
    } else {
        std::optional<R> result;
        runDb([&] { result.emplace(job()); });
        return std::move(*result);
    }
}
// runDb for a job that writes with a commit the check can find (the mailing, the import, a new
// message). False when the commit's answer was lost and the check found the work stored: the
// job then counts as done (the check's text is on standard error). Found not stored, or not
// found out, ends the command with 2 and the check's text, as the window says it.
bool runDbWrite(const std::function<void()> &job);
// Opens the command's connection: a connect failure ends the command before any work starts.
void checkConnection(Context &ctx);
// True when a fresh connection can be opened now (tells a refused value from a lost server).
bool serverReachable(Context &ctx);
// A database failure's message with its cause where one is known: why the latest connection
// attempt failed, or a role the login was not granted (looked up on a fresh attachment).
QString withDatabaseCause(const QString &message, const QString &config);

// A command's arguments, parsed; --help prints the usage text and ends the command with 0.
struct Usage {
    QString synopsis;    // after "tlvxctl "
    QString description;
    QList<QCommandLineOption> options;
    int minPositional = 0;
    int maxPositional = 0;
};
struct Parsed {
    QCommandLineParser parser;
    QStringList positional;
    bool isSet(const QString &name) const { return parser.isSet(name); }
    QString value(const QString &name) const { return parser.value(name); }
    QStringList values(const QString &name) const { return parser.values(name); }
};
// args start with the command's own name(s), e.g. {"mailing", "create", ...}; words names how many.
void parseCommand(Parsed &out, const Usage &usage, const QStringList &args, int words);
QString usageText(const Usage &usage);

// Text of a file or standard input: UTF-8 when it is valid UTF-8 (a byte-order mark is dropped),
// otherwise Windows-1251.
QString decodeText(const QByteArray &bytes);
QString readStdin();
// Refused when a character has no Windows-1251 form; what names the value.
void requireWin1251(const QString &text, const QString &what);
// "dd.mm.yyyy hh:mm" (seconds allowed); a date alone gives dayStart or the day's last second.
QDateTime parseDateTime(const QString &text, const QString &what, bool dateAloneEndsDay = false);
// A group by ID or by its path of names from the top ("Все/Друзья").
qint64 resolveGroup(Context &ctx, const QString &groupArg);

// The command table: name, one line for the general help, and the command itself, which gets
// every argument after the program's own options (its name first).
struct Command {
    QString name;
    QString summary;
    std::function<int(Context &, const QStringList &args)> run;
};
const QList<Command> &Commands();

int runSend(Context &ctx, const QStringList &args);
int runExport(Context &ctx, const QStringList &args);
int runList(Context &ctx, const QStringList &args);
int runImport(Context &ctx, const QStringList &args);
int runMailing(Context &ctx, const QStringList &args);
int runStats(Context &ctx, const QStringList &args);

} // namespace tlvx::ctl
