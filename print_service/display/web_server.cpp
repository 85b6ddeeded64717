/*
 * Accepts TCP connections and keeps each one as a Connection in a map, keyed by a rising id. Each
 * connection passes through three modes: Http, where requests go through HttpRequestReader to the
 * handler and answers are written back; Screen, entered after a WebSocket upgrade, where frames
 * are read under a per-screen token bucket; and Closing, where the answer is flushed, the write
 * side is shut and input is drained until a byte or time limit. Socket signals reach the server by
 * id through find, so a signal for a connection already dropped does nothing. A 250 ms sweep ends
 * every connection that is not a screen once it passes its deadline. After each handler call the
 * connection is looked up again rather than kept as a pointer.
 */
#include "web_server.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

namespace cookhub::display {

namespace {

// What a closing connection may still send us before it is cut off: enough for the
// client to read our answer, too little to be worth an attacker's while.
constexpr qsizetype kDrainBytes = 256 * 1024;
// How long a closing connection gets to take its answer before the sweep drops it.
constexpr int kDrainMilliseconds = 2000;
// A pipelined request is read once the answers before it are mostly sent.
constexpr qint64 kAnswerBacklog = 64 * 1024;

// For 404 this gives "HTTP/1.1 404 " followed by httpReason(404) and CRLF.
QByteArray statusLine(int status) {
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + httpReason(status) + "\r\n";
}

// Origin is sent by every browser on a WebSocket handshake: a page of another site
// naming our address is told no. Clients that send none are not browsers.
bool originMatches(const HttpRequest& request) {
    const QByteArray origin = request.header("origin");
    if (origin.isNull())
        return true;
    const QByteArray host = request.header("host");
    return origin.compare("http://" + host, Qt::CaseInsensitive) == 0 ||
           origin.compare("https://" + host, Qt::CaseInsensitive) == 0;
}

}  // namespace

// The state of one client, whichever mode it is in. The fields after "A screen" matter only once
// it is upgraded.
struct WebServer::Connection {
    ScreenId id = 0;
    QTcpSocket* socket = nullptr;
    QHostAddress address;
    Mode mode = Mode::Http;
    HttpRequestReader http;
    std::unique_ptr<WebSocketReader> frames;
    qint64 deadline = 0;  // when the current stage must be done (Http, Closing)
    qint64 lastUsed = 0;  // for choosing whom to let go
    // Whether bytes of the current request have arrived. This picks the request or the idle
    // deadline and decides whether a timeout gets a 408.
    bool requestStarted = false;
    bool closeAfterAnswer = false;
    // An answer is still being written, so a timeout drops the connection instead of answering it.
    bool answering = false;
    // Bytes read and thrown away while Closing, checked against kDrainBytes.
    qsizetype drained = 0;
    // A screen.
    bool opened = false;  // the handler heard of it
    // The screen's token bucket: one token per message, refilled at messagesPerSecond up to
    // messageBurst, as of tokensAt.
    double tokens = 0;
    qint64 tokensAt = 0;
    bool resumeScheduled = false;
    // The newest state held back while the screen is behind; a newer one replaces it.
    QByteArray waitingState;
    qint64 heard = 0;
};

// Hands each accepted descriptor to incoming before Qt wraps it in a socket, so the server can
// count connections and refuse one first.
class WebServer::Listener final : public QTcpServer {
  public:
    explicit Listener(WebServer& owner) : QTcpServer(&owner), owner_(owner) {}

  protected:
    void incomingConnection(qintptr descriptor) override { owner_.incoming(descriptor); }

  private:
    WebServer& owner_;
};

WebServer::WebServer(WebHandler& handler, Limits limits, QObject* parent)
    : QObject(parent), handler_(handler), limits_(limits) {
    // Every deadline, lastUsed and heard value is in milliseconds of this clock.
    clock_.start();
    connect(&sweep_, &QTimer::timeout, this, &WebServer::sweep);
}

WebServer::~WebServer() {
    for (auto& [id, c] : connections_) {
        // Disconnecting first keeps abort's disconnected signal from calling drop while the map is
        // being walked. The handler is not told of screens ended here.
        c->socket->disconnect(this);
        c->socket->abort();
        delete c->socket;
    }
    connections_.clear();
}

bool WebServer::listen(const QHostAddress& host, quint16 port, QString* error) {
    listener_ = new Listener(*this);
    if (!listener_->listen(host, port)) {
        if (error)
            *error = listener_->errorString();
        delete listener_;
        listener_ = nullptr;
        return false;
    }
    // Out of files (or another accept error) pauses Qt's listener for good; it is
    // started again shortly, and said once a minute at most.
    connect(listener_, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
        // A value of -1 means no accept error has been reported yet.
        if (acceptTroubleAt_ < 0 || now() - acceptTroubleAt_ > 60000) {
            acceptTroubleAt_ = now();
            std::fprintf(stderr, "display: cannot accept a connection: %s\n",
                         qPrintable(listener_->errorString()));
        }
        QTimer::singleShot(500, listener_, [this] { listener_->resumeAccepting(); });
    });
    // The sweep runs only once listening has succeeded.
    sweep_.start(250);
    return true;
}

