// The WebSocket protocol (RFC 6455) as the display's server speaks it: the handshake's
// accept key, the frames a page sends read within a message limit, and the frames the
// server sends. A client's frame must be masked and a text message valid UTF-8; a
// frame's length is judged from its header, before its payload is held.
//
// Plain bytes in, messages or a close code out: no sockets here, so the rules are
// tested and fuzzed on their own.
#pragma once

#include <QByteArray>

#include <optional>

namespace cookhub::display {

// Sec-WebSocket-Accept for a client's Sec-WebSocket-Key.
QByteArray webSocketAccept(const QByteArray& clientKey);

// A Sec-WebSocket-Key as the protocol wants it: 16 bytes in base64.
bool isWebSocketKey(const QByteArray& clientKey);

namespace close_code {
inline constexpr quint16 kNormal = 1000;
inline constexpr quint16 kGoingAway = 1001;
inline constexpr quint16 kProtocolError = 1002;
inline constexpr quint16 kInvalidData = 1007;
inline constexpr quint16 kPolicyViolated = 1008;
inline constexpr quint16 kTooBig = 1009;
inline constexpr quint16 kInternalError = 1011;
// Ours (4000 to 4999 are the application's): every screen place is taken. Not 1013,
// which some clients take for a protocol error.
inline constexpr quint16 kTooManyScreens = 4429;
}  // namespace close_code

struct WebSocketEvent {
    enum class Kind { Text, Binary, Ping, Pong, Close, Fail };
    Kind kind = Kind::Text;
    QByteArray payload;  // a message, a ping's or pong's data, a close's reason
    quint16 code = 0;    // Close: the peer's code (1005 when none); Fail: the code to close with
};

class WebSocketReader {
  public:
    explicit WebSocketReader(qsizetype maxMessage) : maxMessage_(maxMessage) {}

    void append(const char* data, qsizetype size) { buffer_.append(data, size); }
    void append(const QByteArray& data) { buffer_.append(data); }
    // The next whole message or control frame, or nothing until more bytes come. After
    // a Fail or a Close nothing more is read.
    std::optional<WebSocketEvent> next();
    qsizetype buffered() const { return buffer_.size(); }
    // The most bytes worth holding: one frame of the largest message and its header.
    qsizetype capacity() const { return maxMessage_ + 14; }

  private:
    std::optional<WebSocketEvent> fail(quint16 code);

    qsizetype maxMessage_;
    QByteArray buffer_;
    QByteArray message_;  // fragments of a message not yet finished
    bool inMessage_ = false;
    bool binary_ = false;
    bool done_ = false;
};

// A server's frame: final, unmasked.
enum class WebSocketOpcode : quint8 {
    Text = 0x1,
    Binary = 0x2,
    Close = 0x8,
    Ping = 0x9,
    Pong = 0xA
};
QByteArray webSocketFrame(WebSocketOpcode opcode, const QByteArray& payload);
QByteArray webSocketCloseFrame(quint16 code, const QByteArray& reason);

}  // namespace cookhub::display
