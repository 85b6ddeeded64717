// The station printers the status monitor has seen, shared by three threads.
//
// The monitor appends and flags entries, the main window paints and sets backups, the
// worker reads backups. Every access takes the lock and readers get copies, so the
// array never changes under a reader while it grows.
#pragma once

#include "records.h"

#include <QDateTime>
#include <QMutex>
#include <QStringList>

#include <optional>
#include <vector>

namespace cookhub {

class RunToken;

class PrintListStore {
  public:
    std::vector<TPrintList> snapshot() const;
    size_t size() const;

    // Start: the list is emptied.
    void clear();
    // Stop: every entry keeps its fault flag and loses both names (and the address
    // and condition that belong to the name).
    void clearNames();
    // The printing pass found `printer`'s queue holding or refusing a ticket at `now`
    // (the first time counts), or a ticket went out on it.
    void noteHeld(const QString& printer, const QDateTime& now);
    void noteFlowing(const QString& printer);

    // After a status pass: what the monitor does with the printers that have a backup
    // named in `failover` (station printer name to backup name). A printer faulted on
    // two passes in a row (no answer from its address, out of paper, cover open), or
    // whose queue has held its tickets for `failoverSeconds`, gets that backup as an
    // operator's choice would give it, unless it has one already; an automatic backup
    // is dropped after two healthy passes in a row. Returns the notes to tell
    // ("hot-kitchen 无法连接，已自动转到 spare"), one per change.
    QStringList applyFailover(const std::vector<std::pair<QString, QString>>& failover,
                              int failoverSeconds, const QDateTime& now);

    // Entries with a backup chosen, to be put back by restoreBackups.
    std::vector<TPrintList> backups() const;
    // Puts back the backups of `entries` (by printer name), adding entries as needed.
    void restoreBackups(const std::vector<TPrintList>& entries);

    // The monitor's result for one station: the first entry of that printer name gets
    // the flag, or a new entry is appended.
    void setFault(const QString& printerName, bool fault);
    // The same with the printer's condition; the address is set only when given.
    // With `run`, nothing is written unless that run still lasts: checked under the
    // list's lock, so a monitor that outlives its run cannot refill a list that Stop
    // or Start has just cleared. False when nothing was written.
    bool setStatus(const QString& printerName, bool fault, const QString& condition,
                   const std::optional<QString>& address, const RunToken* run = nullptr);

    // The operator's backup choice for entry `index`; false when there is no such entry.
    bool setBackup(size_t index, const QString& printerName, const QString& backupName,
                   int backupIndex);

  private:
    mutable QMutex mutex_;
    std::vector<TPrintList> entries_;
};

}  // namespace cookhub
