// For tests: a server-resolution responder on 127.0.0.1 that waits up to 5 s for one
// request and sends its answers, in order, to whoever asked. It must never bind or
// answer anything but the loopback address.
#pragma once

#include <QByteArray>

#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace cookhub::test {

// One answer datagram: 0x05, then the length of `data` (little-endian), then `data`.
inline QByteArray ssrpAnswer(const QByteArray& data) {
    QByteArray d;
    d += char(0x05);
    d += char(data.size() & 0xff);
    d += char((data.size() >> 8) & 0xff);
    return d + data;
}

class SsrpResponder {
  public:
    explicit SsrpResponder(std::vector<QByteArray> answers) : answers_(std::move(answers)) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~SsrpResponder() {
        thread_.join();
        ::close(fd_);
    }
    SsrpResponder(const SsrpResponder&) = delete;
    SsrpResponder& operator=(const SsrpResponder&) = delete;

    quint16 port() const { return port_; }
    // The request that came, once the responder has answered (read after the listing).
    QByteArray request() const { return request_; }

  private:
    void serve() {
        pollfd waiting{fd_, POLLIN, 0};
        if (::poll(&waiting, 1, 5000) != 1)
            return;
        char buffer[64];
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t n =
            ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
        request_ = QByteArray(buffer, n > 0 ? qsizetype(n) : 0);
        for (const QByteArray& a : answers_)
            ::sendto(fd_, a.constData(), size_t(a.size()), 0, reinterpret_cast<sockaddr*>(&from),
                     length);
    }

    std::vector<QByteArray> answers_;
    int fd_ = -1;
    quint16 port_ = 0;
    std::thread thread_;
    QByteArray request_;
};

}  // namespace cookhub::test