quint16 WebServer::port() const {
    return listener_ ? listener_->serverPort() : 0;
}

int WebServer::screenCount() const {
    int screens = 0;
    for (const auto& [id, c] : connections_) screens += c->mode == Mode::Screen ? 1 : 0;
    return screens;
}

WebServer::Connection* WebServer::find(ScreenId id) const {
    const auto it = connections_.find(id);
    return it == connections_.end() ? nullptr : it->second.get();
}

// Returns true when a place is free or one was freed, and false only when every candidate is a
// screen. Per-address counts include screens. For example, with the total full and the new address
// under its ceiling, if B holds 5 connections and C holds 3, B's least recently used non-screen
// connection is dropped; at equal counts the older one goes.
bool WebServer::makeRoom(const QHostAddress& address) {
    int fromAddress = 0;
    for (const auto& [id, c] : connections_) fromAddress += c->address == address ? 1 : 0;
    const bool addressFull = fromAddress >= limits_.connectionsPerAddress;
    if (!addressFull && int(connections_.size()) < limits_.connections)
        return true;
    // The oldest connection that is not a screen gives way: from the same address when
    // that address is at its ceiling, otherwise from the address holding the most.
    QHash<QHostAddress, int> perAddress;
    for (const auto& [id, c] : connections_) ++perAddress[c->address];
    Connection* victim = nullptr;
    for (const auto& [id, c] : connections_) {
        if (c->mode == Mode::Screen)
            continue;
        if (addressFull && c->address != address)
            continue;
        if (!victim) {
            victim = c.get();
            continue;
        }
        const int mine = perAddress.value(c->address);
        const int theirs = perAddress.value(victim->address);
        if ((!addressFull && mine > theirs) ||
            ((addressFull || mine == theirs) && c->lastUsed < victim->lastUsed))
            victim = c.get();
    }
    if (!victim)
        return false;
    drop(victim->id);
    return true;
}

void WebServer::incoming(qintptr descriptor) {
    // If getpeername fails, the address stays a null QHostAddress.
    sockaddr_storage peer{};
    socklen_t size = sizeof(peer);
    QHostAddress address;
    if (::getpeername(int(descriptor), reinterpret_cast<sockaddr*>(&peer), &size) == 0)
        address.setAddress(reinterpret_cast<const sockaddr*>(&peer));
    if (!makeRoom(address)) {
        // Written straight to the descriptor without blocking and without SIGPIPE, then closed,
        // with no socket made for it. The Content-Length of 21 is "too many connections" plus its
        // newline; sizeof minus 1 leaves out the terminating NUL.
        static const char refusal[] =
            "HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\nContent-Type: text/plain; "
            "charset=utf-8\r\nContent-Length: 21\r\n\r\ntoo many connections\n";
        (void)::send(int(descriptor), refusal, sizeof(refusal) - 1, MSG_DONTWAIT | MSG_NOSIGNAL);
        ::close(int(descriptor));
        return;
    }
    auto* socket = new QTcpSocket(this);
    // The socket does not own the descriptor on failure, so it is closed here.
    if (!socket->setSocketDescriptor(descriptor)) {
        ::close(int(descriptor));
        delete socket;
        return;
    }
    auto connection = std::make_unique<Connection>();
    connection->id = nextId_++;
    connection->socket = socket;
    connection->address = address;
    connection->http = HttpRequestReader(limits_.http);
    // Until a first byte arrives, this deadline bounds how long a silent new connection may stay.
    connection->deadline = now() + limits_.requestMilliseconds;
    connection->lastUsed = now();
    // Qt reads no further than this from the system: a client that sends faster than
    // it is read waits in its own buffers, not ours.
    socket->setReadBufferSize(connection->http.capacity());
    const ScreenId id = connection->id;
    connections_.emplace(id, std::move(connection));
    // In Closing mode readHttp drains the input instead of parsing it.
    connect(socket, &QTcpSocket::readyRead, this, [this, id] {
        Connection* c = find(id);
        if (!c)
            return;
        if (c->mode == Mode::Screen)
            readScreen(id);
        else
            readHttp(id);
    });
    connect(socket, &QTcpSocket::bytesWritten, this, [this, id] { written(id); });
    connect(socket, &QTcpSocket::disconnected, this, [this, id] { drop(id); });
    // Bytes that came with the connection are read at once, since no readyRead may follow for
    // them.
    readHttp(id);
}

