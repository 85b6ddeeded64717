// The serial port against a real pseudo-terminal: the test holds the master
// side and plays the base station; the port under test opens the slave.
#include "platform/serial_port.h"

#include "link/result_codes.h"
#include "wait_for.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace padlink {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Hands the condition and a five-second limit to test_support::waitFor, so a wait that never comes
// true fails the surrounding ASSERT instead of hanging the test run.
bool waitUntil(const std::function<bool()>& condition) {
    return test_support::waitFor(condition, std::chrono::seconds(5));
}

// Owns the master side of a fresh pseudo-terminal; if opening, granting, unlocking or naming
// fails, slavePath stays empty and the fixture's SetUp stops the test.
class PseudoTerminal {
  public:
    PseudoTerminal() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) {
            char name[128];
            if (ptsname_r(master_, name, sizeof name) == 0) {
                slavePath_ = name;
            }
        }
    }
    // The fixture declares pty before port, so the port closes its slave side before this
    // destructor closes the master.
    ~PseudoTerminal() {
        if (master_ >= 0) {
            ::close(master_);
        }
    }
    const std::string& slavePath() const { return slavePath_; }

    // A write on the master may take only part of the bytes, hence the loop; a failing ASSERT_GT
    // leaves only this function, and the test still fails.
    void send(const Bytes& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
            ASSERT_GT(n, 0);
            done += static_cast<std::size_t>(n);
        }
    }
    // What the port wrote, `count` bytes (or fewer if they do not come).
    Bytes receive(std::size_t count) {
        Bytes bytes;
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (bytes.size() < count && Clock::now() < deadline) {
            pollfd entry{master_, POLLIN, 0};
            if (poll(&entry, 1, 100) > 0) {
                std::uint8_t chunk[8192];
                const ssize_t n =
                    ::read(master_, chunk, std::min(sizeof chunk, count - bytes.size()));
                if (n > 0) {
                    bytes.insert(bytes.end(), chunk, chunk + n);
                }
            }
        }
        return bytes;
    }

  private:
    int master_ = -1;
    std::string slavePath_;
};

// A sound reply frame with `payload` bytes.
Bytes requestFrame(std::size_t payload) {
    Bytes frame(kHeaderSize + payload);
    frame[2] = 0x0c;
    frame[3] = 2;
    frame[7] = 0x01;
    for (std::size_t i = kHeaderSize; i < frame.size(); ++i) {
        frame[i] = static_cast<std::uint8_t>(i);
    }
    sealFrame(frame, frame.size());
    return frame;
}

// Seven arbitrary bytes that serve as the outgoing poll; write copies them to the "TX:" traffic
// text.
const Bytes kPoll{0x0c, 0x0b, 0x0a, 0x0a, 0xef, 0x7b, 0xcd};

class SerialPortOnPty : public ::testing::Test {
  protected:
    // Every traffic text the port produces is collected in order, so tests can compare the exact
    // log lines.
    void SetUp() override {
        ASSERT_FALSE(pty.slavePath().empty());
        port.setTrafficSink([this](std::string_view text) { traffic.emplace_back(text); });
    }
    // readInterval becomes the port's settle delay, so the default of 10 is what the pause hook in
    // the burst test expects to receive.
    void openPort(int readTimeout = 30, int readInterval = 10) {
        ASSERT_EQ(port.open(pty.slavePath(), readTimeout, readInterval), kSuccess);
    }
    // Sends the bytes and waits until the port has them all waiting.
    void arrive(const Bytes& bytes) {
        const int before = port.bytesWaiting();
        pty.send(bytes);
        ASSERT_TRUE(waitUntil(
            [&] { return port.bytesWaiting() >= before + static_cast<int>(bytes.size()); }));
    }
    // Fills the buffer with 0xEE and sets length to 777 first, so untouched() can prove that a
    // dropped or rejected reply left both alone.
    int read() {
        buffer.fill(0xEE);
        length = 777;
        return port.readReply(buffer, length);
    }
    Bytes delivered() const { return Bytes(buffer.begin(), buffer.begin() + length); }
    bool untouched() const {
        return length == 777 &&
               std::all_of(buffer.begin(), buffer.end(), [](auto b) { return b == 0xEE; });
    }

