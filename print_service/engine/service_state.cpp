/*
 * Keeps the process's shared run state. The run flag, run counter and heartbeat are atomics; the
 * two texts share one mutex and the kept marks use another. A RunToken compares its run number
 * with the current counter, so beginRun both raises the flag and invalidates every earlier token.
 */
#include "service_state.h"

namespace cookhub {

bool RunToken::running() const {
    // A default token (null state), a cleared flag, or a later beginRun each make this false. For
    // example, after two beginRun calls the first token holds 1 but run_ is 2.
    return state_ && state_->running_.load() && state_->run_.load() == run_;
}

RunToken ServiceState::beginRun() {
    // fetch_add returns the old value, so adding 1 gives the new run: the first run is 1.
    const std::uint64_t run = run_.fetch_add(1) + 1;
    running_.store(true);
    return RunToken(this, run);
}

RunToken ServiceState::currentToken() const {
    // Starts no run: the token reports running only while the flag is set and no later Start has
    // come.
    return RunToken(this, run_.load());
}

void ServiceState::beat(const QDateTime& now) {
    heartbeatMs_.store(now.toMSecsSinceEpoch());
    hasHeartbeat_.store(true);
}

QDateTime ServiceState::heartbeat() const {
    if (!hasHeartbeat_.load())
        return {};
    return QDateTime::fromMSecsSinceEpoch(heartbeatMs_.load());
}

QString ServiceState::businessDayStart() const {
    QMutexLocker lock(&textMutex_);
    return businessDayStart_;
}

void ServiceState::setBusinessDayStart(const QString& text) {
    QMutexLocker lock(&textMutex_);
    businessDayStart_ = text;
}

QString ServiceState::statusText() const {
    QMutexLocker lock(&textMutex_);
    return statusText_;
}

void ServiceState::setStatusText(const QString& text) {
    QMutexLocker lock(&textMutex_);
    statusText_ = text;
}

void ServiceState::keepMark(const QString& printId, const QString& statement) {
    const QMutexLocker lock(&marksMutex_);
    // An existing PrintId gets its statement replaced, so each id appears at most once.
    for (auto& [id, kept] : keptMarks_) {
        if (id == printId) {
            kept = statement;
            return;
        }
    }
    keptMarks_.emplace_back(printId, statement);
}

std::vector<std::pair<QString, QString>> ServiceState::keptMarks() const {
    const QMutexLocker lock(&marksMutex_);
    // Returns a copy, so the caller can walk the list while markDone runs on another thread.
    return keptMarks_;
}

void ServiceState::markDone(const QString& printId) {
    const QMutexLocker lock(&marksMutex_);
    // Removes every entry with that id; an unknown id changes nothing.
    std::erase_if(keptMarks_, [&](const auto& mark) { return mark.first == printId; });
}

}  // namespace cookhub
