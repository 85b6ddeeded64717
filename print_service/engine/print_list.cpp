/*
 * Keeps the shared list of station printers behind one mutex; every method holds it for its whole
 * body, so the monitor, window and worker see changes only between calls. Entries are found by
 * printer name, and setStatus and setFault append an entry for a name not seen yet. applyFailover
 * turns each entry's fault flag, condition and queue-hold time into pass counters, then sets or
 * drops an automatic backup from the failover pairs. backups and restoreBackups carry chosen
 * backups across a clear.
 */
#include "print_list.h"

#include "service_state.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace cookhub {

// Returns a copy, so the caller can iterate it after the lock is released.
std::vector<TPrintList> PrintListStore::snapshot() const {
    QMutexLocker lock(&mutex_);
    return entries_;
}

size_t PrintListStore::size() const {
    QMutexLocker lock(&mutex_);
    return entries_.size();
}

void PrintListStore::clear() {
    QMutexLocker lock(&mutex_);
    entries_.clear();
}

void PrintListStore::clearNames() {
    QMutexLocker lock(&mutex_);
    for (TPrintList& entry : entries_) {
        entry.PrinterName.clear();
        entry.BackupName.clear();
        entry.Address.clear();
        entry.Condition.clear();
        entry.AutoBackup = false;
    }
}

// Only the first hold is recorded: a later hold leaves the earlier time, so the hold's age keeps
// growing until noteFlowing resets it. An empty name matches nothing.
void PrintListStore::noteHeld(const QString& printer, const QDateTime& now) {
    QMutexLocker lock(&mutex_);
    for (TPrintList& entry : entries_)
        if (entry.PrinterName == printer && !printer.isEmpty() && !entry.HeldSince.isValid())
            entry.HeldSince = now;
}

void PrintListStore::noteFlowing(const QString& printer) {
    QMutexLocker lock(&mutex_);
    for (TPrintList& entry : entries_)
        if (entry.PrinterName == printer)
            entry.HeldSince = QDateTime();
}

QStringList PrintListStore::applyFailover(const std::vector<std::pair<QString, QString>>& failover,
                                          int failoverSeconds, const QDateTime& now) {
    QMutexLocker lock(&mutex_);
    QStringList notes;
    for (TPrintList& entry : entries_) {
        if (entry.PrinterName.isEmpty())
            continue;
        // Without an address the network says nothing; only the queue can tell.
        const bool asked = !entry.Address.isEmpty();
        // Device faults are checked in order (no connection, then paper, then cover), and the
        // first found names the fault. None is looked for without an address.
        QString fault;
        if (asked && entry.Fault == 1)
            fault = u"无法连接"_s;
        else if (asked && entry.Condition.contains(u"缺纸"_s))
            fault = u"缺纸"_s;
        else if (asked && entry.Condition.contains(u"开盖"_s))
            fault = u"开盖"_s;
        // With failoverSeconds 60, a hold noted 59 seconds ago does not count; one noted 60
        // seconds ago does.
        const bool held =
            entry.HeldSince.isValid() && entry.HeldSince.secsTo(now) >= failoverSeconds;
        if (fault.isEmpty() && held)
            fault = u"打印队列阻塞"_s;
        // FaultPasses counts faulted passes in a row and clears HealthyPasses. A healthy pass
        // clears FaultPasses, but raises HealthyPasses only when there is an address; without one,
        // HealthyPasses stays as it was.
        if (!fault.isEmpty()) {
            if (!entry.FaultSince.isValid())
                entry.FaultSince = now;
            entry.LastFault = fault;
            ++entry.FaultPasses;
            entry.HealthyPasses = 0;
        } else {
            entry.FaultSince = QDateTime();
            entry.FaultPasses = 0;
            if (asked)
                ++entry.HealthyPasses;
        }

        const auto named = std::find_if(failover.begin(), failover.end(), [&](const auto& pair) {
            return pair.first == entry.PrinterName;
        });
        // An entry with no failover pair, an empty backup, or a backup naming the printer itself
        // keeps its backup as it is. Its counters above are still updated.
        if (named == failover.end() || named->second.isEmpty() ||
            named->second == entry.PrinterName)
            continue;
        // A backup is set only when none is chosen, the operator's included. A held queue switches
        // at once; a device fault switches on its second faulted pass in a row.
        if (entry.BackupName.isEmpty() && (entry.FaultPasses >= 2 || held)) {
            entry.BackupName = named->second;
            entry.PrinterIndex = -1;
            entry.AutoBackup = true;
            entry.AutoSince = now;
            // Its queue gets nothing more now: a hold from here on would be a new one.
            entry.HeldSince = QDateTime();
            notes << entry.PrinterName + u' ' + fault + u"，已自动转到 "_s + named->second;
        } else if (entry.AutoBackup && entry.BackupName == named->second && fault.isEmpty()) {
            // Back once the printer has answered well on two passes in a row. A queue
            // that held the tickets says nothing of its own while it gets none: the
            // station's printer is tried again after the hold time.
            const bool waitedOut = entry.AutoSince.secsTo(now) >= failoverSeconds;
            // After a queue hold, recovery needs the hold time to pass since the switch, plus two
            // healthy passes when there is an address. After a device fault it needs two healthy
            // answers from the address, so a printer without one never switches back by itself.
            const bool recovered = entry.LastFault == u"打印队列阻塞"_s
                                       ? waitedOut && (!asked || entry.HealthyPasses >= 2)
                                       : asked && entry.HealthyPasses >= 2;
            if (recovered) {
                notes << entry.PrinterName + u" 已恢复，不再使用 "_s + entry.BackupName;
                entry.BackupName.clear();
                entry.AutoBackup = false;
            }
        }
    }
    return notes;
}

