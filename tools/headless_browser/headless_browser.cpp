/*
 * Drives a headless Chromium over the DevTools protocol. start() launches the browser with a
 * throwaway profile and no outside name resolution, reads the WebSocket address it prints on
 * standard error, and connects to it. Every later operation goes through call(), which sends one
 * numbered JSON command, optionally scoped to a page session, and spins the Qt event loop until
 * the socket handler stores the reply with that number or a timeout passes. Only one command is
 * awaited at a time, and failures leave their message in error_. openPage returns the session that
 * evaluate, waitFor, click, pressKey and screenshot then act on; stop() kills the browser's whole
 * process group.
 */
#include "headless_browser.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>
#include <QWebSocket>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace browser {

namespace {

// Runs the event loop until `done` holds or the deadline passes.
template <typename Done>
bool spinUntil(Done done, int timeoutMs) {
    // The condition is checked before the deadline, so a condition that already holds returns true
    // even with a zero timeout.
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// Serialises a one-element JSON array and strips the brackets to get a JavaScript string literal:
// the text say "hi" becomes "say \"hi\"", quotes and escapes included.
QString quotedJs(const QString& text) {
    return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact))
        .mid(1)
        .chopped(1);
}

}  // namespace

QString HeadlessBrowser::program() {
    // A non-empty CHROMIUM environment variable overrides the default path.
    const QString fromEnvironment = qEnvironmentVariable("CHROMIUM");
    return fromEnvironment.isEmpty() ? u"/usr/bin/chromium"_s : fromEnvironment;
}

HeadlessBrowser::HeadlessBrowser() {
    // Standard output is discarded; standard error is kept separate and appended to stderr_ as it
    // arrives, because start() finds the DevTools address there and log() reports it.
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.setStandardOutputFile(QProcess::nullDevice());
    // Its own process group, so the renderers go with it; and it goes when we die.
    process_.setChildProcessModifier([] {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    });
    QObject::connect(&process_, &QProcess::readyReadStandardError,
                     [this] { stderr_ += process_.readAllStandardError(); });
}

HeadlessBrowser::~HeadlessBrowser() {
    stop();
}

QString HeadlessBrowser::log() const {
    return QString::fromUtf8(stderr_);
}

qint64 HeadlessBrowser::processId() const {
    return process_.processId();
}