void WebServer::readHttp(ScreenId id) {
    for (;;) {
        Connection* c = find(id);
        if (!c)
            return;
        if (c->mode == Mode::Closing) {
            // Drained, not read, once the answer is out: cutting the connection before
            // would lose the answer with it.
            if (c->socket->bytesToWrite() > 0)
                return;
            const QByteArray dropped = c->socket->read(64 * 1024);
            c->drained += dropped.size();
            if (c->drained > kDrainBytes) {
                drop(id);
                return;
            }
            if (dropped.isEmpty())
                return;
            continue;
        }
        // Reading stops after a closing answer, so no pipelined request follows it. It also stops
        // while more than kAnswerBacklog is unsent; written calls back here once the backlog
        // shrinks.
        if (c->mode != Mode::Http || c->closeAfterAnswer ||
            c->socket->bytesToWrite() > kAnswerBacklog)
            return;
        // A pipelined request already buffered is handled before anything more is read.
        HttpRequestReader::State state = c->http.resume();
        if (state == HttpRequestReader::State::Incomplete) {
            const qsizetype room = c->http.capacity() - c->http.buffered();
            // At least one byte is read even with no room left: read(0) would return empty and end
            // the loop with data still waiting.
            const QByteArray data = c->socket->read(qMax<qsizetype>(room, 1));
            if (data.isEmpty())
                return;
            if (!c->requestStarted) {
                c->requestStarted = true;
                // The deadline runs from each request's first byte. With 5000 ms, a request begun
                // at 12000 must be whole by 17000.
                c->deadline = now() + limits_.requestMilliseconds;
            }
            state = c->http.append(data);
            if (state == HttpRequestReader::State::Incomplete)
                continue;
        }
        if (state == HttpRequestReader::State::Failed) {
            refuse(*c, c->http.failure(), "request refused");
            return;
        }
        const HttpRequest request = c->http.take();
        // If bytes of the next request are already buffered, its timing starts now.
        c->requestStarted = c->http.started();
        c->lastUsed = now();
        if (request.wantsWebSocket()) {
            upgrade(id, request);
            return;
        }
        const HttpAnswer answer = handler_.answer(request);
        c = find(id);
        if (!c)
            return;
        answerHttp(*c, answer.status, answer.type, answer.body, request.keepAlive(),
                   answer.extraHeaders);
    }
}

void WebServer::answerHttp(Connection& c, int status, const QByteArray& type,
                           const QByteArray& body, bool keepAlive, const QByteArray& extraHeaders) {
    // The key travels in the address: no page of ours is cached or names it to others.
    QByteArray head = statusLine(status);
    head += "Content-Type: " + type + "\r\nContent-Length: " + QByteArray::number(body.size()) +
            "\r\nCache-Control: no-store\r\nReferrer-Policy: no-referrer\r\n"
            "X-Content-Type-Options: nosniff\r\n";
    head += extraHeaders;
    head += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    c.socket->write(head + body);
    c.answering = true;
    // From here on, the client must take the answer within answerMilliseconds or the sweep drops
    // it.
    c.deadline = now() + limits_.answerMilliseconds;
    if (!keepAlive)
        c.closeAfterAnswer = true;
}

void WebServer::refuse(Connection& c, int status, const char* text,
                       const QByteArray& extraHeaders) {
    // A refusal always closes the connection; its remaining input is drained for
    // kDrainMilliseconds.
    answerHttp(c, status, "text/plain; charset=utf-8", QByteArray(text) + '\n', false,
               extraHeaders);
    beginClosing(c, kDrainMilliseconds);
}

void WebServer::beginClosing(Connection& c, int milliseconds) {
    // The handler hears screenClosed before the mode changes, and only for an opened screen.
    leaveScreen(c);
    c.mode = Mode::Closing;
    c.closeAfterAnswer = true;
    c.deadline = now() + milliseconds;
    // Our side ends once the answer is out; what the client still sends is drained so
    // that it reads the answer instead of a reset.
    if (c.socket->bytesToWrite() == 0)
        ::shutdown(int(c.socket->socketDescriptor()), SHUT_WR);
}

