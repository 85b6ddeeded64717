// The line watch.
#include "app/line_watch.h"

#include "link/link_session.h"
#include "platform/serial_port.h"

#include <thread>

namespace padlink {

BackgroundNotices::BackgroundNotices(Send send) : state_(std::make_shared<State>()) {
    state_->send = std::move(send);
}

bool BackgroundNotices::post(std::uint32_t dwData, std::string_view text) {
    // exchange sets busy and returns its earlier value, so a post made while a send is still
    // running sees true and is dropped without starting a thread.
    if (state_->busy.exchange(true)) {
        return false;
    }
    // The thread holds its own copies of the shared state and the text, so it may outlive both the
    // caller's view and this object; busy clears only after the send returns.
    std::thread([state = state_, dwData, text = std::string(text)] {
        state->send(dwData, text);
        state->busy.store(false);
    }).detach();
    return true;
}

std::optional<bool> LineWatch::lastPortDsr() {
    return dataSetReady(lastOpenedPort.load());
}

void LineWatch::tick() {
    const std::optional<bool> dsr = query_();
    if (dsr.has_value() && !*dsr) {
        notify_(static_cast<std::uint32_t>(lastSessionId.load()), "COMFL");
    }
}

}  // namespace padlink
