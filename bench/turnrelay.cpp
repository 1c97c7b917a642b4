// A TCP relay that counts the request/answer turns of every connection through it and can hold
// each burst back for half a round trip in each direction, as a server far from the desk would.
// A turn: a burst from the client that follows an answer of the server (the first burst counts).
//   turnrelay SERVER_HOST SERVER_PORT ROUND_TRIP_MS PORT_FILE
// Listens on a free port of 127.0.0.1 and writes it into PORT_FILE. SIGUSR1 prints the totals so
// far ("mark TURNS CONNECTIONS"); SIGTERM waits up to 5 s for the open connections to end, prints
// "total TURNS CONNECTIONS" and exits. Plain POSIX, no Qt: nothing of the client is in the path.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

volatile std::sig_atomic_t markWanted = 0;
volatile std::sig_atomic_t stopWanted = 0;

struct Chunk {
    Clock::time_point due;
    std::string bytes;
    size_t sent = 0;
};

// One direction: what was read from one side, waiting to be written to the other.
struct Flow {
    std::deque<Chunk> queue;
    bool eof = false;     // the reading side has closed
    bool shut = false;    // the writing side was told (after the queue drained)
};

struct Pair {
    int client = -1;
    int server = -1;
    Flow up;   // client to server
    Flow down; // server to client
    bool serverSpoke = true; // the next client burst starts a turn
    long turns = 0;
};

int connectTo(const char *host, const char *port)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *res = nullptr;
    if (::getaddrinfo(host, port, &hints, &res) != 0 || !res)
        return -1;
    const int fd = ::socket(res->ai_family, res->ai_socktype, 0);
    if (fd >= 0 && ::connect(fd, res->ai_addr, res->ai_addrlen) != 0) {
        ::close(fd);
        ::freeaddrinfo(res);
        return -1;
    }
    ::freeaddrinfo(res);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// Reads what is there; false on end of stream or error.
bool readInto(int fd, Flow &flow, Clock::duration delay)
{
    char buf[65536];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0)
        return false;
    flow.queue.push_back(Chunk{Clock::now() + delay, std::string(buf, size_t(n))});
    return true;
}

// Writes the chunks that are due; false when the other side is gone.
bool writeDue(int fd, Flow &flow)
{
    const auto now = Clock::now();
    while (!flow.queue.empty() && flow.queue.front().due <= now) {
        Chunk &c = flow.queue.front();
        const ssize_t n = ::send(fd, c.bytes.data() + c.sent, c.bytes.size() - c.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK;
        c.sent += size_t(n);
        if (c.sent < c.bytes.size())
            return true;
        flow.queue.pop_front();
    }
    if (flow.eof && flow.queue.empty() && !flow.shut) {
        ::shutdown(fd, SHUT_WR);
        flow.shut = true;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: turnrelay SERVER_HOST SERVER_PORT ROUND_TRIP_MS PORT_FILE\n");
        return 3;
    }
    const char *host = argv[1];
    const char *port = argv[2];
    const auto delay = std::chrono::microseconds(long(std::atof(argv[3]) * 1000.0 / 2.0));

    std::signal(SIGUSR1, [](int) { markWanted = 1; });
    std::signal(SIGTERM, [](int) { stopWanted = 1; });
    std::signal(SIGINT, [](int) { stopWanted = 1; });

    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(listener, 64) != 0) {
        std::perror("turnrelay: listen");
        return 2;
    }
    socklen_t len = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len);
    {
        const std::string tmp = std::string(argv[4]) + ".tmp";
        FILE *f = std::fopen(tmp.c_str(), "w");
        if (!f)
            return 2;
        std::fprintf(f, "%d\n", ntohs(a.sin_port));
        std::fclose(f);
        std::rename(tmp.c_str(), argv[4]);
    }

    std::vector<Pair *> pairs;
    long closedTurns = 0;
    long connections = 0;
    Clock::time_point stopBy{};
    auto totalTurns = [&] {
        long t = closedTurns;
        for (const Pair *p : pairs)
            t += p->turns;
        return t;
    };

    for (;;) {
        if (markWanted) {
            markWanted = 0;
            std::printf("mark %ld %ld\n", totalTurns(), connections);
            std::fflush(stdout);
        }
        if (stopWanted && stopBy == Clock::time_point{})
            stopBy = Clock::now() + std::chrono::seconds(5);
        if (stopBy != Clock::time_point{} && (pairs.empty() || Clock::now() >= stopBy))
            break;

        std::vector<pollfd> fds;
        fds.push_back({listener, POLLIN, 0});
        auto wait = std::chrono::milliseconds(100);
        const auto now = Clock::now();
        for (Pair *p : pairs) {
            // A side that has ended is left out (poll would report its hang-up for ever).
            fds.push_back({p->up.eof ? -1 : p->client, POLLIN, 0});
            fds.push_back({p->down.eof ? -1 : p->server, POLLIN, 0});
            for (const Flow *f : {&p->up, &p->down})
                if (!f->queue.empty()) {
                    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(f->queue.front().due - now);
                    wait = std::min(wait, std::max(left, std::chrono::milliseconds(0)));
                }
        }
        // Sub-millisecond dues round down to 0: a short busy wait instead of a late write.
        const int r = ::poll(fds.data(), fds.size(), int(wait.count()));
        if (r < 0 && errno != EINTR)
            break;

        if (r > 0 && (fds[0].revents & POLLIN)) {
            const int c = ::accept(listener, nullptr, nullptr);
            if (c >= 0) {
                const int s = connectTo(host, port);
                if (s < 0) {
                    ::close(c);
                } else {
                    ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
                    auto *p = new Pair;
                    p->client = c;
                    p->server = s;
                    pairs.push_back(p);
                    ++connections;
                }
            }
        }
        for (size_t i = 0; i < pairs.size() && r > 0; ++i) {
            Pair *p = pairs[i];
            const pollfd &cf = fds[1 + 2 * i];
            const pollfd &sf = fds[2 + 2 * i];
            if (cf.revents & (POLLIN | POLLHUP | POLLERR)) {
                if (readInto(p->client, p->up, delay)) {
                    if (p->serverSpoke) {
                        ++p->turns;
                        p->serverSpoke = false;
                    }
                } else {
                    p->up.eof = true;
                }
            }
            if (sf.revents & (POLLIN | POLLHUP | POLLERR)) {
                if (readInto(p->server, p->down, delay))
                    p->serverSpoke = true;
                else
                    p->down.eof = true;
            }
        }
        for (size_t i = 0; i < pairs.size();) {
            Pair *p = pairs[i];
            const bool upOk = writeDue(p->server, p->up);
            const bool downOk = writeDue(p->client, p->down);
            const bool done = !upOk || !downOk || (p->up.shut && p->down.shut);
            if (done) {
                ::close(p->client);
                ::close(p->server);
                closedTurns += p->turns;
                delete p;
                pairs.erase(pairs.begin() + long(i));
            } else {
                ++i;
            }
        }
    }
    std::printf("total %ld %ld\n", totalTurns(), connections);
    std::fflush(stdout);
    return 0;
}