// Fails early with a readable message when the browser binary or the temporary profile is missing.
bool HeadlessBrowser::start(int timeoutMs) {
    if (!QFile::exists(program())) {
        error_ =
            u"Chromium is not installed: %1 is missing (apt-get install chromium, or set "
            u"CHROMIUM to the browser's path)"_s.arg(program());
        return false;
    }
    if (!profile_.isValid()) {
        error_ = u"no temporary folder for the browser's profile"_s;
        return false;
    }
    // Port 0 lets the browser choose a free port, so the address has to be read back from its
    // standard error.
    QStringList arguments{
        u"--headless"_s,
        u"--remote-debugging-port=0"_s,
        u"--user-data-dir="_s + profile_.path(),
        u"--no-first-run"_s,
        u"--no-default-browser-check"_s,
        u"--disable-gpu"_s,
        u"--disable-extensions"_s,
        u"--disable-background-networking"_s,
        u"--disable-component-update"_s,
        u"--disable-sync"_s,
        u"--disable-default-apps"_s,
        u"--disable-domain-reliability"_s,
        u"--disable-client-side-phishing-detection"_s,
        u"--disable-breakpad"_s,
        u"--no-pings"_s,
        u"--metrics-recording-only"_s,
        u"--disable-features=Translate,MediaRouter,DialMediaRouteProvider,OptimizationHints,"
        u"AutofillServerCommunication,CertificateTransparencyComponentUpdater"_s,
        // Nothing but this machine is reachable, whatever a page asks for.
        u"--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1"_s,
        u"--autoplay-policy=no-user-gesture-required"_s,
        u"--mute-audio"_s,
        u"--hide-scrollbars"_s,
        u"--font-render-hinting=none"_s,
    };
    if (::geteuid() == 0)
        arguments << u"--no-sandbox"_s;  // the sandbox refuses to run as root
    arguments << u"about:blank"_s;
    process_.start(program(), arguments);
    if (!process_.waitForStarted(10000)) {
        error_ = u"cannot start %1: %2"_s.arg(program(), process_.errorString());
        return false;
    }
    // The spin stops once the address appears or the browser exits; an exit before printing leaves
    // address empty, and the log so far is reported.
    static const QRegularExpression listening(u"DevTools listening on (ws://\\S+)"_s);
    QString address;
    const bool found = spinUntil(
        [&] {
            // The whole accumulated stderr is matched again on each pass, so an address split
            // across two reads is still found.
            const auto match = listening.match(QString::fromUtf8(stderr_));
            if (match.hasMatch())
                address = match.captured(1);
            return !address.isEmpty() || process_.state() == QProcess::NotRunning;
        },
        timeoutMs);
    if (!found || address.isEmpty()) {
        error_ = u"Chromium did not open its DevTools port: "_s + log();
        return false;
    }
    socket_ = std::make_unique<QWebSocket>();
    // Only the reply whose id equals the awaited one is kept, and clearing awaited_ is what ends
    // call()'s spin. Events and replies to abandoned commands are dropped.
    QObject::connect(socket_.get(), &QWebSocket::textMessageReceived, [this](const QString& text) {
        const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
        if (awaited_ != 0 && message.value(u"id"_s).toInt() == awaited_) {
            reply_ = message;
            awaited_ = 0;
        }
    });
    socket_->open(QUrl(address));
    if (!spinUntil([&] { return socket_->state() == QAbstractSocket::ConnectedState; }, 10000)) {
        error_ = u"cannot connect to %1: %2"_s.arg(address, socket_->errorString());
        return false;
    }
    return true;
}

// The negative pid kills the whole process group set up by the child modifier, renderers included,
// before the main process is killed and reaped. A browser that is not running is left alone, so
// the destructor may follow an explicit stop().
void HeadlessBrowser::stop() {
    if (socket_) {
        socket_->abort();
        socket_.reset();
    }
    if (process_.state() != QProcess::NotRunning) {
        const qint64 pid = process_.processId();
        if (pid > 0)
            ::kill(-static_cast<pid_t>(pid), SIGKILL);
        process_.kill();
        process_.waitForFinished(10000);
    }
}

