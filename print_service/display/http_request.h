// Reads HTTP/1.1 requests off a connection within fixed limits: the request line, the
// header block and the body each have a ceiling, checked as the bytes arrive, so a
// client that sends too much gets its answer (414, 431, 413) after the first bytes over
// the line instead of being buffered whole. The display's server is the only user; it
// takes GET requests without bodies, so bodies are bounded tightly and chunked bodies
// are not taken at all.
//
// Plain bytes in, a request or a status out: no sockets here, so the rules are tested
// and fuzzed on their own.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>

namespace cookhub::display {

struct HttpLimits {
    qsizetype requestLine = 8 * 1024;
    qsizetype headerBytes = 16 * 1024;  // every header line together
    int headerCount = 64;
    qsizetype body = 16 * 1024;
};

struct HttpRequest {
    QByteArray method;
    QByteArray target;                             // as sent: "/station/1?key=..."
    int minorVersion = 1;                          // HTTP/1.x
    QList<QPair<QByteArray, QByteArray>> headers;  // names in lower case, values trimmed
    QByteArray body;

    // The first value of a header (name in lower case), or a null array.
    QByteArray header(const QByteArray& name) const;
    // Whether a comma-separated header holds `token` (case-insensitive).
    bool headerHasToken(const QByteArray& name, const QByteArray& token) const;
    // The connection stays open after the answer: HTTP/1.1 without "Connection: close".
    bool keepAlive() const;
    // "Upgrade: websocket" together with the "upgrade" token in Connection.
    bool wantsWebSocket() const;
    QUrl url() const;  // the target as a relative URL (path and query)
};

class HttpRequestReader {
  public:
    enum class State { Incomplete, Complete, Failed };

    explicit HttpRequestReader(HttpLimits limits = {}) : limits_(limits) {}

    // Adds bytes and reads as far as they go. Once Complete, `take()` hands the request
    // over and the reader goes on with any bytes after it (a pipelined request); once
    // Failed it stays failed and `failure()` is the status to answer with.
    State append(const char* data, qsizetype size);
    State append(const QByteArray& data) { return append(data.constData(), data.size()); }
    State state() const { return state_; }
    // Reads on from the bytes already held (after take()).
    State resume();
    HttpRequest take();
    int failure() const { return failure_; }
    // Bytes held but not yet part of a request handed over.
    qsizetype buffered() const { return buffer_.size(); }
    // Whether any byte of the next request has come (an idle keep-alive connection
    // has none).
    bool started() const { return !buffer_.isEmpty() || stage_ != Stage::Line; }
    // The most bytes a reader holds within its limits, for sizing socket buffers.
    qsizetype capacity() const;

  private:
    enum class Stage { Line, Headers, Body };
    State fail(int status);
    State parse();
    bool parseRequestLine(const QByteArray& line);
    State parseHeaderLine(const QByteArray& line);
    State headersDone();

    HttpLimits limits_;
    QByteArray buffer_;
    Stage stage_ = Stage::Line;
    State state_ = State::Incomplete;
    int failure_ = 0;
    qsizetype headerBytes_ = 0;
    qsizetype bodyLength_ = 0;
    int emptyLines_ = 0;
    HttpRequest request_;
};

// The reason phrase of the statuses the display answers with.
QByteArray httpReason(int status);

}  // namespace cookhub::display
