// browser-shot: a PNG of a web page as headless Chromium draws it.
//   browser-shot URL FILE.png [WIDTHxHEIGHT] [--wait JS] [--eval JS]
// --wait: a JavaScript expression to wait for (up to 20 s) before the picture;
// --eval: a JavaScript expression to run once the page is there; its value is printed.
#include "headless_browser.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString wait = u"document.readyState === 'complete'"_s;
    QString script;
    QStringList plain;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == u"--wait"_s && i + 1 < args.size())
            wait = args[++i];
        else if (args[i] == u"--eval"_s && i + 1 < args.size())
            script = args[++i];
        else
            plain << args[i];
    }
    if (plain.size() < 2 || plain.size() > 3) {
        std::fprintf(stderr,
                     "usage: browser-shot URL FILE.png [WIDTHxHEIGHT] [--wait JS] [--eval JS]\n");
        return 2;
    }
    int width = 1280, height = 800;
    if (plain.size() == 3) {
        const auto size = QRegularExpression(u"^(\\d+)x(\\d+)$"_s).match(plain[2]);
        if (!size.hasMatch()) {
            std::fprintf(stderr, "browser-shot: size must be WIDTHxHEIGHT\n");
            return 2;
        }
        width = size.captured(1).toInt();
        height = size.captured(2).toInt();
    }
    browser::HeadlessBrowser chromium;
    QString session;
    bool ok = chromium.start() &&
              !(session = chromium.openPage(plain[0], width, height)).isEmpty() &&
              chromium.waitFor(session, wait, 20000);
    if (ok && !script.isEmpty()) {
        const QJsonValue value = chromium.evaluate(session, script);
        ok = !value.isUndefined();
        if (ok)
            std::printf("%s\n", qPrintable(value.toVariant().toString()));
    }
    ok = ok && chromium.screenshot(session, plain[1]);
    if (!ok) {
        std::fprintf(stderr, "browser-shot: %s\n", qPrintable(chromium.error()));
        return 1;
    }
    return 0;
}
