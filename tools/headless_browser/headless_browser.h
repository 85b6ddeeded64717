// Headless Chromium driven over the DevTools protocol, for the tests and tools that look
// at Cookhub's web pages in a real browser: start it with a throw-away profile, open
// pages, evaluate JavaScript in them, take screenshots. Chromium is always killed with
// its whole process group when the object goes, and is told to resolve no host but
// 127.0.0.1 and to keep its background services quiet.
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class QWebSocket;

namespace browser {

class HeadlessBrowser {
  public:
    // The program: $CHROMIUM when set, else /usr/bin/chromium.
    static QString program();

    HeadlessBrowser();
    ~HeadlessBrowser();
    HeadlessBrowser(const HeadlessBrowser&) = delete;
    HeadlessBrowser& operator=(const HeadlessBrowser&) = delete;

    // Starts Chromium and connects to it; false with error() telling why.
    bool start(int timeoutMs = 60000);
    QString error() const { return error_; }
    // Chromium's own standard error so far, for failure messages.
    QString log() const;

    // A new tab of width x height CSS pixels showing `url`; its session id, empty on
    // failure. The page may still be loading when this returns. `initScript` runs in
    // every document of the tab before the document's own scripts.
    QString openPage(const QString& url, int width = 1280, int height = 800,
                     const QString& initScript = {});
    bool navigate(const QString& session, const QString& url);
    bool reload(const QString& session);
    bool closePage(const QString& session);

    // Evaluates `expression` in the page (a promise is awaited) and returns its value;
    // an undefined value and error() set when it threw or the call failed.
    QJsonValue evaluate(const QString& session, const QString& expression, int timeoutMs = 15000);
    // Evaluates `expression` until it is truthy or `timeoutMs` passes.
    bool waitFor(const QString& session, const QString& expression, int timeoutMs);
    // A left click at (x, y) CSS pixels of the viewport, as a mouse makes it.
    bool click(const QString& session, double x, double y);
    // A key pressed and released: a printable character ("r", "1") or a key name
    // ("Enter", "ArrowLeft").
    bool pressKey(const QString& session, const QString& key);
    // A PNG of the page's viewport.
    bool screenshot(const QString& session, const QString& file);

    // One protocol call; the result object, or an empty object and error() set.
    QJsonObject call(const QString& method, const QJsonObject& params = {},
                     const QString& session = {}, int timeoutMs = 15000);
    qint64 processId() const;

  private:
    void stop();

    QTemporaryDir profile_;
    QProcess process_;
    QByteArray stderr_;
    std::unique_ptr<QWebSocket> socket_;
    QString error_;
    int nextId_ = 1;
    QJsonObject reply_;
    int awaited_ = 0;
};

}  // namespace browser
