// Fuzz target: the bytes a kitchen display client sends, as the display's server reads
// them: HTTP requests fed in pieces of any size, then WebSocket frames. Neither reader
// may hold more than its limits allow, hand over a message over the limit, or crash.
#include "display/http_request.h"
#include "display/websocket_frames.h"

#include <cstdint>
#include <cstdlib>

using namespace cookhub::display;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const auto* bytes = reinterpret_cast<const char*>(data + 1);
    const qsizetype length = qsizetype(size - 1);
    // The first byte sets the size of the pieces: clients send in pieces of any size.
    const qsizetype piece = 1 + data[0] % 64;

    HttpLimits limits;
    limits.requestLine = 256;
    limits.headerBytes = 512;
    limits.headerCount = 8;
    limits.body = 128;
    HttpRequestReader http(limits);
    for (qsizetype at = 0; at < length; at += piece) {
        HttpRequestReader::State state = http.append(bytes + at, qMin(piece, length - at));
        while (state == HttpRequestReader::State::Complete) {
            const HttpRequest request = http.take();
            if (request.body.size() > limits.body || !request.target.startsWith('/'))
                std::abort();
            (void)request.url();
            (void)request.keepAlive();
            (void)request.wantsWebSocket();
            state = http.resume();
        }
        if (state == HttpRequestReader::State::Failed) {
            if (http.failure() < 400 || http.failure() > 505)
                std::abort();
            break;
        }
        if (http.buffered() > http.capacity() + piece)
            std::abort();
    }

    WebSocketReader frames(300);
    for (qsizetype at = 0; at < length; at += piece) {
        frames.append(bytes + at, qMin(piece, length - at));
        while (const std::optional<WebSocketEvent> event = frames.next()) {
            if (event->payload.size() > 300)
                std::abort();
        }
    }
    (void)webSocketAccept(QByteArray(bytes, qMin<qsizetype>(length, 24)));
    return 0;
}
