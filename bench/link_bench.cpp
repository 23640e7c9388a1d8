// Browser-link benchmark: the real Torvane (build/bin/Torvane, started as a child process with
// a never-asked user of N entries) against a baseline server of plain sockets in this process
// that answers the same bytes at once. Round trip of a "URL:" request that hits the last entry,
// p50 / p99 / p99.9 over 20,000 requests, at 100, 10,000 and 100,000 entries of a list shaped
// like a real user's (bench/BenchList.h), each against the floor and against 100 entries (all
// sizes and floors measured in turn, 1,000 requests at a time); the same fill through
// torvane-link-host (native messages on pipes), against direct fills on a kept connection and on
// a new connection each; p99.9 again while another connection sends captures that are stored (and
// the file saved) one after another; and 1,000 connections at once, each of which must get its
// banner and its answer.
//
//   link_bench [PATH-TO-Torvane [ENTRIES [--fills-only]]]
//
// With --fills-only it measures the plain fills and their floor and ends, so that a profiler of
// Torvane (a script in its place that starts it under perf) sees little else.

#include "host/BrowserIds.h"
#include "platform/SettingsStore.h"
#include "store/CredentialList.h"
#include "store/UserDatabase.h"
#include "store/MasterKey.h"
#include "users/MasterRecord.h"
#include "platform/AnsiCodePage.h"
#include "BenchList.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/wait.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRequests = 20000;
const std::string kBanner = "Welcome to Torvane\r\n";

int connectTo(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0) {
        ::close(fd);
        return -1;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    return fd;
}

// Reads until `want` bytes have come; false when the peer closes or 10 s pass in silence.
bool readExactly(int fd, size_t want, std::string& into)
{
    into.clear();
    char buffer[8192];
    while (into.size() < want) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0)
            return false;
        const ssize_t got = ::read(fd, buffer, sizeof(buffer));
        if (got <= 0)
            return false;
        into.append(buffer, size_t(got));
    }
    return true;
}

bool writeAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

struct Percentiles
{
    double p50, p99, p999;
};

Percentiles percentiles(std::vector<double> us)
{
    std::sort(us.begin(), us.end());
    auto at = [&](double q) { return us[std::min(us.size() - 1, size_t(q * double(us.size())))]; };
    return {at(0.50), at(0.99), at(0.999)};
}

// Round trips of one request over one connection, in microseconds.
std::vector<double> roundTrips(uint16_t port, const std::string& request, size_t replySize, int count)
{
    std::vector<double> us;
    const int fd = connectTo(port);
    std::string got;
    if (fd < 0 || !readExactly(fd, kBanner.size(), got))
        qFatal("no banner on port %d", port);
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        if (!writeAll(fd, request) || !readExactly(fd, replySize, got))
            qFatal("request %d failed after %zu bytes: %s", i, got.size(), got.c_str());
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    ::close(fd);
    return us;
}

// The baseline: accepts, sends the banner, and answers every line ending in LF with `reply`.
class BaselineServer
{
public:
    explicit BaselineServer(std::string reply) : m_reply(std::move(reply))
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&at), sizeof(at));
        ::listen(m_fd, 128);
        socklen_t len = sizeof(at);
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&at), &len);
        m_port = ntohs(at.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~BaselineServer()
    {
        m_stop = true;
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        m_thread.join();
    }
    uint16_t port() const { return m_port; }

private:
    void run()
    {
        while (!m_stop) {
            const int client = ::accept(m_fd, nullptr, nullptr);
            if (client < 0)
                return;
            const int one = 1;
            ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
            std::thread([this, client] {
                writeAll(client, kBanner);
                char buffer[8192];
                ssize_t got;
                while ((got = ::read(client, buffer, sizeof(buffer))) > 0) {
                    for (ssize_t i = 0; i < got; ++i) {
                        if (buffer[i] == '\n')
                            writeAll(client, m_reply);
                    }
                }
                ::close(client);
            }).detach();
        }
    }

    std::string m_reply;
    int m_fd = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

uint16_t freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof(at));
    socklen_t len = sizeof(at);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &len);
    ::close(fd);
    return ntohs(at.sin_port);
}

