/*
 * Reads HTTP/1.x requests incrementally: append() buffers bytes and runs parse(), a loop that
 * moves through the request line, the headers and the body, taking complete lines off the front of
 * the buffer. Each limit is checked even before a whole line has come, so an oversized request
 * fails early with its status. A complete request waits in the reader until take() hands it over
 * and resets the per-request counters; bytes after it stay buffered for resume(). A failure clears
 * the buffer and is final. Alongside are header lookups on a finished request and the reason
 * phrases for the statuses answered.
 */
#include "http_request.h"

namespace cookhub::display {

namespace {

// Letters, digits and the listed punctuation only; char may be signed, and bytes above 0x7f fall
// in neither range nor the list, so they are refused.
bool isTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

bool isToken(QByteArrayView text) {
    if (text.isEmpty())
        return false;
    for (char c : text)
        if (!isTokenChar(c))
            return false;
    return true;
}

// A line without its ending, "\r\n" or a bare "\n" as lenient servers take it.
QByteArray lineAt(const QByteArray& buffer, qsizetype end) {
    // `end` is the index of the '\n': for "GET / HTTP/1.1\r\n" it is 16 and the line kept is 15
    // bytes.
    qsizetype length = end;
    if (length > 0 && buffer[length - 1] == '\r')
        --length;
    return buffer.left(length);
}

// Blank lines before a request are tolerated, as after a client's stray CRLF.
constexpr int kMaxEmptyLines = 4;

}  // namespace

QByteArray HttpRequest::header(const QByteArray& name) const {
    // Names are compared exactly, so `name` must be lower case to match the lowercased names
    // stored by parseHeaderLine.
    for (const auto& [key, value] : headers)
        if (key == name)
            return value;
    return {};
}

bool HttpRequest::headerHasToken(const QByteArray& name, const QByteArray& token) const {
    // Every header of that name is searched, so a token in a repeated Connection header still
    // counts.
    for (const auto& [key, value] : headers) {
        if (key != name)
            continue;
        for (const QByteArray& part : value.split(','))
            if (part.trimmed().compare(token, Qt::CaseInsensitive) == 0)
                return true;
    }
    return false;
}

bool HttpRequest::keepAlive() const {
    // An HTTP/1.0 client is answered and let go: keeping it needs rules we do not need.
    return minorVersion >= 1 && !headerHasToken("connection", "close");
}

bool HttpRequest::wantsWebSocket() const {
    return header("upgrade").compare("websocket", Qt::CaseInsensitive) == 0 &&
           headerHasToken("connection", "upgrade");
}

QUrl HttpRequest::url() const {
    return QUrl::fromEncoded(target, QUrl::StrictMode);
}

qsizetype HttpRequestReader::capacity() const {
    // With the default limits this is 8192 + 16384 + 16384 + 8 = 40968 bytes.
    return limits_.requestLine + limits_.headerBytes + limits_.body + 8;
}

HttpRequestReader::State HttpRequestReader::fail(int status) {
    state_ = State::Failed;
    failure_ = status;
    // The buffer is dropped, and append returns at once from now on, so a failed reader holds and
    // reads nothing more.
    buffer_.clear();
    return state_;
}

HttpRequestReader::State HttpRequestReader::append(const char* data, qsizetype size) {
    if (state_ == State::Failed)
        return state_;
    buffer_.append(data, size);
    if (state_ == State::Complete)
        return state_;  // read on after take()
    return parse();
}

HttpRequestReader::State HttpRequestReader::resume() {
    if (state_ != State::Incomplete)
        return state_;
    return parse();
}

HttpRequest HttpRequestReader::take() {
    // The counters are reset for the next request, but the state goes back to Incomplete only from
    // Complete, so Failed stays; bytes already buffered are parsed only when resume() is called.
    HttpRequest request = std::move(request_);
    request_ = {};
    stage_ = Stage::Line;
    headerBytes_ = 0;
    bodyLength_ = 0;
    emptyLines_ = 0;
    if (state_ == State::Complete)
        state_ = State::Incomplete;
    return request;
}

HttpRequestReader::State HttpRequestReader::parse() {
    while (state_ == State::Incomplete) {
        if (stage_ == Stage::Body) {
            // A zero length completes at once with an empty body.
            if (buffer_.size() < bodyLength_)
                return state_;
            request_.body = buffer_.left(bodyLength_);
            buffer_.remove(0, bodyLength_);
            state_ = State::Complete;
            return state_;
        }
        const qsizetype end = buffer_.indexOf('\n');
        if (stage_ == Stage::Line) {
            if (end < 0)
                return buffer_.size() > limits_.requestLine ? fail(414) : state_;
            // end counts the bytes before the '\n', so limit + 1 lets a full-length line through
            // with its '\r'.
            if (end > limits_.requestLine + 1)
                return fail(414);
            const QByteArray line = lineAt(buffer_, end);
            buffer_.remove(0, end + 1);
            if (line.isEmpty()) {
                // emptyLines_ is reset only by take(), so the fifth blank line before one request
                // fails with 400.
                if (++emptyLines_ > kMaxEmptyLines)
                    return fail(400);
                continue;
            }
            // On failure parseRequestLine has already set Failed and the status, so returning
            // state_ ends the read.
            if (!parseRequestLine(line))
                return state_;
            stage_ = Stage::Headers;
            continue;
        }
        // Headers: the block's ceiling counts the line endings too.
        if (end < 0)
            return headerBytes_ + buffer_.size() > limits_.headerBytes ? fail(431) : state_;
        headerBytes_ += end + 1;
        if (headerBytes_ > limits_.headerBytes)
            return fail(431);
        const QByteArray line = lineAt(buffer_, end);
        buffer_.remove(0, end + 1);
        if (line.isEmpty()) {
            // On success this moves to Body and the loop completes the request, with an empty body
            // when there is no length; on failure the loop stops.
            headersDone();
            continue;
        }
        // The result is not needed: a failure sets state_, which ends the loop.
        parseHeaderLine(line);
    }
    return state_;
}

bool HttpRequestReader::parseRequestLine(const QByteArray& line) {
    // Split on single spaces: a doubled space or a missing part gives other than three parts and
    // 400.
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() != 3 || !isToken(parts[0]) || parts[0].size() > 16 ||
        !parts[1].startsWith('/')) {
        fail(400);
        return false;
    }
    for (char c : parts[1]) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7f) {
            fail(400);
            return false;
        }
    }
    const QByteArray& version = parts[2];
    // The version must be exactly "HTTP/d.d"; a well-formed one with a major other than 1, such as
    // HTTP/2.0, gives 505 rather than 400.
    if (version.size() != 8 || !version.startsWith("HTTP/") || version[6] != '.' ||
        version[5] < '0' || version[5] > '9' || version[7] < '0' || version[7] > '9') {
        fail(400);
        return false;
    }
    if (version[5] != '1') {
        fail(505);
        return false;
    }
    request_.method = parts[0];
    request_.target = parts[1];
    // HTTP/1.0 gives 0, which both keepAlive and the Host check in headersDone read.
    request_.minorVersion = version[7] - '0';
    return true;
}

