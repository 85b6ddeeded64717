// cookhubd: Cookhub without a desktop, for a kitchen PC without a screen and for the
// systemd service. The same service core as the tray program (worker, status monitor,
// kitchen display) on a QGuiApplication of the offscreen platform (the PDF tickets
// need fonts): it must never link Qt Widgets or open a window, and every balloon note and message
// box becomes a line on standard error. SIGTERM and SIGINT end it as the tray program's Exit does.

#include "daemon_run.h"
#include "platform/app_paths.h"
#include "platform/single_instance.h"
#include "service/cookhub_service.h"
#include "service/service_workers.h"
#include "service/utility.h"

#include <QGuiApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr const char* kHelp =
    "Usage: cookhubd [OPTION]\n"
    "Run Cookhub, the kitchen print service, without a desktop: the print worker,\n"
    "the printer status monitor and the kitchen display, until SIGTERM or SIGINT.\n"
    "Notes and messages go to standard error, one line each.\n"
    "\n"
    "Options:\n"
    "  --help       display this help and exit\n"
    "  --version    output version information and exit\n"
    "\n"
    "Environment:\n"
    "  COOKHUB_HOME           the home folder: connection settings (rolmav3.ini),\n"
    "                         Reports/ with the ticket templates, Display.ini and the\n"
    "                         trace; default ~/.config/cookhub for an installed\n"
    "                         program, /var/lib/cookhub in the cookhubd service\n"
    "  COOKHUB_PRINTER_DIR    every printer is a file printer in this folder\n"
    "  COOKHUB_DISPLAY_LISTEN\n"
    "                         the kitchen display's address (host:port)\n"
    "\n"
    "The first start copies the shipped ticket templates into the home and never\n"
    "replaces a file that is there. One copy of Cookhub runs per user.\n";

int writeSignal = -1;

void onStopSignal(int) {
    const char byte = 1;
    // Nothing else is safe in a handler; a full pipe already holds a request.
    [[maybe_unused]] const ssize_t written = ::write(writeSignal, &byte, 1);
}

// SIGTERM and SIGINT through a socket pair, so the quit runs on the event loop.
bool quitOnStopSignals(QGuiApplication& app) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0)
        return false;
    writeSignal = fds[0];
    auto* notifier = new QSocketNotifier(fds[1], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app, fd = fds[1]] {
        char byte;
        while (::read(fd, &byte, 1) > 0) {
        }
        cookhub::daemonLine("cookhubd", u"stopping"_s);
        app.quit();
    });
    struct sigaction action {};
    action.sa_handler = &onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &action, nullptr) == 0 &&
           ::sigaction(SIGINT, &action, nullptr) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (const std::optional<int> answered =
            cookhub::answerInformationOptions("cookhubd", kHelp, argc, argv, true))
        return *answered;

    // No display, whatever the environment says: nothing here is ever shown.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(u"Cookhub"_s);
    if (!quitOnStopSignals(app)) {
        std::perror("cookhubd: signals");
        return 1;
    }

    // One Cookhub per user, the tray program included: both would print the same queue.
    cookhub::SingleInstanceLock instance(u"Cookhub.exe"_s);
    if (!instance.acquire()) {
        cookhub::daemonLine(
            "cookhubd", u"Cookhub already runs for this user ("_s + instance.lockFilePath() + u')');
        return 1;
    }

    QString homeError;
    auto state = std::make_shared<cookhub::ServiceState>();
    state->appDir = cookhub::prepareApplicationFolder(&homeError);
    if (!homeError.isEmpty())
        cookhub::daemonLine("home", homeError);
    state->connectionIni = cookhub::chooseConnectionIni(state->appDir);
    cookhub::daemonLine("cookhubd", cookhub::FileVersionText() + u", home "_s + state->appDir +
                                        u", settings "_s + state->connectionIni);

    auto clock = std::make_shared<cookhub::SystemClock>();
    // Balloon notes and messages stay on standard error, the threads' default.
    cookhub::ServiceWorkers threads(state, clock, &app);
    cookhub::CookhubService service(*state, *clock, threads);
    auto run = std::make_unique<cookhub::DaemonRun>(service);
    run->begin();
    const int result = app.exec();
    run->end();
    if (!threads.shutdown()) {
        // As the tray program: a worker stuck in the database keeps what it shares,
        // and the libraries' state must not be torn down under it.
        std::fflush(nullptr);
        std::_Exit(result);
    }
    run.reset();  // the display, before the service it reads
    return result;
}