// 1,000 connections at once: all connect together, as fast as this loop opens them, and
// each, as soon as its banner is there, sends its request and waits for the answer. Returns how
// many got both within 150 s; with a backlog smaller than the burst, the kernel leaves some of
// them connected yet never served.
int simultaneous(uint16_t port, const std::string& request, size_t replySize, int count)
{
    struct Connection
    {
        int fd;
        std::string got;
        bool asked = false;
        bool done = false;
    };
    std::vector<Connection> connections;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < count; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to));
        connections.push_back({fd, {}});
    }
    const auto deadline = Clock::now() + std::chrono::seconds(150);
    int finished = 0;
    int answered = 0;
    while (finished < count && Clock::now() < deadline) {
        std::vector<pollfd> waiting;
        std::vector<Connection*> owner;
        for (Connection& c : connections) {
            if (!c.done) {
                waiting.push_back({c.fd, POLLIN, 0});
                owner.push_back(&c);
            }
        }
        if (::poll(waiting.data(), waiting.size(), 1000) <= 0)
            continue;
        for (size_t k = 0; k < waiting.size(); ++k) {
            if (!waiting[k].revents)
                continue;
            Connection& c = *owner[k];
            char buffer[512];
            const ssize_t n = ::read(c.fd, buffer, sizeof(buffer));
            if (n <= 0) {
                c.done = true;
                ++finished;
                continue;
            }
            c.got.append(buffer, size_t(n));
            if (!c.asked && c.got.size() >= kBanner.size()) {
                if (c.got.compare(0, kBanner.size(), kBanner) != 0) {
                    c.done = true;
                    ++finished;
                    continue;
                }
                c.asked = true;
                ::send(c.fd, request.data(), request.size(), MSG_NOSIGNAL);
            }
            if (c.asked && c.got.size() >= kBanner.size() + replySize) {
                c.done = true;
                ++finished;
                ++answered;
            }
        }
    }
    for (Connection& c : connections)
        ::close(c.fd);
    return answered;
}

// The browser's path: torvane-link-host as a child with its stdin and stdout on pipes, as a
// browser starts it, and fills sent to it as native messages (native-endian length + JSON).
class HostClient
{
public:
    HostClient(const QString& exe, uint16_t port)
    {
        int toHost[2];
        int fromHost[2];
        if (::pipe(toHost) != 0 || ::pipe(fromHost) != 0)
            qFatal("no pipes");
        const QByteArray path = QFile::encodeName(exe);
        const std::string origin = std::string("chrome-extension://") + BrowserIds::ChromiumExtensionId + "/";
        const std::string portText = std::to_string(port);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(toHost[0], 0);
            ::dup2(fromHost[1], 1);
            for (int fd : {toHost[0], toHost[1], fromHost[0], fromHost[1]})
                ::close(fd);
            ::setenv("TORVANE_LINK_PORT", portText.c_str(), 1);
            // As Chromium starts it: with the add-on's origin.
            ::execl(path.constData(), path.constData(), origin.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(toHost[0]);
        ::close(fromHost[1]);
        m_in = toHost[1];
        m_out = fromHost[0];
    }
    ~HostClient()
    {
        // End of input ends the host, as when the browser closes.
        ::close(m_in);
        ::close(m_out);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }

    // One fill; false unless the host answers it as filled.
    bool fill(int id, const std::string& url)
    {
        const std::string json = "{\"id\":" + std::to_string(id) + ",\"command\":\"fill\",\"url\":\"" + url + "\"}";
        const auto length = uint32_t(json.size());
        std::string message(reinterpret_cast<const char*>(&length), sizeof(length));
        message += json;
        if (!writeAll(m_in, message))
            return false;
        std::string got;
        if (!readExactly(m_out, sizeof(uint32_t), got))
            return false;
        uint32_t replyLength = 0;
        std::memcpy(&replyLength, got.data(), sizeof(replyLength));
        const std::string head = got.substr(sizeof(uint32_t));
        if (!readExactly(m_out, replyLength - head.size(), got))
            return false;
        return (head + got).find("\"filled\"") != std::string::npos;
    }

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
};

std::vector<double> hostRoundTrips(HostClient& host, const std::string& url, int count)
{
    std::vector<double> us;
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        if (!host.fill(i + 1, url))
            qFatal("fill %d through the host failed", i + 1);
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    return us;
}

// Direct fills that each open a connection of their own, as the host must.
std::vector<double> freshConnectionRoundTrips(uint16_t port, const std::string& request, size_t replySize, int count)
{
    std::vector<double> us;
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        const int fd = connectTo(port);
        std::string got;
        if (fd < 0 || !readExactly(fd, kBanner.size(), got) || !writeAll(fd, request) ||
            !readExactly(fd, replySize, got))
            qFatal("fresh-connection request %d failed", i);
        ::close(fd);
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    return us;
}

struct Program
{
    QProcess process;
    uint16_t port = 0;
};

// A temporary home with a never-asked user whose list is `bench`, and Torvane started in it;
// ready once it answers `request` with `replySize` bytes.
void startProgram(Program& program, const QString& exe, const QString& home, const BenchList& bench,
                  const std::string& request, size_t replySize)
{
    for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
        const QString path = home + u'/' + QString::fromLatin1(var);
        QDir().mkpath(path);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv(var, QFile::encodeName(path));
    }
    const QString dataDir = home + QStringLiteral("/XDG_DATA_HOME/Torvane/");
    QDir().mkpath(dataDir + QStringLiteral("Users"));
    SettingsStore store;
    for (const Result& written :
         {saveUserFile(bench.list, dataDir, QStringLiteral("Bench"), QStringLiteral("haslo-bench")),
          store.writeString(QStringLiteral("Bench_MasterPassword"),
                            MasterRecord::toStored(QStringLiteral("1000haslo-bench"), QStringLiteral("Qzeburnifta"))),
          store.writeString(QStringLiteral("LastUser"), QStringLiteral("Bench")),
          store.writeFlag(QStringLiteral("AutoStart"), false)}) {
        if (!written) {
            std::fprintf(stderr, "%s\n", qPrintable(written.text()));
            std::exit(1);
        }
    }

