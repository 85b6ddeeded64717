#include "kitchen_display.h"

#include "display_server.h"
#include "service/cookhub_service.h"
#include "service/utility.h"

#include <QThread>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace cookhub {

namespace {

void tell(const QString& line) {
    std::fprintf(stderr, "display: %s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

}  // namespace

KitchenDisplay::KitchenDisplay(std::unique_ptr<QThread> thread, QObject* anchor,
                               display::DisplayServer* server, QString address)
    : thread_(std::move(thread)), anchor_(anchor), server_(server), address_(std::move(address)) {}

KitchenDisplay::~KitchenDisplay() {
    // The server, its sockets and its connection end on their own thread.
    QMetaObject::invokeMethod(
        anchor_, [server = server_] { delete server; }, Qt::BlockingQueuedConnection);
    anchor_->deleteLater();
    thread_->quit();
    thread_->wait();
}

std::unique_ptr<KitchenDisplay> startKitchenDisplay(CookhubService& service) {
    const display::DisplaySettings settings = display::loadDisplaySettings(service.state().appDir);
    for (const QString& problem : settings.problems) tell(problem);
    if (!settings.enabled)
        return nullptr;

    auto thread = std::make_unique<QThread>();
    thread->setObjectName(u"display"_s);
    thread->start();
    // Made on its thread: Qt's servers and sockets belong to the thread that made them.
    display::DisplayServer* server = nullptr;
    QString error;
    bool listening = false;
    auto* anchor = new QObject;
    anchor->moveToThread(thread.get());
    QMetaObject::invokeMethod(
        anchor,
        [&] {
            server = new display::DisplayServer(service, settings,
                                                {.sourceConnection = kMainConnection});
            listening = server->start(&error);
            if (!listening) {
                delete server;
                server = nullptr;
            }
        },
        Qt::BlockingQueuedConnection);
    if (!listening) {
        anchor->deleteLater();
        tell(u"cannot listen on %1: %2; the service goes on without it"_s.arg(settings.listenText(),
                                                                              error));
        thread->quit();
        thread->wait();
        return nullptr;
    }
    const QString address = server->address();
    tell(address);
    return std::make_unique<KitchenDisplay>(std::move(thread), anchor, server, address);
}

}  // namespace cookhub
