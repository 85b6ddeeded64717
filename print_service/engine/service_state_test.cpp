#include "engine/service_state.h"

#include <cstring>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace cookhub;

namespace {

TEST(ServiceState, ALaterStartSupersedesTheWorkerOfAnEarlierOne) {
    ServiceState state;
    EXPECT_EQ(state.runFlag(), u"N"_s);
    const RunToken first = state.beginRun();
    EXPECT_TRUE(first.running());
    EXPECT_EQ(state.runFlag(), u"Y"_s);

    const RunToken second = state.beginRun();  // watchdog or tray "启动" while running
    EXPECT_FALSE(first.running());
    EXPECT_TRUE(second.running());

    state.stop();
    EXPECT_FALSE(second.running());
    EXPECT_FALSE(RunToken().running());
}

TEST(ServiceState, HeartbeatIsNullUntilTheFirstBeat) {
    ServiceState state;
    EXPECT_TRUE(state.heartbeat().isNull());
    const QDateTime at(QDate(2026, 12, 11), QTime(12, 0, 1, 250));
    state.beat(at);
    EXPECT_EQ(state.heartbeat(), at);
}

TEST(PrintList, StationsShareAnEntryByPrinterNameAndStopKeepsFaults) {
    PrintListStore list;
    list.setFault(u"hot"_s, true);
    list.setFault(u"cold"_s, false);
    list.setFault(u"hot"_s, false);  // a later station with the same printer wins
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.snapshot()[0].Fault, 0);
    EXPECT_TRUE(list.setBackup(1, u"cold"_s, u"spare"_s, 3));
    EXPECT_FALSE(list.setBackup(2, u"x"_s, u"y"_s, 0));

    list.setFault(u"cold"_s, true);
    list.clearNames();
    const auto entries = list.snapshot();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_TRUE(entries[1].PrinterName.isEmpty());
    EXPECT_TRUE(entries[1].BackupName.isEmpty());
    EXPECT_EQ(entries[1].Fault, 1);
    list.clear();
    EXPECT_EQ(list.size(), 0u);
}

// A monitor still finishing its pass after Stop, or after a later Start, must not
// refill the list Stop or Start has cleared.
TEST(PrintList, AMonitorWritesOnlyWhileItsRunLasts) {
    ServiceState state;
    const RunToken first = state.beginRun();
    EXPECT_TRUE(state.printList.setStatus(u"hot"_s, false, {}, u"127.0.0.1"_s, &first));
    state.stop();
    state.printList.clearNames();
    EXPECT_FALSE(state.printList.setStatus(u"hot"_s, true, {}, u"127.0.0.1"_s, &first));
    EXPECT_TRUE(state.printList.snapshot()[0].PrinterName.isEmpty());

    state.beginRun();
    state.printList.clear();
    const RunToken superseded = first;
    EXPECT_FALSE(state.printList.setStatus(u"hot"_s, true, {}, {}, &superseded));
    EXPECT_EQ(state.printList.size(), 0u);
}

}  // namespace

// What the monitor does after each status pass with a printer named in [Failover]:
// a pass is the printer's answer (A: answers well, X: no answer, P: out of paper,
// N: paper near its end, -: the printer has no address), or H: its queue has held the
// station's tickets for FailoverSeconds (60). Passes come 30 s apart. The backup after
// each pass, "" for none.
TEST(Failover, TheMonitorTakesAndDropsTheBackupAsTheOperatorWould) {
    const struct {
        const char* label;
        const char* passes;
        std::vector<QString> backups;
        bool operatorsChoice = false;
    } cases[] = {
        {"no answer twice, then well twice",
         "XXXAAA",
         {u""_s, u"spare"_s, u"spare"_s, u"spare"_s, u""_s, u""_s}},
        {"one missed answer is no fault", "XAXA", {u""_s, u""_s, u""_s, u""_s}},
        {"out of paper", "PPA", {u""_s, u"spare"_s, u"spare"_s}},
        {"paper near its end prints on", "NNN", {u""_s, u""_s, u""_s}},
        {"the operator's backup stays",
         "XXAAA",
         {u"manual"_s, u"manual"_s, u"manual"_s, u"manual"_s, u"manual"_s},
         true},
        {"a queue held for FailoverSeconds",
         "HAAAA",
         {u"spare"_s, u"spare"_s, u""_s, u""_s, u""_s}},
        {"no address: only the queue tells",
         "-H---",
         {u""_s, u"spare"_s, u"spare"_s, u""_s, u""_s}},
    };
    const std::vector<std::pair<QString, QString>> failover = {{u"hot"_s, u"spare"_s}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        PrintListStore list;
        list.setStatus(u"hot"_s, false, {}, u"127.0.0.1:9100"_s);
        if (c.operatorsChoice)
            list.setBackup(0, u"hot"_s, u"manual"_s, 3);
        QDateTime now(QDate(2026, 12, 13), QTime(12, 0));
        int notes = 0;
        for (size_t i = 0; i < std::strlen(c.passes); ++i) {
            const char pass = c.passes[i];
            const bool address = pass != '-' && !(pass == 'H' && c.passes[0] == '-');
            list.setStatus(u"hot"_s, pass == 'X',
                           pass == 'P'   ? u"缺纸"_s
                           : pass == 'N' ? u"纸将尽"_s
                                         : QString(),
                           address ? u"127.0.0.1:9100"_s : QString());
            if (pass == 'H')
                list.noteHeld(u"hot"_s, now.addSecs(-60));
            notes += static_cast<int>(list.applyFailover(failover, 60, now).size());
            now = now.addSecs(30);
            EXPECT_EQ(list.snapshot()[0].BackupName, c.backups[i]) << "after pass " << i + 1;
            EXPECT_EQ(list.snapshot()[0].AutoBackup, !c.backups[i].isEmpty() && !c.operatorsChoice);
        }
        int changes = 0;
        for (size_t i = 0; i < c.backups.size(); ++i)
            changes += (i == 0 ? !c.backups[0].isEmpty() && !c.operatorsChoice
                               : c.backups[i] != c.backups[i - 1]);
        EXPECT_EQ(notes, changes) << "each change is told once";
    }
}
