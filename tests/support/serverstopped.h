#pragma once
// A server that stops answering, as a dead network or a frozen host looks to the client.
#include "support/testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <signal.h>

namespace testenv {

// The test server's process stopped for as long as the guard lives: a server that no longer
// answers, as a dead network or a frozen host looks to the client. Resumed in every path.
class ServerStopped {
public:
    ServerStopped()
    {
        // The test database lives in <server dir>/data; the script keeps the server's pid beside.
        QDir dir = QFileInfo(testenv::databaseFile()).absoluteDir();
        dir.cdUp();
        QFile f(dir.filePath(QStringLiteral("server.pid")));
        if (f.open(QIODevice::ReadOnly))
            m_pid = QString::fromLatin1(f.readAll()).trimmed().toInt();
        if (m_pid > 0 && ::kill(m_pid, SIGSTOP) != 0)
            m_pid = 0;
        // Should this process die before the destructor runs, the server is resumed anyway.
        if (m_pid > 0)
            QProcess::startDetached(QStringLiteral("/bin/sh"),
                                    {QStringLiteral("-c"), QStringLiteral("sleep 60; kill -CONT %1").arg(m_pid)}, {},
                                    &m_resumer);
    }
    ~ServerStopped()
    {
        resume();
        if (m_resumer > 0)
            ::kill(pid_t(m_resumer), SIGTERM);
    }
    ServerStopped(const ServerStopped &) = delete;
    ServerStopped &operator=(const ServerStopped &) = delete;
    bool stopped() const { return m_pid > 0; }
    void resume()
    {
        if (m_pid > 0)
            ::kill(m_pid, SIGCONT);
        m_pid = 0;
    }

private:
    int m_pid = 0;
    qint64 m_resumer = 0;
};

} // namespace testenv
