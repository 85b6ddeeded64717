// The display's HTTP and WebSocket server: every connection, byte and message a client
// can send is bounded here, so nothing anyone on the kitchen network does to the port can
// take the print service's files, memory or time.
//
// - Connections: a ceiling in total and per client address. A new connection past it
//   takes the place of the oldest one that is not a screen (an idle or slow client),
//   or is refused with a short 503 when every place is a screen.
// - Requests: the line, the headers and the body are limited as they arrive and answered
//   at once when over (414, 431, 413); a whole request must come within a few seconds of
//   its first byte, and a kept connection is let go after a while without one.
//   "Connection: close" and HTTP/1.0 end the connection after the answer.
// - Screens (WebSockets): a message limit, masked frames only, the Origin (when a
//   browser sends one) must be the page's own host, a ceiling on open screens with its
//   own close code, and a rate per screen: a screen sending faster is read more slowly,
//   and no other screen notices. A screen that does not read its boards keeps one waiting
//   board, never a growing pile.
//
// The routes and the screens' meaning belong to the handler (the display server); this
// class knows HTTP and WebSocket only. It lives on the thread that made it.
#pragma once

#include "http_request.h"
#include "websocket_frames.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QTimer>

#include <map>
#include <memory>

class QTcpServer;
class QTcpSocket;

namespace cookhub::display {

struct HttpAnswer {
    int status = 200;
    QByteArray body;
    QByteArray type = "text/plain; charset=utf-8";
    QByteArray extraHeaders = {};  // whole header lines, each ending in CRLF
};

using ScreenId = quint64;

class WebHandler {
  public:
    virtual ~WebHandler() = default;
    virtual HttpAnswer answer(const HttpRequest& request) = 0;
    // 0 lets a WebSocket handshake for this request go on, or the HTTP status it gets.
    virtual int screenAllowed(const HttpRequest& request) = 0;
    // The screen is open and may be sent to (or closed) at once.
    virtual void screenOpened(ScreenId screen, const HttpRequest& request) = 0;
    virtual void screenMessage(ScreenId screen, const QByteArray& text) = 0;
    // Once per opened screen, whoever ended it.
    virtual void screenClosed(ScreenId screen) = 0;
};

class WebServer : public QObject {
    Q_OBJECT

  public:
    struct Limits {
        int connections = 256;
        int connectionsPerAddress = 32;
        int screens = 64;
        int requestMilliseconds = 5000;  // a whole request, from its first byte
        int idleMilliseconds = 15000;    // a kept connection without a new request
        int answerMilliseconds = 30000;  // an answer the client has not taken by then
        HttpLimits http;
        qsizetype maxMessage = 4096;
        qsizetype maxUnsent = 256 * 1024;  // a screen's unsent bytes before boards wait
        int messagesPerSecond = 10;
        int messageBurst = 20;
    };

    WebServer(WebHandler& handler, Limits limits, QObject* parent = nullptr);
    ~WebServer() override;

    bool listen(const QHostAddress& host, quint16 port, QString* error);
    quint16 port() const;

    // The screen's whole state: it replaces a state still waiting for a slow screen.
    void sendState(ScreenId screen, const QByteArray& text);
    // A note worth sending only when the screen keeps up (dropped when it is behind).
    void sendNote(ScreenId screen, const QByteArray& text);
    void ping(ScreenId screen);
    void closeScreen(ScreenId screen, quint16 code, const QByteArray& reason);
    // Milliseconds since the screen last sent anything (a pong counts); -1 if unknown.
    qint64 silentFor(ScreenId screen) const;

    int connectionCount() const { return int(connections_.size()); }
    int screenCount() const;
    const Limits& limits() const { return limits_; }

  private:
    struct Connection;
    enum class Mode { Http, Screen, Closing };

    void incoming(qintptr descriptor);
    bool makeRoom(const QHostAddress& address);
    void readHttp(ScreenId id);
    void readScreen(ScreenId id);
    void written(ScreenId id);
    void sweep();
    void answerHttp(Connection& c, int status, const QByteArray& type, const QByteArray& body,
                    bool keepAlive, const QByteArray& extraHeaders = {});
    void refuse(Connection& c, int status, const char* text, const QByteArray& extraHeaders = {});
    void upgrade(ScreenId id, const HttpRequest& request);
    void beginClosing(Connection& c, int milliseconds);
    void drop(ScreenId id);
    void leaveScreen(Connection& c);
    Connection* find(ScreenId id) const;
    qint64 now() const { return clock_.elapsed(); }

    class Listener;
    WebHandler& handler_;
    Limits limits_;
    Listener* listener_ = nullptr;
    std::map<ScreenId, std::unique_ptr<Connection>> connections_;
    ScreenId nextId_ = 1;
    QElapsedTimer clock_;
    QTimer sweep_;
    qint64 acceptTroubleAt_ = -1;
};

}  // namespace cookhub::display
