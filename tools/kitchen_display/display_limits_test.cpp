// The display's port under attack, against the real cookhub program: whatever a crowd
// of clients without the key does to the port (a thousand idle connections and a
// hundred slow ones, held for as long as the test runs, the program limited to 1,024
// open files), the station page still loads, orders still print, and the program's
// files and memory come back once the crowd leaves. Loopback only.
#include "display_installation.h"
#include "wait_for.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <vector>

using namespace Qt::StringLiterals;
using kitchen_display::Cookhub;
using kitchen_display::Home;
using kitchen_display::httpStatus;

namespace {

const QString kKey = u"limits-test-key-of-the-kitchen"_s;

bool waitFor(const std::function<bool()>& done, int milliseconds) {
    return test_support::waitFor(done, std::chrono::milliseconds(milliseconds),
                                 test_support::deliverEvents);
}

int openFiles(qint64 pid) {
    return int(
        QDir(u"/proc/%1/fd"_s.arg(pid)).entryList(QDir::NoDotAndDotDot | QDir::System).size());
}

qint64 residentKiB(qint64 pid) {
    QFile status(u"/proc/%1/status"_s.arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

int ticketFiles(const Home& home) {
    int files = 0;
    QDirIterator it(home.printers(), {u"*.txt"_s}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++files;
    }
    return files;
}

// Clients without the key: idle ones that never send, slow ones that send a byte of
// a request now and then. Whatever the server closes is opened again.
class Crowd {
  public:
    Crowd(quint16 port, int idle, int slow) : port_(port) {
        sockets_.resize(size_t(idle + slow), -1);
        slow_ = slow;
    }
    ~Crowd() {
        for (int fd : sockets_)
            if (fd >= 0)
                ::close(fd);
    }
    // Opens what is closed and gives each slow client its next byte.
    void hold() {
        for (size_t i = 0; i < sockets_.size(); ++i) {
            int& fd = sockets_[i];
            if (fd >= 0) {
                char buffer[512];
                const ssize_t got = ::recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
                if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                    ::close(fd);
                    fd = -1;
                }
            }
            if (fd < 0)
                fd = open();
            if (fd >= 0 && i < size_t(slow_))
                (void)::send(fd, "G", 1, MSG_DONTWAIT | MSG_NOSIGNAL);
        }
    }

  private:
    int open() const {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return -1;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port_);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0 &&
            errno != EINPROGRESS) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    quint16 port_;
    int slow_ = 0;
    std::vector<int> sockets_;
};

TEST(KitchenDisplayLimits, ACrowdOnThePortNeitherStopsPrintingNorKeepsItsFiles) {
    // The crowd's own 1,100 sockets need more than the usual 1,024 files here.
    rlimit files{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    ASSERT_GE(files.rlim_max, rlim_t(4096)) << "the test needs 4,096 open files";
    files.rlim_cur = files.rlim_max;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);

    // Under AddressSanitizer freed memory waits in a quarantine of 256 MiB before it
    // is used again: held small, the program's memory says what it really keeps.
    const QByteArray sanitizer = qgetenv("ASAN_OPTIONS");
    qputenv("ASAN_OPTIONS", sanitizer + (sanitizer.isEmpty() ? "" : ":") +
                                "quarantine_size_mb=1:allocator_release_to_os_interval_ms=100");
    Home home;
    ASSERT_EQ(home.prepare(), QString());
    Cookhub cookhub(home, kKey);
    cookhub.setOpenFileLimit(1024);
    ASSERT_TRUE(cookhub.start()) << cookhub.error().toStdString();
    ASSERT_TRUE(home.waitForQueue(90000)) << cookhub.log().toStdString();
    const quint16 port = quint16(QUrl(cookhub.origin()).port());
    const qint64 pid = cookhub.processId();
    // The seed's orders print first; the figures are taken once they have.
    ASSERT_TRUE(waitFor([&] { return ticketFiles(home) > 0; }, 90000))
        << cookhub.log().toStdString();
    ASSERT_EQ(httpStatus(cookhub.stationUrl(1)), 200);
    // The baseline once the page's own connections are gone: the program's open files
    // hold still for a second.
    EXPECT_TRUE(waitFor(
        [&] {
            const int now = openFiles(pid);
            return test_support::holdsFor([&] { return openFiles(pid) == now; },
                                          std::chrono::seconds(1), test_support::deliverEvents);
        },
        30000));
    const int filesBefore = openFiles(pid);
    const qint64 memoryBefore = residentKiB(pid);

    int mostFiles = 0;
    qint64 mostMemory = 0;
    {
        Crowd crowd(port, 1000, 100);
        const auto holdFor = [&](int milliseconds) {
            QDeadlineTimer deadline(milliseconds);
            while (!deadline.hasExpired()) {
                crowd.hold();
                mostFiles = qMax(mostFiles, openFiles(pid));
                mostMemory = qMax(mostMemory, residentKiB(pid));
                QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
            }
        };
        holdFor(3000);
        // A station page loads among them, and an order prints.
        EXPECT_EQ(httpStatus(cookhub.stationUrl(1)), 200) << "the page did not load";
        const int ticketsBefore = ticketFiles(home);
        ASSERT_TRUE(home.exec(kitchen_display::orderDishSql(u"B0901"_s, u"A09"_s, u"1001"_s, 1,
                                                            u"under the crowd"_s)));
        QDeadlineTimer printed(60000);
        while (ticketFiles(home) == ticketsBefore && !printed.hasExpired()) holdFor(500);
        EXPECT_GT(ticketFiles(home), ticketsBefore) << "no ticket printed under the crowd";
        EXPECT_TRUE(cookhub.running()) << cookhub.log().toStdString();
    }
    EXPECT_LE(mostFiles, filesBefore + 300) << "files held while the crowd stood";

    // The crowd gone, the program's files and memory come back.
    EXPECT_TRUE(waitFor([&] { return openFiles(pid) <= filesBefore + 2; }, 20000))
        << openFiles(pid) << " files, " << filesBefore << " before";
    EXPECT_LT(residentKiB(pid) - memoryBefore, 32 * 1024)
        << "KiB more than before; most while the crowd stood: " << mostMemory - memoryBefore;
    EXPECT_EQ(httpStatus(cookhub.stationUrl(1)), 200);
    std::printf(
        "open files: %d before, %d at most, %d after; resident KiB: %lld before, %lld "
        "at most, %lld after\n",
        filesBefore, mostFiles, openFiles(pid), memoryBefore, mostMemory, residentKiB(pid));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
