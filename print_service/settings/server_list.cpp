/*
 * Lists SQL Server instances by sending one SSRP request over UDP and collecting answers until a
 * deadline. The target comes from COOKHUB_SSRP_TARGET, or defaults to the broadcast address.
 * serverNamesFromAnswer checks each datagram's header, length and text and turns its records into
 * "server" or "server\instance" names. ListAvailableSQLServers merges those names
 * case-insensitively, up to a cap. A malformed answer is dropped whole rather than partly used.
 */
#include "server_list.h"

#include "platform/gbk_text.h"
#include "platform/socket_handle.h"

#include <chrono>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace cookhub {

namespace {

constexpr char kServerResponse = 0x05;
constexpr int kMaxNameBytes = 255;        // server and instance names, by the protocol
constexpr int kMaxNames = 1000;           // more is no list an operator can choose from
constexpr size_t kMaxAnswer = 3 + 65535;  // the type, the length field and its data

// Any control character or U+FFFD fails the text, and with it the whole answer.
bool plainText(const QString& text) {
    for (QChar c : text) {
        if (c.unicode() < 0x20 || c == QChar::ReplacementCharacter)
            return false;
    }
    return true;
}

}  // namespace

std::optional<SsrpTarget> ssrpTargetFromEnvironment(QString* error) {
    if (!qEnvironmentVariableIsSet("COOKHUB_SSRP_TARGET"))
        return SsrpTarget{u"255.255.255.255"_s, 1434};
    const QString text = qEnvironmentVariable("COOKHUB_SSRP_TARGET").trimmed();
    // The last colon splits host from port. Without a colon, the port stays unparsed and the host
    // empty, so the value is rejected.
    const qsizetype colon = text.lastIndexOf(u':');
    bool portOk = false;
    const uint port = colon < 0 ? 0 : text.mid(colon + 1).toUInt(&portOk);
    in_addr address{};
    const QByteArray host = text.left(colon < 0 ? 0 : colon).toLatin1();
    if (!portOk || port == 0 || port > 65535 ||
        ::inet_pton(AF_INET, host.constData(), &address) != 1) {
        if (error)
            *error = u"COOKHUB_SSRP_TARGET 应为 a.b.c.d:端口：%1"_s.arg(text);
        return std::nullopt;
    }
    return SsrpTarget{QString::fromLatin1(host), static_cast<quint16>(port)};
}

std::optional<QStringList> serverNamesFromAnswer(const QByteArray& datagram) {
    if (datagram.size() < 3 || datagram[0] != kServerResponse)
        return std::nullopt;
    // The length is little-endian in bytes 1 and 2 and must equal the rest of the datagram
    // exactly.
    const auto size = static_cast<qsizetype>(static_cast<quint8>(datagram[1]) |
                                             (static_cast<quint8>(datagram[2]) << 8));
    if (size != datagram.size() - 3)
        return std::nullopt;
    const QString data = decodeGbk(datagram.mid(3));
    if (!plainText(data))
        return std::nullopt;

    // Records follow each other as "ServerName;S;InstanceName;I;key;value;...;;"; an
    // empty value also makes ";;", so each record is found by its first key instead.
    const QStringList fields = data.split(u';');
    auto isKey = [&](qsizetype i, const QString& key) {
        return i < fields.size() && fields[i].compare(key, Qt::CaseInsensitive) == 0;
    };
    QStringList names;
    qsizetype i = 0;
    // The first field must start a record. After each record, fields are skipped up to the next
    // ServerName key, so the empty fields after the final ";;" just end the loop.
    while (i < fields.size()) {
        if (!isKey(i, u"ServerName"_s) || !isKey(i + 2, u"InstanceName"_s) ||
            i + 3 >= fields.size())
            return std::nullopt;
        const QString server = fields[i + 1].trimmed();
        const QString instance = fields[i + 3].trimmed();
        // Both names are measured in GBK bytes, the unit of the protocol's limit.
        if (server.isEmpty() || encodeGbk(server).size() > kMaxNameBytes ||
            encodeGbk(instance).size() > kMaxNameBytes)
            return std::nullopt;
        // The default instance is reached by the server's name alone.
        const bool named =
            !instance.isEmpty() && instance.compare(u"MSSQLSERVER"_s, Qt::CaseInsensitive) != 0;
        // For example, ServerName DB1 with InstanceName SALES gives "DB1\SALES", while MSSQLSERVER
        // or an empty instance gives "DB1".
        names << (named ? server + u'\\' + instance : server);
        i += 4;
        while (i < fields.size() && !isKey(i, u"ServerName"_s)) ++i;
    }
    if (names.isEmpty())
        return std::nullopt;
    return names;
}

ServerListing ListAvailableSQLServers(const SsrpTarget& target, int waitMilliseconds) {
    ServerListing listing;
    const SocketHandle socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (socket.fd() < 0) {
        listing.error = u"无法建立网络连接"_s;
        return listing;
    }
    const int on = 1;
    ::setsockopt(socket.fd(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on);

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(target.port);
    const QByteArray host = target.address.toLatin1();
    if (::inet_pton(AF_INET, host.constData(), &to.sin_addr) != 1) {
        listing.error = u"服务器列表地址无效：%1"_s.arg(target.address);
        return listing;
    }
    const char request = 0x02;  // CLNT_BCAST_EX
    if (::sendto(socket.fd(), &request, 1, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) !=
        1) {
        listing.error = u"发送服务器查询失败"_s;
        return listing;
    }

    using Clock = std::chrono::steady_clock;
    // The deadline is fixed here, so the total wait stays within waitMilliseconds however many
    // answers arrive.
    const auto deadline = Clock::now() + std::chrono::milliseconds(waitMilliseconds);
    // The buffer is as large as the largest answer the length field allows.
    QByteArray buffer(static_cast<qsizetype>(kMaxAnswer), '\0');
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        pollfd waiting{socket.fd(), POLLIN, 0};
        const int ready = ::poll(&waiting, 1, static_cast<int>(left));
        if (ready <= 0)
            continue;  // time-out ends the loop above; EINTR tries again
        // MSG_TRUNC gives the datagram's real length, so an oversized one is seen.
        const ssize_t length =
            ::recv(socket.fd(), buffer.data(), static_cast<size_t>(buffer.size()), MSG_TRUNC);
        // With MSG_TRUNC, recv reports the full datagram length, so one longer than the buffer is
        // skipped rather than parsed cut short.
        if (length <= 0 || static_cast<size_t>(length) > kMaxAnswer)
            continue;
        const auto names = serverNamesFromAnswer(buffer.left(length));
        if (!names)
            continue;
        // A name repeated across answers is kept once, in its first spelling; past kMaxNames,
        // further names are ignored.
        for (const QString& name : *names) {
            if (!listing.names.contains(name, Qt::CaseInsensitive) &&
                listing.names.size() < kMaxNames)
                listing.names << name;
        }
    }
    // When no valid answer arrived in time, names is empty and error is unset.
    return listing;
}

}  // namespace cookhub