void WebServer::written(ScreenId id) {
    Connection* c = find(id);
    if (!c)
        return;
    const qint64 unsent = c->socket->bytesToWrite();
    switch (c->mode) {
        case Mode::Screen:
            // A held-back state goes out once unsent bytes fall to half of maxUnsent, 128 KiB with
            // the default limits.
            if (!c->waitingState.isEmpty() && unsent <= limits_.maxUnsent / 2) {
                c->socket->write(webSocketFrame(WebSocketOpcode::Text, c->waitingState));
                c->waitingState.clear();
            }
            return;
        case Mode::Closing:
            if (unsent == 0) {
                ::shutdown(int(c->socket->socketDescriptor()), SHUT_WR);
                readHttp(id);  // drains what came meanwhile
            }
            return;
        case Mode::Http:
            break;
    }
    if (unsent > 0) {
        // Reading of further requests resumes while the answer is still flushing, once at most 64
        // KiB remains.
        if (unsent <= kAnswerBacklog)
            readHttp(id);
        return;
    }
    c->answering = false;
    if (c->closeAfterAnswer) {
        beginClosing(*c, kDrainMilliseconds);
        return;
    }
    // A connection with bytes of the next request buffered gets the request deadline; otherwise it
    // gets the idle deadline.
    c->deadline =
        now() + (c->requestStarted ? limits_.requestMilliseconds : limits_.idleMilliseconds);
    readHttp(id);
}

void WebServer::upgrade(ScreenId id, const HttpRequest& request) {
    Connection* c = find(id);
    const QByteArray key = request.header("sec-websocket-key");
    // The checks run in order: method, version, key, Origin, then the handler. The first one that
    // fails decides the refusal.
    if (request.method != "GET") {
        refuse(*c, 405, "method not allowed");
        return;
    }
    if (request.header("sec-websocket-version") != "13") {
        refuse(*c, 426, "websocket version 13 only", "Sec-WebSocket-Version: 13\r\n");
        return;
    }
    if (!isWebSocketKey(key)) {
        refuse(*c, 400, "bad websocket key");
        return;
    }
    if (!originMatches(request)) {
        refuse(*c, 403, "forbidden");
        return;
    }
    if (const int status = handler_.screenAllowed(request); status != 0) {
        // The handler may have ended the connection, so it is looked up again.
        c = find(id);
        if (c)
            refuse(*c, status, status == 403 ? "forbidden" : "not found");
        return;
    }
    c = find(id);
    if (!c)
        return;
    // Counted before this connection becomes a screen: with 64 allowed and 64 open, the 65th is
    // turned away.
    const bool room = screenCount() < limits_.screens;
    // The handshake is completed even when there is no room, so the close frame with its own code
    // reaches the page.
    c->socket->write(statusLine(101) +
                     "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
                     webSocketAccept(key) + "\r\n\r\n");
    c->mode = Mode::Screen;
    c->answering = false;
    c->frames = std::make_unique<WebSocketReader>(limits_.maxMessage);
    c->socket->setReadBufferSize(c->frames->capacity());
    // The bucket starts full, letting a new screen send messageBurst messages at once.
    c->tokens = limits_.messageBurst;
    c->tokensAt = now();
    c->heard = now();
    if (!room) {
        // Its own code and words, so the page says why rather than "wrong key".
        closeScreen(id, close_code::kTooManyScreens, "too many screens");
        return;
    }
    c->opened = true;
    handler_.screenOpened(id, request);
    readScreen(id);
}