HttpRequestReader::State HttpRequestReader::parseHeaderLine(const QByteArray& line) {
    // A folded line (leading space) is refused: it hides one header inside another.
    const qsizetype colon = line.indexOf(':');
    // A line with no colon, an empty name, or a name holding a space or other non-token byte
    // fails; a folded line, starting with a space, fails here too.
    if (colon <= 0 || !isToken(QByteArrayView(line).first(colon)))
        return fail(400);
    // With the default headerCount of 64, the 65th header fails.
    if (request_.headers.size() >= limits_.headerCount)
        return fail(431);
    const QByteArray value = line.mid(colon + 1).trimmed();
    for (char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        // Tab is the only control byte allowed in a value.
        if ((byte < 0x20 && c != '\t') || byte == 0x7f)
            return fail(400);
    }
    // Names are lowercased here so header() and headersDone can compare exactly.
    request_.headers.append({line.left(colon).toLower(), value});
    return state_;
}

HttpRequestReader::State HttpRequestReader::headersDone() {
    // HTTP/1.1 needs Host, as does any later 1.x minor; HTTP/1.0 does not.
    if (request_.minorVersion >= 1 && request_.header("host").isNull())
        return fail(400);
    // No address takes a body; a chunked one cannot be bounded before it is read.
    if (!request_.header("transfer-encoding").isNull())
        return fail(501);
    QByteArray length;
    for (const auto& [key, value] : request_.headers) {
        if (key != "content-length")
            continue;
        // Two different lengths are how a request smuggles another past a proxy.
        if (!length.isNull() && value != length)
            return fail(400);
        length = value;
    }
    bodyLength_ = 0;
    if (!length.isNull()) {
        // More than 18 digits could overflow toLongLong, so it is 413 unread; an empty value is
        // 400.
        if (length.isEmpty() || length.size() > 18)
            return length.isEmpty() ? fail(400) : fail(413);
        // Digits only: a sign, space or any other byte gives 400.
        for (char c : length)
            if (c < '0' || c > '9')
                return fail(400);
        bodyLength_ = length.toLongLong();
        if (bodyLength_ > limits_.body)
            return fail(413);
    }
    stage_ = Stage::Body;
    return state_;
}

QByteArray httpReason(int status) {
    switch (status) {
        case 101:
            return "Switching Protocols";
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 413:
            return "Content Too Large";
        case 414:
            return "URI Too Long";
        case 426:
            return "Upgrade Required";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 503:
            return "Service Unavailable";
        case 505:
            return "HTTP Version Not Supported";
        default:
            // Any status not listed gets "Unknown".
            return "Unknown";
    }
}

}  // namespace cookhub::display
