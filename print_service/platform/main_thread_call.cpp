#include "main_thread_call.h"

#include <QMetaObject>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace cookhub {

bool callOnThreadOf(QObject* context, std::function<void()> work,
                    const std::atomic<bool>* abandon) {
    // Once the program ends the context may be gone: do not touch it.
    if (!context || (abandon && abandon->load()))
        return false;
    if (QThread::currentThread() == context->thread()) {
        work();
        return true;
    }
    // Shared, because the call may still run after a caller that gave up has gone.
    // Standard primitives: the thread sanitizer sees them order the work before the
    // caller goes on (Qt's own are not built with it).
    struct Done {
        std::mutex mutex;
        std::condition_variable changed;
        bool ran = false;
    };
    auto done = std::make_shared<Done>();
    QMetaObject::invokeMethod(
        context,
        [work = std::move(work), done] {
            work();
            const std::lock_guard lock(done->mutex);
            done->ran = true;
            done->changed.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(done->mutex);
    while (!done->changed.wait_for(lock, std::chrono::milliseconds(100),
                                   [&done] { return done->ran; })) {
        if (abandon && abandon->load())
            return false;
    }
    return true;
}

}  // namespace cookhub