// Ids come from an increasing nextId_, and reply_ is cleared before sending, so no earlier result
// can be returned. The spin also ends if the browser exits or the socket goes away; awaited_ is
// then still set, which is reported as no answer. Every failure returns an empty object with
// error_ set, but a successful command can also return an empty result.
QJsonObject HeadlessBrowser::call(const QString& method, const QJsonObject& params,
                                  const QString& session, int timeoutMs) {
    if (!socket_ || socket_->state() != QAbstractSocket::ConnectedState) {
        error_ = u"the browser is not connected"_s;
        return {};
    }
    const int id = nextId_++;
    QJsonObject message{{u"id"_s, id}, {u"method"_s, method}, {u"params"_s, params}};
    if (!session.isEmpty())
        message.insert(u"sessionId"_s, session);
    reply_ = {};
    awaited_ = id;
    socket_->sendTextMessage(
        QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    if (!spinUntil(
            [&] { return awaited_ == 0 || !socket_ || process_.state() == QProcess::NotRunning; },
            timeoutMs) ||
        awaited_ != 0) {
        awaited_ = 0;
        error_ = u"%1: no answer within %2 ms"_s.arg(method).arg(timeoutMs);
        return {};
    }
    // A protocol error becomes the method name plus the compact JSON of its error object.
    if (reply_.contains(u"error"_s)) {
        error_ = u"%1: %2"_s.arg(
            method,
            QString::fromUtf8(
                QJsonDocument(reply_.value(u"error"_s).toObject()).toJson(QJsonDocument::Compact)));
        return {};
    }
    return reply_.value(u"result"_s).toObject();
}

// The new blank target is attached in flattened mode, so later commands carry the session id over
// the same socket. The viewport override's result is not checked. An init script is registered
// before navigating so it runs in the real page's first document.
QString HeadlessBrowser::openPage(const QString& url, int width, int height,
                                  const QString& initScript) {
    const QString target = call(u"Target.createTarget"_s, {{u"url"_s, u"about:blank"_s}})
                               .value(u"targetId"_s)
                               .toString();
    if (target.isEmpty())
        return {};
    const QString session =
        call(u"Target.attachToTarget"_s, {{u"targetId"_s, target}, {u"flatten"_s, true}})
            .value(u"sessionId"_s)
            .toString();
    if (session.isEmpty())
        return {};
    call(u"Emulation.setDeviceMetricsOverride"_s,
         {{u"width"_s, width},
          {u"height"_s, height},
          {u"deviceScaleFactor"_s, 1},
          {u"mobile"_s, false}},
         session);
    if (!initScript.isEmpty()) {
        call(u"Page.enable"_s, {}, session);
        if (call(u"Page.addScriptToEvaluateOnNewDocument"_s, {{u"source"_s, initScript}}, session)
                .isEmpty())
            return {};
    }
    if (!navigate(session, url))
        return {};
    return session;
}

// A navigation failure comes back as errorText inside a successful result, so it is checked
// separately. Success does not mean the page has loaded; browser_shot follows with waitFor.
bool HeadlessBrowser::navigate(const QString& session, const QString& url) {
    const QJsonObject result = call(u"Page.navigate"_s, {{u"url"_s, url}}, session);
    if (result.isEmpty())
        return false;
    if (result.contains(u"errorText"_s)) {
        error_ = u"cannot open %1: %2"_s.arg(url, result.value(u"errorText"_s).toString());
        return false;
    }
    return true;
}

// The reply carries nothing to test, so success is judged only by error_ staying empty.
bool HeadlessBrowser::reload(const QString& session) {
    // An empty object is also the answer of success here; the error tells them apart.
    error_.clear();
    call(u"Page.reload"_s, {{u"ignoreCache"_s, true}}, session);
    return error_.isEmpty();
}

// Judged like reload(): an empty result can still be success.
bool HeadlessBrowser::closePage(const QString& session) {
    error_.clear();
    call(u"Page.close"_s, {}, session);
    return error_.isEmpty();
}

// returnByValue makes the result a JSON value instead of a handle, and awaitPromise settles a
// promise before the answer. Undefined marks failure (a failed call or a thrown exception); a
// result without a value field comes back as Null, so callers can tell the two apart.
QJsonValue HeadlessBrowser::evaluate(const QString& session, const QString& expression,
                                     int timeoutMs) {
    const QJsonObject result =
        call(u"Runtime.evaluate"_s,
             {{u"expression"_s, expression}, {u"returnByValue"_s, true}, {u"awaitPromise"_s, true}},
             session, timeoutMs);
    if (result.isEmpty())
        return QJsonValue(QJsonValue::Undefined);
    if (result.contains(u"exceptionDetails"_s)) {
        const QJsonObject details = result.value(u"exceptionDetails"_s).toObject();
        // The exception's description is preferred, with the details' text as a fallback when
        // there is none.
        error_ = u"the page threw: "_s + details.value(u"exception"_s)
                                             .toObject()
                                             .value(u"description"_s)
                                             .toString(details.value(u"text"_s).toString());
        return QJsonValue(QJsonValue::Undefined);
    }
    const QJsonObject value = result.value(u"result"_s).toObject();
    return value.contains(u"value"_s) ? value.value(u"value"_s) : QJsonValue(QJsonValue::Null);
}

// The wrapper turns a throw into false and coerces any value to a boolean. Failed evaluations also
// count as false, so only the deadline ends the wait. Each evaluation gets the remaining time but
// at least 1000 ms, so a nearly spent deadline still allows one full check.
bool HeadlessBrowser::waitFor(const QString& session, const QString& expression, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    const QString truthy =
        u"!!(function(){try{return eval(%1)}catch(e){return false}})()"_s.arg(quotedJs(expression));
    while (true) {
        const int left = static_cast<int>(qMax<qint64>(1000, deadline.remainingTime()));
        if (evaluate(session, truthy, left).toBool(false))
            return true;
        if (deadline.hasExpired()) {
            error_ = u"still false after %1 ms: %2"_s.arg(timeoutMs).arg(expression);
            return false;
        }
        // Pausing through the event loop keeps socket traffic and the browser's output handled
        // between checks.
        spinUntil([] { return false; }, 50);
    }
}

// A click is a press followed by a release at the same coordinates. error_ is cleared first
// because an empty result can mean success, and a failed press stops before the release.
bool HeadlessBrowser::click(const QString& session, double x, double y) {
    error_.clear();
    for (const QString& type : {u"mousePressed"_s, u"mouseReleased"_s}) {
        call(u"Input.dispatchMouseEvent"_s,
             {{u"type"_s, type},
              {u"x"_s, x},
              {u"y"_s, y},
              {u"button"_s, u"left"_s},
              {u"clickCount"_s, 1}},
             session);
        if (!error_.isEmpty())
            return false;
    }
    return true;
}

// Named keys take their code and Windows key code from the table. A single character gets Digit or
// Key plus its upper case and its upper-case code point: a gives KeyA and 65. Only Enter and
// single characters carry text, and the key-up copy drops it. Anything else fails without sending.
bool HeadlessBrowser::pressKey(const QString& session, const QString& key) {
    static const QHash<QString, std::pair<QString, int>> named{
        {u"Enter"_s, {u"Enter"_s, 13}},           {u"Backspace"_s, {u"Backspace"_s, 8}},
        {u"ArrowLeft"_s, {u"ArrowLeft"_s, 37}},   {u"ArrowUp"_s, {u"ArrowUp"_s, 38}},
        {u"ArrowRight"_s, {u"ArrowRight"_s, 39}}, {u"ArrowDown"_s, {u"ArrowDown"_s, 40}},
    };
    QJsonObject down{{u"type"_s, u"keyDown"_s}, {u"key"_s, key}};
    if (named.contains(key)) {
        down.insert(u"code"_s, named[key].first);
        down.insert(u"windowsVirtualKeyCode"_s, named[key].second);
        if (key == u"Enter"_s)
            down.insert(u"text"_s, u"\r"_s);
    } else if (key.size() == 1) {
        const QChar c = key.at(0);
        down.insert(u"text"_s, key);
        down.insert(u"code"_s, c.isDigit() ? u"Digit"_s + key : u"Key"_s + key.toUpper());
        down.insert(u"windowsVirtualKeyCode"_s, static_cast<int>(c.toUpper().unicode()));
    } else {
        error_ = u"unknown key "_s + key;
        return false;
    }
    error_.clear();
    call(u"Input.dispatchKeyEvent"_s, down, session);
    QJsonObject up = down;
    up.insert(u"type"_s, u"keyUp"_s);
    up.remove(u"text"_s);
    call(u"Input.dispatchKeyEvent"_s, up, session);
    return error_.isEmpty();
}

bool HeadlessBrowser::screenshot(const QString& session, const QString& file) {
    const QJsonObject result =
        call(u"Page.captureScreenshot"_s, {{u"format"_s, u"png"_s}}, session, 30000);
    // The PNG arrives base64-encoded in data, and an empty decode counts as failure. When the call
    // itself failed, error_ already holds the reason.
    const QByteArray png = QByteArray::fromBase64(result.value(u"data"_s).toString().toLatin1());
    if (png.isEmpty())
        return false;
    QFile out(file);
    // A short write counts as failure, the same as an open error.
    if (!out.open(QIODevice::WriteOnly) || out.write(png) != png.size()) {
        error_ = u"cannot write "_s + file;
        return false;
    }
    return true;
}

}  // namespace browser
