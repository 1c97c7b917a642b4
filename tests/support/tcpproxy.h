#pragma once
// A TCP relay between the client and the test server, for faults the server alone cannot
// show: cutServers() ends the server side of every connection open now while the client side
// stays open and never gets an answer again, as behind a firewall or NAT that lost the close.
// release() closes the held client sides; everything is closed when the relay goes.
//
// The drop* calls make a connection deaf while the server still answers, as a VPN or NAT that
// lost one direction of one path: what the client sends still reaches the server, which works
// and answers as ever, but nothing comes back. The monitoring tables then show the attachment
// alive. Connections opened later pass as before.
#include <QString>
#include <QtGlobal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace testproxy {

class TcpRelay {
public:
    // serverPort: where the test server listens on 127.0.0.1.
    explicit TcpRelay(int serverPort)
        : m_serverPort(serverPort)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        const int yes = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        ::bind(m_listen, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(m_listen, 16);
        socklen_t len = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    // In front of the server named "host/port", as the tests' settings name it.
    explicit TcpRelay(const QString &server)
        : TcpRelay(server.mid(server.indexOf(QLatin1Char('/')) + 1).toInt())
    {
    }
    ~TcpRelay()
    {
        m_stop = true;
        m_thread.join();
        for (const Pair &p : m_pairs) {
            if (p.client >= 0)
                ::close(p.client);
            if (p.server >= 0)
                ::close(p.server);
        }
        ::close(m_listen);
    }
    TcpRelay(const TcpRelay &) = delete;
    TcpRelay &operator=(const TcpRelay &) = delete;

    int port() const { return m_port; }
    // What a client puts into DBFBserver to go through the relay.
    QString server() const { return QStringLiteral("127.0.0.1/%1").arg(m_port); }
    // Returns once the relay thread has done it; the number of connections cut.
    int cutServers()
    {
        m_cut = true;
        while (m_cut)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return m_held.load();
    }
    void release() { m_release = true; }
    // Connections cut and held open towards the client.
    int held() const { return m_held.load(); }

    // Every connection open now gets no answer from here on. Returns once done; how many.
    int dropAnswersNow()
    {
        m_dropNow = true;
        while (m_dropNow)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return m_deaf.load();
    }
    // The first connection whose client has sent at least minBytes gets no answer to the request
    // that reached the mark, nor to anything later.
    void dropAnswersAfterBytes(qint64 minBytes) { m_dropAfterBytes = minBytes; }
    // The first connection whose client has sent at least minBytes and then a commit: the server
    // gets the commit and does it, the answer is lost. A commit is told by its size (the wire
    // cipher keeps sizes): the operation and the transaction's handle, 8 bytes, after any 12-byte
    // frees of statements the client let go, sent with it. A login's packets may have such a size
    // too: minBytes must pass them (a login sends about 850 bytes).
    void dropAnswersAfterCommit(qint64 minBytes) { m_dropAfterCommit = minBytes; }
    // The first connection whose client has sent at least minBytes and then a commit: freeze()
    // runs (on the relay's thread) before the commit goes on to the server, e.g. to stop the
    // server's process, as a server that froze while a commit was on its way.
    void freezeOnCommit(qint64 minBytes, std::function<void()> freeze)
    {
        std::lock_guard lock(m_freezeMutex);
        m_freeze = std::move(freeze);
        m_freezeAfter = minBytes;
    }
    // The first connection that has sent n requests (a request: what the client sends between
    // two answers) gets no answer to the n-th nor to anything later: n = 2 leaves a login
    // without an answer after the server has taken its first packet.
    void dropAnswersAfterRequests(int n) { m_dropAfterRequests = n; }
    // Connections that get no answers now.
    int deaf() const { return m_deaf.load(); }
    // Connections the relay accepted since it started.
    int accepted() const { return m_accepted.load(); }

private:
    struct Pair {
        int client = -1;
        int server = -1;
        bool deaf = false;
        qint64 sent = 0;  // bytes from the client
        qint64 burst = 0; // bytes from the client since the server last answered
        int requests = 0; // bursts begun by the client
    };

    void freezeIfCommit(const Pair &p)
    {
        std::function<void()> freeze;
        {
            std::lock_guard lock(m_freezeMutex);
            if (!m_freeze || m_freezeAfter < 0 || p.sent < m_freezeAfter || !commitSized(p.burst))
                return;
            freeze = std::move(m_freeze);
            m_freeze = nullptr;
        }
        freeze();
    }

    static bool commitSized(qint64 burst) { return burst >= 8 && burst <= 8 + 12 * 10 && (burst - 8) % 12 == 0; }

    // On an answer of the server: whether it (and all after it) is lost.
    bool deafens(Pair &p)
    {
        if (p.deaf)
            return true;
        const qint64 afterBytes = m_dropAfterBytes.load();
        const qint64 afterCommit = m_dropAfterCommit.load();
        const int afterRequests = m_dropAfterRequests.load();
        if (afterRequests > 0 && p.requests >= afterRequests) {
            m_dropAfterRequests = 0;
            p.deaf = true;
        } else if (afterBytes >= 0 && p.sent >= afterBytes) {
            m_dropAfterBytes = -1;
            p.deaf = true;
        } else if (afterCommit >= 0 && p.sent >= afterCommit && commitSized(p.burst)) {
            m_dropAfterCommit = -1;
            p.deaf = true;
        }
        if (p.deaf)
            ++m_deaf;
        return p.deaf;
    }

    int connectServer() const
    {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(m_serverPort);
        if (::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            ::close(s);
            return -1;
        }
        return s;
    }

    void run()
    {
        char buf[65536];
        while (!m_stop) {
            std::vector<pollfd> fds{{m_listen, POLLIN, 0}};
            for (const Pair &p : m_pairs) {
                fds.push_back({p.client, short(p.client >= 0 ? POLLIN : 0), 0});
                fds.push_back({p.server, short(p.server >= 0 ? POLLIN : 0), 0});
            }
            if (m_cut) {
                for (Pair &p : m_pairs)
                    if (p.server >= 0 && p.client >= 0) {
                        ::close(p.server);
                        p.server = -1;
                        ++m_held;
                    }
                m_cut = false;
                continue;
            }
            if (m_dropNow) {
                for (Pair &p : m_pairs)
                    if (p.server >= 0 && p.client >= 0 && !p.deaf) {
                        p.deaf = true;
                        ++m_deaf;
                    }
                m_dropNow = false;
                continue;
            }
            if (m_release) {
                for (Pair &p : m_pairs)
                    if (p.server < 0 && p.client >= 0) {
                        ::close(p.client);
                        p.client = -1;
                    }
                m_release = false;
                continue;
            }
            if (::poll(fds.data(), fds.size(), 50) <= 0)
                continue;
            if (fds[0].revents & POLLIN) {
                const int c = ::accept(m_listen, nullptr, nullptr);
                if (c >= 0) {
                    const int s = connectServer();
                    if (s < 0) {
                        ::close(c);
                    } else {
                        m_pairs.push_back({c, s});
                        ++m_accepted;
                    }
                }
            }
            for (size_t i = 0; i < m_pairs.size() && 1 + 2 * i + 1 < fds.size(); ++i) {
                Pair &p = m_pairs[i];
                const pollfd &fc = fds[1 + 2 * i];
                const pollfd &fs = fds[2 + 2 * i];
                if (p.client >= 0 && (fc.revents & (POLLIN | POLLHUP | POLLERR))) {
                    const ssize_t n = ::recv(p.client, buf, sizeof buf, 0);
                    if (n <= 0) {
                        ::close(p.client);
                        p.client = -1;
                        if (p.server >= 0)
                            ::close(p.server);
                        p.server = -1;
                    } else if (p.server >= 0) {
                        if (p.burst == 0)
                            ++p.requests;
                        p.sent += n;
                        p.burst += n;
                        freezeIfCommit(p);
                        if (m_trace)
                            std::fprintf(stderr, "relay: connection %d request %d: %zd bytes (%lld in all)\n",
                                         int(&p - m_pairs.data()), p.requests, n, (long long)p.sent);
                        ::send(p.server, buf, size_t(n), MSG_NOSIGNAL);
                    } // else: held, what the client sends goes nowhere
                }
                if (p.server >= 0 && (fs.revents & (POLLIN | POLLHUP | POLLERR))) {
                    const ssize_t n = ::recv(p.server, buf, sizeof buf, 0);
                    if (n <= 0) {
                        ::close(p.server);
                        p.server = -1;
                        if (p.client >= 0)
                            ::close(p.client);
                        p.client = -1;
                    } else if (p.client >= 0 && !deafens(p)) {
                        ::send(p.client, buf, size_t(n), MSG_NOSIGNAL);
                    }
                    p.burst = 0;
                }
            }
        }
    }

    int m_serverPort;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_cut{false};
    std::atomic<bool> m_release{false};
    std::atomic<int> m_held{0};
    std::atomic<bool> m_dropNow{false};
    std::atomic<qint64> m_dropAfterBytes{-1};
    std::atomic<qint64> m_dropAfterCommit{-1};
    std::atomic<int> m_deaf{0};
    std::atomic<int> m_accepted{0};
    std::atomic<int> m_dropAfterRequests{0};
    // TLVX_RELAY_TRACE=1: what each client sends, for finding the marks of a new test.
    const bool m_trace = qEnvironmentVariableIsSet("TLVX_RELAY_TRACE");
    std::mutex m_freezeMutex;
    std::function<void()> m_freeze;
    qint64 m_freezeAfter = -1;
    std::vector<Pair> m_pairs;
    std::thread m_thread;
};

} // namespace testproxy
