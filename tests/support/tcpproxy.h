#pragma once
// A TCP relay between the client and the test server, for faults the server alone cannot
// show: cutServers() ends the server side of every connection open now while the client side
// stays open and never gets an answer again, as behind a firewall or NAT that lost the close.
// release() closes the held client sides; everything is closed when the relay goes.
#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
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

private:
    struct Pair {
        int client = -1;
        int server = -1;
    };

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
                    if (s < 0)
                        ::close(c);
                    else
                        m_pairs.push_back({c, s});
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
                    } else if (p.client >= 0) {
                        ::send(p.client, buf, size_t(n), MSG_NOSIGNAL);
                    }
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
    std::vector<Pair> m_pairs;
    std::thread m_thread;
};

} // namespace testproxy