void WebServer::readScreen(ScreenId id) {
    for (;;) {
        Connection* c = find(id);
        if (!c || c->mode != Mode::Screen)
            return;
        const qint64 t = now();
        // Refilled by elapsed time. At 10 per second, 0.5 tokens become 2.0 after 150 ms, and are
        // capped at messageBurst.
        c->tokens =
            qMin<double>(limits_.messageBurst,
                         c->tokens + (t - c->tokensAt) * limits_.messagesPerSecond / 1000.0);
        c->tokensAt = t;
        if (c->tokens < 1) {
            // Read more slowly, not dropped: the client's own buffers fill and it waits.
            if (!c->resumeScheduled) {
                c->resumeScheduled = true;
                // With 0.4 tokens at 10 per second, the wait is 0.6 × 100 ms, truncated to 60 ms,
                // plus 1, giving 61 ms. The added millisecond makes up for the truncation, so a
                // full token has accrued when the timer fires.
                const int wait = int((1 - c->tokens) * 1000 / limits_.messagesPerSecond) + 1;
                QTimer::singleShot(wait, this, [this, id] {
                    if (Connection* later = find(id)) {
                        later->resumeScheduled = false;
                        readScreen(id);
                    }
                });
            }
            return;
        }
        std::optional<WebSocketEvent> event = c->frames->next();
        if (!event) {
            const qsizetype room = c->frames->capacity() - c->frames->buffered();
            const QByteArray data = c->socket->read(qMax<qsizetype>(room, 1));
            if (data.isEmpty())
                return;
            c->frames->append(data);
            continue;
        }
        // Every frame counts as hearing from the screen and costs a token, pongs and pings
        // included.
        c->heard = t;
        c->tokens -= 1;
        switch (event->kind) {
            case WebSocketEvent::Kind::Text:
                handler_.screenMessage(id, event->payload);
                break;
            case WebSocketEvent::Kind::Binary:
            case WebSocketEvent::Kind::Pong:
                break;
            case WebSocketEvent::Kind::Ping:
                // A ping is answered only while the screen is not too far behind; otherwise it
                // goes unanswered.
                if (c->socket->bytesToWrite() <= limits_.maxUnsent)
                    c->socket->write(webSocketFrame(WebSocketOpcode::Pong, event->payload));
                break;
            case WebSocketEvent::Kind::Close:
                // Code 1005 means the close frame carried no code, so a normal close is sent back.
                closeScreen(id, event->code == 1005 ? close_code::kNormal : event->code, {});
                return;
            case WebSocketEvent::Kind::Fail:
                closeScreen(id, event->code, {});
                return;
        }
    }
}

void WebServer::sendState(ScreenId id, const QByteArray& text) {
    Connection* c = find(id);
    if (!c || c->mode != Mode::Screen)
        return;
    // Past maxUnsent the state waits, replacing any state already waiting, so a stalled screen
    // holds at most one.
    if (c->socket->bytesToWrite() > limits_.maxUnsent) {
        c->waitingState = text;
        return;
    }
    c->waitingState.clear();
    c->socket->write(webSocketFrame(WebSocketOpcode::Text, text));
}

void WebServer::sendNote(ScreenId id, const QByteArray& text) {
    Connection* c = find(id);
    // A note is dropped while a state waits, so it never goes out ahead of the newer state.
    if (!c || c->mode != Mode::Screen || !c->waitingState.isEmpty() ||
        c->socket->bytesToWrite() > limits_.maxUnsent / 2)
        return;
    c->socket->write(webSocketFrame(WebSocketOpcode::Text, text));
}

void WebServer::ping(ScreenId id) {
    Connection* c = find(id);
    if (c && c->mode == Mode::Screen && c->socket->bytesToWrite() <= limits_.maxUnsent)
        c->socket->write(webSocketFrame(WebSocketOpcode::Ping, {}));
}

void WebServer::closeScreen(ScreenId id, quint16 code, const QByteArray& reason) {
    Connection* c = find(id);
    if (!c || c->mode != Mode::Screen)
        return;
    // Cleared so that written does not send a state after the close frame.
    c->waitingState.clear();
    c->socket->write(webSocketCloseFrame(code, reason));
    beginClosing(*c, 5000);
}

qint64 WebServer::silentFor(ScreenId id) const {
    const Connection* c = find(id);
    // Only open screens have a value; HTTP and closing connections give -1.
    return c && c->mode == Mode::Screen ? now() - c->heard : -1;
}

void WebServer::leaveScreen(Connection& c) {
    // Guards against a second screenClosed, since both beginClosing and drop come here.
    if (!c.opened)
        return;
    c.opened = false;
    handler_.screenClosed(c.id);
}

void WebServer::drop(ScreenId id) {
    const auto it = connections_.find(id);
    if (it == connections_.end())
        return;
    // Taken out of the map before anything is called, so a signal or the handler finds it gone.
    std::unique_ptr<Connection> c = std::move(it->second);
    connections_.erase(it);
    c->socket->disconnect(this);
    c->socket->abort();
    // Deleted later because drop can run inside this socket's own disconnected signal.
    c->socket->deleteLater();
    leaveScreen(*c);
}

void WebServer::sweep() {
    const qint64 t = now();
    // Late ids are collected first because refuse and drop change the map. Screens are skipped;
    // their silence is measured through silentFor.
    std::vector<ScreenId> late;
    for (const auto& [id, c] : connections_) {
        if (c->mode != Mode::Screen && t > c->deadline)
            late.push_back(id);
    }
    for (ScreenId id : late) {
        Connection* c = find(id);
        if (!c)
            continue;
        // A request begun and not finished in time is told so; an idle one just closes.
        if (c->mode == Mode::Http && c->requestStarted && !c->answering)
            refuse(*c, 408, "request timeout");
        else
            drop(id);
    }
}

}  // namespace cookhub::display