    PseudoTerminal pty;
    SerialPort port;
    std::vector<std::string> traffic;
    std::array<std::uint8_t, kMaxFrameSize> buffer{};
    std::uint32_t length = 0;
};

// COM0 fails the number >= 1 check, bare COM fails the size > 3 check, and COM1x fails the digit
// check; each passes through unchanged.
TEST(SerialPortNames, ComNumbersMapToTtyS) {
    const std::pair<const char*, const char*> cases[] = {
        {"COM1", "/dev/ttyS0"},
        {"COM12", "/dev/ttyS11"},
        {"com3", "/dev/ttyS2"},
        {"COM0", "COM0"},
        {"COM", "COM"},
        {"COM1x", "COM1x"},
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"/dev/pts/3", "/dev/pts/3"},
    };
    for (const auto& [name, path] : cases) {
        EXPECT_EQ(devicePath(name), path);
    }
}

// /dev/null and a plain temporary file both open, but tcgetattr fails on them, so they give 1002
// rather than 1001.
TEST(SerialPortOpen, FailuresGiveTheirCodesAndLeaveThePortClosed) {
    char file[] = "/tmp/padlink-serial-XXXXXX";
    const int fd = mkstemp(file);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // The reason keeps the system's words, so the log says why the port failed.
    const std::tuple<std::string, int, std::string> cases[] = {
        {"/nonexistent/ttyS99", kOpenFailed,
         "cannot open /nonexistent/ttyS99: No such file or directory"},
        {"/dev/null", kGetStateFailed, "no terminal settings on /dev/null: "},
        {file, kGetStateFailed, std::string("no terminal settings on ") + file + ": "},
    };
    for (const auto& [path, code, reason] : cases) {
        SerialPort port;
        EXPECT_EQ(port.open(path, 30, 30), code) << path;
        // rfind(reason, 0) == 0 tests that the message starts with the expected prefix; the size
        // check then requires the system's own error text after it.
        EXPECT_EQ(port.openError().rfind(reason, 0), 0u) << port.openError();
        EXPECT_GT(port.openError().size(), reason.size() - 1) << "the system's reason is kept";
        EXPECT_FALSE(port.isOpen()) << path;
        EXPECT_EQ(port.write(kPoll), kWriteFailed) << path;
    }
    // The /dev/null and file cases stored their descriptors in lastOpenedPort; close() resets it
    // to -1 only because the value still matches.
    EXPECT_EQ(lastOpenedPort.load(), -1);
    ::unlink(file);
}