std::vector<TPrintList> PrintListStore::backups() const {
    QMutexLocker lock(&mutex_);
    std::vector<TPrintList> kept;
    // Only entries that have both a printer name and a backup are copied.
    for (const TPrintList& entry : entries_)
        if (!entry.PrinterName.isEmpty() && !entry.BackupName.isEmpty())
            kept.push_back(entry);
    return kept;
}

// Entries are matched by printer name. Only the backup fields are overwritten, so the fault and
// condition already in the list stay. A name not in the list is appended whole.
void PrintListStore::restoreBackups(const std::vector<TPrintList>& entries) {
    QMutexLocker lock(&mutex_);
    for (const TPrintList& kept : entries) {
        auto entry = std::find_if(entries_.begin(), entries_.end(), [&](const TPrintList& e) {
            return e.PrinterName == kept.PrinterName;
        });
        if (entry == entries_.end()) {
            entries_.push_back(kept);
            continue;
        }
        entry->BackupName = kept.BackupName;
        entry->PrinterIndex = kept.PrinterIndex;
        entry->AutoBackup = kept.AutoBackup;
        entry->AutoSince = kept.AutoSince;
    }
}

bool PrintListStore::setStatus(const QString& printerName, bool fault, const QString& condition,
                               const std::optional<QString>& address, const RunToken* run) {
    QMutexLocker lock(&mutex_);
    if (run && !run->running())
        return false;
    auto entry = std::find_if(entries_.begin(), entries_.end(),
                              [&](const TPrintList& e) { return e.PrinterName == printerName; });
    if (entry == entries_.end()) {
        entries_.emplace_back();
        entry = std::prev(entries_.end());
        entry->PrinterName = printerName;
    }
    entry->Fault = fault ? 1 : 0;
    entry->Condition = condition;
    if (address)
        entry->Address = *address;
    return true;
}

// Only the first entry with this name is changed; an unknown name gets a new entry holding just
// the name and the flag.
void PrintListStore::setFault(const QString& printerName, bool fault) {
    QMutexLocker lock(&mutex_);
    for (TPrintList& entry : entries_) {
        if (entry.PrinterName == printerName) {
            entry.Fault = fault ? 1 : 0;
            return;
        }
    }
    TPrintList entry;
    entry.PrinterName = printerName;
    entry.Fault = fault ? 1 : 0;
    entries_.push_back(entry);
}

bool PrintListStore::setBackup(size_t index, const QString& printerName, const QString& backupName,
                               int backupIndex) {
    QMutexLocker lock(&mutex_);
    if (index >= entries_.size())
        return false;
    entries_[index].PrinterName = printerName;
    entries_[index].BackupName = backupName;
    entries_[index].PrinterIndex = backupIndex;
    entries_[index].AutoBackup = false;  // the operator's from now on
    return true;
}

}  // namespace cookhub
