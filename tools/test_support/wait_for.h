// How every test waits: on a condition it can observe, within a limit. waitFor
// returns as soon as the condition holds; holdsFor is the negative wait, "nothing
// changes within this time", for the few facts that are an absence.
// It must never be a fixed sleep in disguise: a wait that can only time out is a
// holdsFor with the condition it guards, not a waitFor of false.
#pragma once

#include <chrono>
#include <thread>

#if defined(QT_CORE_LIB)
#include <QCoreApplication>
#include <QEventLoop>
#endif

namespace test_support {

using namespace std::chrono_literals;

// Between two looks when nothing in the waiting thread has to move on.
inline void nap() {
    std::this_thread::sleep_for(2ms);
}

#if defined(QT_CORE_LIB)
// Between two looks when the condition needs this thread's sockets, timers or
// queued signals to be delivered.
inline void deliverEvents() {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(1ms);
}
#endif

// True as soon as `condition` holds, false once `limit` has passed without it.
template <class Condition, class Between = void (*)()>
bool waitFor(Condition&& condition, std::chrono::milliseconds limit, Between between = nap) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        between();
    }
    return true;
}

// True when `condition` held at every look for the whole `period`, false at the
// first look it did not.
template <class Condition, class Between = void (*)()>
bool holdsFor(Condition&& condition, std::chrono::milliseconds period, Between between = nap) {
    const auto end = std::chrono::steady_clock::now() + period;
    do {
        if (!condition())
            return false;
        between();
    } while (std::chrono::steady_clock::now() < end);
    return static_cast<bool>(condition());
}

}  // namespace test_support
