// Window messages and the instance lock on real Unix sockets and files, each
// test in a private IPC folder.
#include "platform/window_messages.h"
#include "platform/single_instance.h"

#include "test_support/test_folder.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace padlink {
namespace {

// Each test gets its own IPC folder under a fresh TestFolder through PADLINK_IPC_DIR; windowFolder
// creates it on first use, so sockets from different tests never meet.
class WindowMessages : public ::testing::Test {
  protected:
    void SetUp() override {
        // An empty path means mkdtemp failed, and no test can run without the folder.
        ASSERT_FALSE(folder.path().empty());
        ASSERT_EQ(setenv("PADLINK_IPC_DIR", (folder.path() / "ipc").c_str(), 1), 0);
    }
    void TearDown() override { unsetenv("PADLINK_IPC_DIR"); }

    // A raw client that sends whatever bytes a faulty peer might.
    void sendRaw(const std::string& bytes, bool waitForClose) {
        // With waitForClose, the client reads until the server closes the connection, so the
        // server has finished with this peer before the next one connects.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, (windowFolder() / "Padlink").c_str());
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
        if (waitForClose) {
            char sink[16];
            while (::recv(fd, sink, sizeof sink, 0) > 0) {
            }
        }
        ::close(fd);
    }

    testing::TestFolder folder;
};

// The handler returns 41 plus the number of messages so far, so the two notices must get 42 and
// 43; the finder's connection arrives first but must not reach the handler.
TEST_F(WindowMessages, NoticeRoundTripCarriesDataAndResult) {
    std::mutex lock;
    std::vector<WindowMessage> received;
    WindowServer server("Padlink", [&](const WindowMessage& message) {
        const std::lock_guard guard(lock);
        received.push_back(message);
        return 41u + static_cast<std::uint32_t>(received.size());
    });
    ASSERT_TRUE(server.listening());
    EXPECT_EQ(server.socket(), folder.path() / "ipc" / "Padlink");

    const auto window = findWindow("Padlink");
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ(sendCopyData(*window, 7, "TC"), 42u);
    EXPECT_EQ(sendCopyData(*window, 0, "COMFL"), 43u);

    const std::lock_guard guard(lock);
    ASSERT_EQ(received.size(), 2u);  // the finder's empty connection is no message
    EXPECT_EQ(received[0].message, kCopyDataMessage);
    EXPECT_EQ(received[0].dwData, 7u);
    // data keeps all three cbData bytes, the trailing zero included.
    EXPECT_EQ(received[0].data, std::string("TC", 3));
    EXPECT_EQ(received[0].text(), "TC");
    EXPECT_EQ(received[1].text(), "COMFL");
}

// Each title fails differently: "" and the slash or dot forms are rejected by validTitle, "Nobody"
// has no socket, and 200 characters do not fit in sun_path.
TEST_F(WindowMessages, TitlesThatNameNoWindowFindNothing) {
    WindowServer server("Padlink", [](const WindowMessage&) { return 0u; });
    const std::string cases[] = {
        "", "Nobody", ".", "..", "../ipc/Padlink", "a/b", std::string(200, 'x')};
    for (const auto& title : cases) {
        EXPECT_FALSE(findWindow(title).has_value()) << title;
    }
    // A handle whose socket does not exist cannot be reached, which gives nullopt rather than 0.
    EXPECT_FALSE(sendCopyData(WindowHandle{folder.path() / "ipc" / "Nobody"}, 0, "XS"));
}

// This listener reads the header and closes without answering, so the send succeeds, the answer
// read hits end of stream, and the result is 0.
TEST_F(WindowMessages, ReceiverThatDiesWhileHandlingCountsAsReturned) {
    const auto path = windowFolder() / "Front";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    std::thread front([&] {
        const int peer = ::accept(listener, nullptr, nullptr);
        char header[12];
        ::recv(peer, header, sizeof header, MSG_WAITALL);
        ::close(peer);  // gone without an answer
    });
    EXPECT_EQ(sendCopyData(WindowHandle{path}, 3, "COMFL"), 0u);
    front.join();
    ::close(listener);
}

// Any message whose text is not "XS" adds 100, so the final total of 2 shows the handler ran
// exactly for the two "XS" messages and never for the broken ones.
TEST_F(WindowMessages, FaultyPeersNeitherCrashNorBlockTheWindow) {
    std::atomic<int> handled{0};
    WindowServer server("Padlink", [&](const WindowMessage& message) {
        handled += message.text() == "XS" ? 1 : 100;
        return 0u;
    });
    auto header = [](std::uint32_t message, std::uint32_t dwData, std::uint32_t size) {
        std::string bytes;
        for (std::uint32_t v : {message, dwData, size}) {
            for (int i = 0; i < 4; ++i) {
                bytes.push_back(static_cast<char>(v >> (8 * i)));
            }
        }
        return bytes;
    };
    // 0xFFFFFFFF is over kMaxCopyData, so the server closes without reading a body; waitForClose
    // waits for that close.
    sendRaw(header(0x4A, 0, 0xFFFFFFFFu), true);     // absurd length
    sendRaw(header(0x4A, 0, 100) + "short", false);  // ends mid-message
    sendRaw("\x4a\x00", false);                      // ends mid-header
    // cbData 2 with no zero byte: text() returns all of data, so this counts as the first "XS".
    sendRaw(header(0x4A, 0, 2) + "XS", true);        // no zero byte: still "XS"
    const auto window = findWindow("Padlink");
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ(sendCopyData(*window, 0, "XS"), 0u);
    EXPECT_EQ(handled.load(), 2);
}

// A peer that connects and sends nothing holds the window for the receive
// limit only; the notice behind it is handled after that.
TEST_F(WindowMessages, SilentPeerHoldsTheWindowOnlyForTheReceiveLimit) {
    // A 200 ms receive limit keeps the test short; the handler's return is the running count.
    std::atomic<int> handled{0};
    WindowServer server(
        "Padlink", [&](const WindowMessage&) { return static_cast<std::uint32_t>(++handled); },
        std::chrono::milliseconds(200));
    const int silent = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, server.socket().c_str());
    ASSERT_EQ(::connect(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // SO_RCVTIMEO bounds the recv below at 10 s, so a server that never drops the peer fails the
    // test instead of hanging it.
    timeval limit{10, 0};  // the test's own bound on the wait below
    ASSERT_EQ(::setsockopt(silent, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit), 0);

    // Runs on another thread because its finder and notice queue behind the silent peer until the
    // server drops it.
    auto notice = std::async(std::launch::async, [] {
        const auto window = findWindow("Padlink");
        return window ? sendCopyData(*window, 0, "XS") : std::nullopt;
    });
    // The window drops the silent peer: its connection ends without a result.
    char byte = 0;
    // A recv of zero means the server closed the silent connection after its 200 ms limit.
    EXPECT_EQ(::recv(silent, &byte, 1, 0), 0) << "the silent peer was not dropped";
    const bool answered = notice.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    ::close(silent);  // releases the window should it still wait
    ASSERT_TRUE(answered) << "the notice behind the silent peer was not handled";
    // 1 shows the notice was the first message handled; the silent peer and the finder never
    // reached the handler.
    EXPECT_EQ(notice.get(), std::optional<std::uint32_t>(1u));
}

// second's bind gets EADDRINUSE and its probe reaches first, so it gives up. Leaving the scope
// unlinks first's socket; the test then binds and closes a bare socket, leaving a file with no
// listener, which replacement's probe cannot reach, so it unlinks the file and binds again.
TEST_F(WindowMessages, StaleSocketIsReplacedButALiveOwnerKeepsItsTitle) {
    {
        WindowServer first("Padlink", [](const WindowMessage&) { return 1u; });
        WindowServer second("Padlink", [](const WindowMessage&) { return 2u; });
        EXPECT_TRUE(first.listening());
        EXPECT_FALSE(second.listening());
        EXPECT_EQ(sendCopyData(*findWindow("Padlink"), 0, "XS"), 1u);
    }
    // A socket file without a listener, as a crashed owner leaves it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, (windowFolder() / "Padlink").c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    WindowServer replacement("Padlink", [](const WindowMessage&) { return 3u; });
    ASSERT_TRUE(replacement.listening());
    EXPECT_EQ(sendCopyData(*findWindow("Padlink"), 0, "XS"), 3u);
}

// The test expects the lock file under XDG_RUNTIME_DIR, a second holder to be refused, and a child
// that exits while holding the lock not to block the next acquire.
TEST_F(WindowMessages, InstanceLockAdmitsOneHolderAndNotADeadOne) {
    ASSERT_EQ(setenv("XDG_RUNTIME_DIR", folder.path().c_str(), 1), 0);
    {
        InstanceLock first;
        InstanceLock second;
        EXPECT_TRUE(first.acquire("Padlink.exe"));
        EXPECT_FALSE(second.acquire("Padlink.exe"));
        EXPECT_TRUE(std::filesystem::exists(folder.path() / "Padlink.exe"));
    }
    // A holder that crashes without letting go.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        InstanceLock held;
        _exit(held.acquire("Padlink.exe") ? 0 : 1);
    }
    int status = 0;
    // The child exits 0 only if it acquired the lock, which this assertion checks before the next
    // lock is tried.
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    InstanceLock next;
    EXPECT_TRUE(next.acquire("Padlink.exe"));
    unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
}  // namespace padlink