// These bits are the ones cfmakeraw clears plus the 9600 8N1 settings that open() verifies.
TEST_F(SerialPortOnPty, OpenSetsRawLineAndRecordsTheLastPort) {
    openPort();
    termios settings{};
    ASSERT_EQ(tcgetattr(port.fd(), &settings), 0);
    EXPECT_EQ(cfgetispeed(&settings), B9600);
    EXPECT_EQ(cfgetospeed(&settings), B9600);
    EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(settings.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(settings.c_iflag & (IXON | IXOFF | ICRNL), 0u);
    EXPECT_EQ(settings.c_oflag & OPOST, 0u);

    EXPECT_EQ(lastOpenedPort.load(), port.fd());
    // TIOCMGET fails on a pseudo-terminal, so dataSetReady returns nothing instead of a DSR state.
    EXPECT_FALSE(dataSetReady(port.fd()).has_value()) << "a pty cannot report modem lines";
    port.close();
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(lastOpenedPort.load(), -1);
}

TEST_F(SerialPortOnPty, WriteSendsEveryByteAndDiscardsEarlierInput) {
    openPort();
    // These three bytes are still queued when write purges input after tcdrain, so the read
    // afterwards finds nothing.
    arrive({0x55, 0x66, 0x77});  // a late answer to the previous poll
    ASSERT_EQ(port.write(kPoll), kSuccess);
    EXPECT_EQ(pty.receive(kPoll.size()), kPoll);
    EXPECT_EQ(port.bytesWaiting(), 0);
    EXPECT_EQ(read(), kNothingReceived);
    EXPECT_EQ(traffic.front(), "TX:0c 0b 0a 0a ef 7b cd ");

    // A full frame is not cut short by a partial write.
    const Bytes big = requestFrame(kMaxFrameSize - kHeaderSize);
    Bytes got;
    // The peer drains the master while write runs, so a write that hits EAGAIN can wait for
    // POLLOUT and finish within its deadline if the pseudo-terminal queue fills.
    std::thread peer([&] { got = pty.receive(big.size()); });
    EXPECT_EQ(port.write(big), kSuccess);
    peer.join();
    EXPECT_EQ(got, big);
}

// Trace: readReply asks for the 9 waiting bytes, then calls the first pause, which delivers the
// other 20; bytesWaiting is then 20, so they are read too. The second pause is followed by zero
// waiting bytes, which ends the loop, giving two pauses and one 29-byte reply.
TEST_F(SerialPortOnPty, BurstsWithinTheSettleDelayAreOneReply) {
    openPort();
    const Bytes frame = requestFrame(20);
    const Bytes first(frame.begin(), frame.begin() + 9);
    const Bytes second(frame.begin() + 9, frame.end());
    int pauses = 0;
    // The second burst lands while the reader waits out its settle delay.
    port.setPause([&](int ms) {
        EXPECT_EQ(ms, 10);
        if (pauses++ == 0) {
            arrive(second);
        }
    });
    arrive(first);
    ASSERT_EQ(read(), kSuccess);
    EXPECT_EQ(delivered(), frame);
    EXPECT_EQ(pauses, 2);
}

// With no second burst during the settle delay, the reply ends after the 12 header bytes; the
// remainder that arrives later is discarded by the purge in the next write.
TEST_F(SerialPortOnPty, ALongerPauseSplitsTheReplyAndTheRestIsPurged) {
    openPort();
    const Bytes frame = requestFrame(20);
    const Bytes head(frame.begin(), frame.begin() + 12);
    arrive(head);
    ASSERT_EQ(read(), kSuccess);
    EXPECT_EQ(delivered(), head) << "12 bytes go on unchecked";

    arrive(Bytes(frame.begin() + 12, frame.end()));
    ASSERT_EQ(port.write(kPoll), kSuccess);
    EXPECT_EQ(read(), kNothingReceived);
}

TEST_F(SerialPortOnPty, SilenceGives1007AfterTheTimeOuts) {
    struct Case {
        int readTimeout, readInterval;
        // With 30 and 10: one byte asked gives a total deadline of 5 + 30 × 1 = 35 ms, plus the 10
        // ms settle pause, so at least 45 ms. With 0 and 0: 5 ms, and the pause returns at once.
        milliseconds atLeast;  // one byte asked: timeout x 1 + 5, then the settle delay
    };
    const Case cases[] = {{30, 10, milliseconds(45)}, {0, 0, milliseconds(5)}};
    for (const auto& c : cases) {
        openPort(c.readTimeout, c.readInterval);
        traffic.clear();
        const auto start = Clock::now();
        EXPECT_EQ(read(), kNothingReceived);
        EXPECT_GE(Clock::now() - start, c.atLeast);
        EXPECT_TRUE(untouched());
        // An empty read still emits the bare "RX:" text, one per call.
        EXPECT_EQ(traffic, (std::vector<std::string>{"RX:"}));
    }
}

// Each case pins one of readReply's three outcomes: delivered (0 with data), dropped (0 with
// buffer and length untouched) or rejected (1009).
TEST_F(SerialPortOnPty, AcceptanceRulesDecideWhatIsDelivered) {
    openPort();
    Bytes wrongLength12 = requestFrame(0);
    wrongLength12[6] = 0x40;
    Bytes badCrc13 = requestFrame(1);
    badCrc13[9] ^= 0xFF;
    Bytes ready = requestFrame(8);
    ready[3] = kReadyType;
    Bytes radioTest = requestFrame(25);
    radioTest[7] = kRadioTestCommand;
    radioTest[8] ^= 0xFF;
    struct Case {
        const char* name;
        Bytes reply;
        int rc;
        bool delivered;
    };
    const Case cases[] = {
        {"sound frame", requestFrame(30), kSuccess, true},
        {"12 bytes, wrong length", wrongLength12, kSuccess, true},
        {"13 bytes, bad crc", badCrc13, kReplyRejected, false},
        {"type 4", ready, kSuccess, false},
        {"radio test, bad crc", radioTest, kSuccess, true},
    };
    for (const auto& c : cases) {
        arrive(c.reply);
        EXPECT_EQ(read(), c.rc) << c.name;
        if (c.delivered) {
            EXPECT_EQ(delivered(), c.reply) << c.name;
        } else {
            EXPECT_TRUE(untouched()) << c.name;
        }
    }
}

TEST_F(SerialPortOnPty, TrafficTextsOfReplies) {
    openPort();
    // Twelve zero bytes are logged as the bare "RX:" because readReply special-cases that exact
    // text. Any other reply is logged as two hex digits and a space per byte.
    arrive(Bytes(12, 0x00));
    EXPECT_EQ(read(), kSuccess);
    arrive({0x01, 0xab});
    EXPECT_EQ(read(), kSuccess);
    EXPECT_EQ(traffic, (std::vector<std::string>{"RX:", "RX:01 ab "}));
}

// The read stops once kMaxFrameSize bytes are collected; such a full buffer is rejected, and the
// purge discards everything left in the queue.
TEST_F(SerialPortOnPty, AReplyLongerThanAFrameStopsAtTheBuffer) {
    openPort();
    pty.send(Bytes(kMaxFrameSize + 900, 0x11));
    ASSERT_TRUE(waitUntil([&] { return port.bytesWaiting() > 0; }));
    EXPECT_EQ(read(), kReplyRejected);
    EXPECT_TRUE(untouched());
}

TEST_F(SerialPortOnPty, StatusReadFindsTheFrameInWhateverArrives) {
    openPort();
    const Bytes status{0x00, 0x01, 0x00, 0x07, 0x01, 0x00, 0x0C, 0x05, 0x00, 0x00, 0x00, 0x0C};
    // The status frame starts at offset 3, behind three bytes of noise, so the sliding window
    // finds it on its fourth position.
    Bytes noisy{0xde, 0xad, 0x00};
    noisy.insert(noisy.end(), status.begin(), status.end());
    // Byte 11 no longer matches, so no 12-byte window among these 14 bytes qualifies. readStatus
    // then returns 1007 with length 14, after copying every byte.
    Bytes noMatch = status;
    noMatch[11] = 0x0D;
    noMatch.insert(noMatch.end(), {0x00, 0x01});
    struct Case {
        const char* name;
        Bytes arriving;
        int rc;
        std::uint32_t length;
    };
    const Case cases[] = {
        {"exact", status, kSuccess, 12},
        {"behind noise", noisy, kSuccess, 12},
        {"no window matches", noMatch, kNothingReceived, 14},
        {"fewer than 12", Bytes(status.begin(), status.begin() + 11), kNothingReceived, 777},
    };
    for (const auto& c : cases) {
        std::array<std::uint8_t, kStatusBufferSize> status100{};
        std::uint32_t statusLength = 777;
        traffic.clear();
        arrive(c.arriving);
        EXPECT_EQ(port.readStatus(status100, statusLength), c.rc) << c.name;
        EXPECT_EQ(statusLength, c.length) << c.name;
        if (c.rc == kSuccess) {
            EXPECT_EQ(Bytes(status100.begin(), status100.begin() + 12), status) << c.name;
        } else {
            EXPECT_EQ(Bytes(status100.begin(), status100.begin() + c.arriving.size()), c.arriving)
                << c.name;
        }
        ASSERT_EQ(traffic.size(), 1u);
        EXPECT_EQ(traffic[0].rfind("DLRX:", 0), 0u) << c.name;
        // The text is the five characters "DLRX:" plus three characters ("xx ") for each byte
        // received.
        EXPECT_EQ(traffic[0].size(), 5 + 3 * c.arriving.size()) << c.name;
    }
}

}  // namespace
}  // namespace padlink
