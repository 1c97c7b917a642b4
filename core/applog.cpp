/*
 * Keeps one process-wide log record behind a mutex. StartLog sets the path, the echo to standard
 * error and the size limit, LogLine appends time-stamped lines under the same lock, and StopLog
 * empties the path so that later lines are dropped. LogDbCall turns the outcome of a database call
 * into one line, and FailureLogText formats server errors with their codes.
 */
#include "core/applog.h"

#include "core/connection.h"
#include "core/userfiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <mutex>

namespace tlvx {

namespace {

struct Log {
    std::mutex mutex;
    QString path;
    bool verbose = false;
    qint64 maxBytes = kLogMaxBytes;
};

// A function-local static, so the record is built on first use whatever the order in which globals
// are set up.
Log &theLog()
{
    static Log log;
    return log;
}

} // namespace

QString DefaultLogFile() { return ClientStateFolder() + QStringLiteral("/tlvxclient.log"); }

void StartLog(const QString &path, bool verbose, qint64 maxBytes)
{
    Log &log = theLog();
    const std::lock_guard lock(log.mutex);
    log.path = path.isEmpty() ? DefaultLogFile() : path;
    log.verbose = verbose;
    log.maxBytes = maxBytes;
    // The log names users, databases and servers: the user's alone.
    const QString folder = QFileInfo(log.path).absolutePath();
    // Permissions are narrowed only when this call creates the folder; an existing folder keeps
    // its own.
    if (!QFileInfo(folder).isDir() && QDir().mkpath(folder))
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void StopLog()
{
    Log &log = theLog();
    const std::lock_guard lock(log.mutex);
    // An empty path is the "off" state that LogLine and LogFile check.
    log.path.clear();
    log.verbose = false;
}

QString LogFile()
{
    Log &log = theLog();
    const std::lock_guard lock(log.mutex);
    return log.path;
}

void LogLine(const QString &text)
{
    Log &log = theLog();
    const std::lock_guard lock(log.mutex);
    if (log.path.isEmpty())
        return;
    QString line = text;
    // Keeps each entry on one physical line, so a multi-line server message cannot split a record.
    line.replace(QLatin1Char('\n'), QLatin1Char(' ')).remove(QLatin1Char('\r'));
    const QByteArray bytes =
        (QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz ")) + line + QLatin1Char('\n')).toUtf8();
    if (log.verbose) {
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
        std::fflush(stderr);
    }
    // Rotation is decided before writing: with a 1 MiB limit, a 1,048,500-byte file and a 100-byte
    // line, the file becomes .1 and the line starts a fresh file. A missing file has size 0.
    if (QFileInfo(log.path).size() + bytes.size() > log.maxBytes) {
        const QString old = log.path + QStringLiteral(".1");
        QFile::remove(old);
        QFile::rename(log.path, old);
    }
    QFile f(log.path);
    // A log that cannot be written (a full disk, a foreign folder) must not stop the program.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    f.write(bytes);
}

QString FailureLogText(const std::exception &e)
{
    // Only a database error that carries codes gets the bracketed form, for example codes 1 and 2
    // with state S give "[1 2] SQLSTATE S text". Anything else falls back to FailureText.
    if (auto *f = dynamic_cast<const fb::Error *>(&e); f && !f->codes().empty()) {
        QStringList codes;
        for (long c : f->codes())
            codes << QString::number(c);
        QString text = QStringLiteral("[%1]").arg(codes.join(QLatin1Char(' ')));
        if (!f->sqlState().isEmpty())
            text += QStringLiteral(" SQLSTATE %1").arg(f->sqlState());
        return text + QLatin1Char(' ') + f->text();
    }
    return FailureText(e);
}

void LogDbCall(const QString &what, qint64 ms, bool serverSilent, bool cancelled, const std::exception_ptr &error)
{
    QString outcome = QStringLiteral("готово");
    // Order matters: a silent server wins over a cancel, and a cancel counts only when the call
    // also ended in an error.
    if (serverSilent) {
        outcome = QStringLiteral("сервер БД не отвечает, запрос прерван");
    } else if (error && cancelled) {
        outcome = QStringLiteral("отменено");
    } else if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception &e) {
            outcome = QStringLiteral("ошибка: ") + FailureLogText(e);
        } catch (...) {
            outcome = QStringLiteral("ошибка");
        }
    }
    LogLine(QStringLiteral("запрос «%1»: %2, %3 мс").arg(what, outcome).arg(ms));
}

} // namespace tlvx
