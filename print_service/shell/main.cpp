// Cookhub, the kitchen print service: one copy per user, started on the connection
// settings of its home (beside a build's executable, ~/.config/cookhub when
// installed), running from the tray with its window hidden.

#include "display/kitchen_display.h"
#include "platform/app_paths.h"
#include "platform/message_box.h"
#include "platform/single_instance.h"
#include "service/database_check.h"
#include "service/service_workers.h"
#include "service/utility.h"
#include "tfmain.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

constexpr const char* kHelp =
    "Usage: cookhub [OPTION]\n"
    "Cookhub, the kitchen print service: routes the dishes the POS orders to the\n"
    "kitchen station printers as tickets. Runs in the tray with its window hidden;\n"
    "without a desktop, run cookhubd.\n"
    "\n"
    "Options:\n"
    "  --check-database  check the database the connection settings name, for the\n"
    "                    installer, without changing anything; exit 1 when a check\n"
    "                    fails\n"
    "  --help            display this help and exit\n"
    "  --version         output version information and exit\n"
    "\n"
    "Environment:\n"
    "  COOKHUB_HOME         the home folder: connection settings (rolmav3.ini),\n"
    "                       Reports/ with the ticket templates, Display.ini and the\n"
    "                       trace; default ~/.config/cookhub for an installed program,\n"
    "                       the executable's folder for a build\n"
    "  COOKHUB_PRINTER_DIR  every printer is a file printer in this folder\n"
    "  COOKHUB_AUTO_ANSWER  ok or cancel: answers every message box without a person\n"
    "\n"
    "The first start copies the shipped ticket templates into the home and never\n"
    "replaces a file that is there. One copy runs per user.\n";

// The home, with the shipped templates it lacks; a failure is said and not fatal.
QString prepareHome() {
    QString error;
    const QString home = cookhub::prepareApplicationFolder(&error);
    if (!error.isEmpty())
        std::fprintf(stderr, "home: %s\n", qPrintable(error));
    return home;
}

// `cookhub --check-database`: the installation check of the database the connection
// settings name, for the installer; runs beside a running service and opens no window.
int checkDatabase(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The checks say what failed in their own lines; the driver's warnings would only
    // repeat it out of order.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type != QtWarningMsg && type != QtDebugMsg && type != QtInfoMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    const QString appDir = prepareHome();
    const QString settings = appDir + cookhub::chooseConnectionIni(appDir);
    const cookhub::DatabaseCheck check =
        cookhub::checkDatabase(cookhub::BranchDbSettings::read(settings).connectionString(), appDir,
                               cookhub::FileVersionText());
    const QByteArray text = (u"settings: "_s + settings + u'\n' + check.text() + u'\n').toUtf8();
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    return check.passed() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (const std::optional<int> answered =
            cookhub::answerInformationOptions("cookhub", kHelp, argc, argv, false))
        return *answered;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--check-database") == 0)
            return checkDatabase(argc, argv);
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"Cookhub"_s);
    QApplication::setQuitOnLastWindowClosed(false);

    cookhub::SingleInstanceLock instance(u"Cookhub.exe"_s);
    if (!instance.acquire()) {
        cookhub::MessageBox::information(nullptr, u"提示"_s, u"打印服务已经开始！"_s);
        return 0;
    }

    // Shared with the workers: one stuck in the database at exit still finds them.
    auto state = std::make_shared<cookhub::ServiceState>();
    state->appDir = prepareHome();
    state->connectionIni = cookhub::chooseConnectionIni(state->appDir);

    auto clock = std::make_shared<cookhub::SystemClock>();
    cookhub::ServiceWorkers threads(state, clock, &app);
    // The service, then its fronts: each takes it by reference.
    cookhub::CookhubService service(*state, *clock, threads);
    cookhub::TFMain window(service);
    threads.setBalloon(&window.balloon());
    threads.setMessageShower([](const QString& caption, const QString& text) {
        cookhub::MessageBox::information(nullptr, caption, text);
    });
    QObject::connect(&window, &cookhub::TFMain::exitRequested, &app, &QApplication::quit);

    // The service starts itself (connection, queue schema, Start), the kitchen display
    // just before its Start; the window, hidden in the tray, shows what came of it.
    std::unique_ptr<cookhub::KitchenDisplay> display;
    window.showStartUp(service.startUp([&] { display = cookhub::startKitchenDisplay(service); }));
    // For the kill test: Start pressed again and again while the service runs, as the
    // tray menu's "启动" or the watchdog would.
    if (const int every = qEnvironmentVariableIntValue("COOKHUB_START_EVERY_MS"); every > 0) {
        auto* again = new QTimer(&app);
        QObject::connect(again, &QTimer::timeout, &window, [&window] {
            if (window.isServiceRunning())
                window.btnBeginClick();
        });
        again->start(every);
    }
    const int result = app.exec();
    if (!threads.shutdown()) {
        // A worker still stuck in the database keeps what it shares; the libraries'
        // own state (the database drivers, the connection list) must not be torn down
        // under it either: end without running the destructors.
        std::fflush(nullptr);
        std::_Exit(result);
    }
    return result;
}
