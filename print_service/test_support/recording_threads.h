// For tests: the threads a Start makes, counted instead of run; worker creation can
// be made to fail.
#pragma once

#include "engine/sql_run.h"
#include "service/service_threads.h"

#include <functional>
#include <stdexcept>
#include <vector>

namespace cookhub::test {

class RecordingThreads final : public ServiceThreads {
  public:
    void startWorker(const RunToken& token) override {
        ++attempts;
        if (failWorker)
            throw std::runtime_error("worker creation failed");
        if (databaseGone)
            throw SqlFailure(QStringLiteral("select vch_value from pos_sys_parameter"),
                             QStringLiteral("connection lost"));
        workers.push_back(token);
        if (workerBeats)
            workerBeats();  // as a real worker does at once
    }
    void startMonitor(const RunToken& token) override { monitors.push_back(token); }
    void serve(std::function<void()> stop, std::function<void()> passEnded) override {
        stopService = std::move(stop);
        statusPassEnded = std::move(passEnded);
    }

    bool failWorker = false;
    bool databaseGone = false;  // the worker's first statement fails
    int attempts = 0;
    std::function<void()> workerBeats;
    std::vector<RunToken> workers;
    std::vector<RunToken> monitors;
    std::function<void()> stopService;
    std::function<void()> statusPassEnded;
};

}  // namespace cookhub::test
