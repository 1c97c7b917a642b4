#pragma once
// The client's log: connection attempts, failures with the server's codes and texts, database
// calls with their outcome and time. One file in the user's state folder, rotated once it passes
// its size (the old part kept as .1, so at most twice the size on disk). Passwords never reach it:
// callers log the user and the database, not the connection parameters.
// Safe from any thread; without StartLog nothing is written.
#include <QString>
#include <exception>

namespace tlvx {

inline constexpr qint64 kLogMaxBytes = 1024 * 1024;

// <state folder>/tlvxclient/tlvxclient.log
QString DefaultLogFile();
// path empty: DefaultLogFile(). verbose: every line also goes to standard error.
void StartLog(const QString &path = QString(), bool verbose = false, qint64 maxBytes = kLogMaxBytes);
void StopLog();
// The file in use, empty when the log is off.
QString LogFile();
// One line, with the date and time in front.
void LogLine(const QString &text);

// The failure as the log shows it: the server's codes and text, or our own text.
QString FailureLogText(const std::exception &e);
// A database call has ended: what it was, how long it took, and how it ended.
void LogDbCall(const QString &what, qint64 ms, bool serverSilent, bool cancelled, const std::exception_ptr &error);

} // namespace tlvx