    program.port = freePort();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TORVANE_LINK_PORT"), QString::number(program.port));
    program.process.setProcessEnvironment(env);
    program.process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.process.start(exe, {});
    if (!program.process.waitForStarted())
        qFatal("cannot start %s", qPrintable(exe));
    for (int attempt = 0; attempt < 600; ++attempt) {
        const int fd = connectTo(program.port);
        std::string got;
        if (fd >= 0 && readExactly(fd, kBanner.size(), got) && writeAll(fd, request)) {
            pollfd p{fd, POLLIN, 0};
            const bool answered = ::poll(&p, 1, 500) > 0 && readExactly(fd, replySize, got);
            ::close(fd);
            if (answered)
                return;
        } else if (fd >= 0) {
            ::close(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    qFatal("Torvane did not answer");
}

// The bytes Torvane answers for `page`: the four form-field cells of its entry, in the code page.
std::string fillReplyFor(const CredentialList& list, const QString& page)
{
    const int row = list.findByUrl(page);
    if (row < 0)
        qFatal("the bench list has no entry for its own page");
    const QString text = QStringLiteral("EL:") + list.cell(row, CredentialEntry::Login) + QStringLiteral("\r\nEP:") +
                         list.cell(row, CredentialEntry::Password) + QStringLiteral("\r\nE1:") +
                         list.cell(row, CredentialEntry::P1) + QStringLiteral("\r\nE2:") +
                         list.cell(row, CredentialEntry::P2) + QStringLiteral("\r\n");
    return AnsiCodePage::fromUnicode(text).toStdString();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    (void)initialiseSodium();
    const QString exe = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                 : QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/Torvane");
    const QString hostExe = QFileInfo(exe).absolutePath() + QStringLiteral("/torvane-link-host");
    // Room for 1,000 connections on both sides.
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, 8192);
    setrlimit(RLIMIT_NOFILE, &files);

    out << "link benchmark: round trip of a URL request for the last entry, " << kRequests
        << " requests, microseconds\n";
    bool allServed = true;
    std::vector<int> sizes{100, 10000, 100000};
    if (argc > 2)
        sizes = {std::atoi(argv[2])};
    // Every size's program runs from the start, so that the plain fills of all sizes and their
    // floors can be measured in turn, a block of each at a time: a machine that slows down for
    // a while then slows them all alike, and their ratios keep their meaning.
    struct Size
    {
        int entries = 0;
        QTemporaryDir home;
        Program program;
        BenchList bench;
        std::string url, request, reply;
        std::unique_ptr<BaselineServer> baseline;
        std::vector<double> base, real;
    };
    std::vector<std::unique_ptr<Size>> all;
    for (const int entries : sizes) {
        auto size = std::make_unique<Size>();
        size->entries = entries;
        makeBenchList(size->bench, entries);
        // The page of the last entry as the browser asks for it (with a query the lookup cuts).
        size->url = size->bench.lastPage.toStdString();
        size->request = "URL:" + size->url + "\r\n";
        size->reply = fillReplyFor(size->bench.list, size->bench.lastPage);
        startProgram(size->program, exe, size->home.path(), size->bench, size->request, size->reply.size());
        size->baseline = std::make_unique<BaselineServer>(size->reply);
        all.push_back(std::move(size));
    }
    constexpr int kBlocks = 20;
    for (int block = 0; block < kBlocks; ++block) {
        for (const auto& size : all) {
            for (auto [port, into] : {std::pair{size->baseline->port(), &size->base},
                                      std::pair{size->program.port, &size->real}}) {
                const std::vector<double> us =
                    roundTrips(port, size->request, size->reply.size(), kRequests / kBlocks);
                into->insert(into->end(), us.begin(), us.end());
            }
        }
    }
    // The fill of the smallest list is the yardstick of the larger ones.
    const double smallestP50 = percentiles(all.front()->real).p50;
    const bool fillsOnly = argc > 3 && std::strcmp(argv[3], "--fills-only") == 0;
    const auto stopProgram = [](Program& program) {
        program.process.terminate();
        program.process.waitForFinished(10000);
    };
    for (const auto& size : all) {
        const int entries = size->entries;
        Program& program = size->program;
        const std::string& url = size->url;
        const std::string& request = size->request;
        const std::string& reply = size->reply;
        const Percentiles base = percentiles(size->base);
        const Percentiles real = percentiles(size->real);
        out << qSetFieldWidth(0) << entries << " entries: Torvane p50 " << real.p50 << " p99 " << real.p99
            << " p99.9 " << real.p999 << " | baseline p50 " << base.p50 << " p99 " << base.p99 << " p99.9 "
            << base.p999 << " | p50 ratio to the raw-socket floor " << QString::number(real.p50 / base.p50, 'f', 2)
            << ", to " << sizes.front() << " entries " << QString::number(real.p50 / smallestP50, 'f', 2) << '\n';
        out.flush();
        if (fillsOnly) {
            stopProgram(program);
            continue;
        }

        // Through the native-messaging host, as a browser's fill goes.
        constexpr int kHostRequests = 2000;
        {
            HostClient host(hostExe, program.port);
            const Percentiles viaHost = percentiles(hostRoundTrips(host, url, kHostRequests));
            const Percentiles direct = percentiles(roundTrips(program.port, request, reply.size(), kHostRequests));
            const Percentiles fresh =
                percentiles(freshConnectionRoundTrips(program.port, request, reply.size(), kHostRequests));
            out << "   through torvane-link-host (" << kHostRequests << " fills): p50 " << viaHost.p50 << " p99 "
                << viaHost.p99 << " | direct p50 " << direct.p50 << " | direct, new connection each p50 "
                << fresh.p50 << " | p50 ratio to direct " << QString::number(viaHost.p50 / direct.p50, 'f', 2)
                << ", to a new connection each " << QString::number(viaHost.p50 / fresh.p50, 'f', 2) << '\n';
            out.flush();
        }

        // The same requests while another connection keeps sending captures of new pages, each
        // stored and saved with the whole list. The fill of the new page that follows each one is
        // answered once the capture is saved; the next comes 50 ms after that, so that captures
        // never pile up faster than a large list can be saved.
        std::atomic<bool> stop{false};
        std::atomic<int> captures{0};
        std::thread capturer([&] {
            const int fd = connectTo(program.port);
            std::string got;
            readExactly(fd, kBanner.size(), got);
            const std::string stored = "EL:login=a\r\nEP:password=b\r\nE1:\r\nE2:\r\n";
            for (int i = 0; !stop; ++i) {
                const std::string page = "https://nowa" + std::to_string(i) + ".pl/";
                const std::string lines = "EName:Nowa " + std::to_string(i) + "\r\nEWWW:" + page +
                                          "\r\nELogin:login=a\r\nEPass:password=b\r\nE1:\r\nE2:\r\nURL:" + page +
                                          "\r\n";
                if (!writeAll(fd, lines) || !readExactly(fd, stored.size(), got))
                    break;
                if (got != stored)
                    qFatal("capture %d was not stored: %s", i, got.c_str());
                ++captures;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            ::close(fd);
        });
        const Percentiles busy = percentiles(roundTrips(program.port, request, reply.size(), kRequests / 4));
        stop = true;
        capturer.join();
        out << "   while captures are saved (" << captures << " stored): p50 " << busy.p50 << " p99 " << busy.p99
            << " p99.9 " << busy.p999 << '\n';
        out.flush();

        constexpr int kBurst = 1000;
        const auto burstStart = Clock::now();
        const int served = simultaneous(program.port, request, reply.size(), kBurst);
        out << "   " << kBurst << " connections at once: served " << served << '/' << kBurst
            << " (banner and answer) in " << std::chrono::duration<double>(Clock::now() - burstStart).count()
            << " s" << (served == kBurst ? "" : "  << NOT ALL SERVED") << '\n';
        allServed = allServed && served == kBurst;
        out.flush();
        stopProgram(program);
    }
    // A burst that was not served whole fails the run.
    return allServed ? 0 : 1;
}
