// What Start creates: the print worker and the status monitor.
//
// The service core only knows this interface, so that a test can count and fail the
// creations, and the core does not depend on the engine's threads.
#pragma once

#include "engine/service_state.h"

#include <functional>

namespace cookhub {

class ServiceThreads {
  public:
    virtual ~ServiceThreads() = default;
    // Creates and starts the print worker for the run of `token`; throws when the
    // worker cannot be made (then no monitor is created either).
    virtual void startWorker(const RunToken& token) = 0;
    virtual void startMonitor(const RunToken& token) = 0;
    // How the threads reach the service, given once by the service when it is made:
    // `stop` is the Stop a failed worker cycle asks for, run on the service's thread
    // while the worker waits; `statusPassEnded` is called by every monitor on its own
    // thread after each status pass and after its counts.
    virtual void serve(std::function<void()> stop, std::function<void()> statusPassEnded) = 0;
};

}  // namespace cookhub
