// The download page offscreen (its tree, boxes, button and progress rows on
// flags of its own), and a whole download through the real dialog and poll
// thread with the simulator's handhelds taking the tables.
#include "app/dialog_download_host.h"
#include "app/main_dialog.h"
#include "app/pages.h"
#include "base_station_sim.h"
#include "download/poll_downloads.h"
#include "download/table_files.h"
#include "test_support/app_support.h"
#include "test_support/test_folder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <fstream>

namespace padlink {
namespace {

using testing::expectSameRecords;
using testing::waitUntil;
using testing::writeTable;

// A DownloadPage built on the fixture's own mode, table choice and count, showing one station on
// /dev/pts/91 with three handhelds whose marks live in row; tests act on the widgets and read
// those values back.
class DownloadPageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Each triple is stored as the low, middle and high byte of one handheld's address in row,
        // in the order the page lists them.
        const std::array<std::array<std::uint8_t, 3>, 3> addresses{
            {{0x0c, 0x0b, 0x0a}, {0x33, 0x22, 0x11}, {0x66, 0x55, 0x44}}};
        for (std::size_t i = 0; i < addresses.size(); ++i) {
            row[i].addressLow = addresses[i][0];
            row[i].addressMiddle = addresses[i][1];
            row[i].addressHigh = addresses[i][2];
        }
        page.setPorts({"/dev/pts/91", "/dev/pts/92"});
        // Upper case as a handheld file may write it: the marks must still be found.
        page.showHandhelds(QStringLiteral("/dev/pts/91"), {"0a0b0c", "112233", "44556A"}, &row);
        // Changed only after showHandhelds, so the label shown stays 44556A while the row's low
        // byte differs.
        row[2].addressLow = 0x6a;
    }

    // One top-level item per station; its children are the handhelds in row order.
    QTreeWidgetItem* root() const { return page.tree()->topLevelItem(0); }
    QTreeWidgetItem* child(int i) const { return root()->child(i); }
    void tick(QTreeWidgetItem* item, bool on) {
        item->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
    }
    // Marks are atomics in the row the page writes to, so they are read with load().
    std::uint8_t mark(int i) const { return row[static_cast<std::size_t>(i)].mark.load(); }
    // Column 2 is the status text that starting, stopping and progress update.
    QString state(int i) const { return page.list()->topLevelItem(i)->text(2); }
    // Presses "下载" and returns the boxes shown (auto-answered onto stderr).
    std::string press() {
        ::testing::internal::CaptureStderr();
        page.downloadButton()->click();
        return ::testing::internal::GetCapturedStderr();
    }
    // Copies each slot in order; the download test shows a chosen table's slot holds its number
    // and an unchosen one 0.
    std::vector<int> chosenTables() const {
        std::vector<int> chosen;
        for (const auto& slot : tables) {
            chosen.push_back(slot.load());
        }
        return chosen;
    }

    HandheldRow row;
    std::atomic<int> mode{0};
    TableChoice tables{};
    std::atomic<int> count{0};
    // Declared after the members it refers to, so they are constructed before the page.
    DownloadPage page{mode, ManualChoice{tables, count}};
};

// Boxes go by table number 1 to kTableCount; tables 11 and 13 start unchecked and hidden, every
// other one checked and shown.
TEST_F(DownloadPageTest, BoxesTitlesDefaultsAndListColumns) {
    struct Box {
        const char* title;
        bool checked;
        bool shown;
    };
    const Box expected[kTableCount] = {
        {"菜品信息", true, true},  {"菜品一级", true, true},   {"菜品二级", true, true},
        {"默认做法", true, true},  {"套餐", true, true},       {"房台", true, true},
        {"退菜理由", true, true},  {"做法一级", true, true},   {"做法二级", true, true},
        {"菜品单位", true, true},  {"统计类别", false, false}, {"楼层", true, true},
        {"打印类型", false, false}};
    for (int n = 1; n <= kTableCount; ++n) {
        SCOPED_TRACE(n);
        const Box& box = expected[n - 1];
        EXPECT_EQ(page.tableBox(n)->text(), QString::fromUtf8(box.title));
        EXPECT_EQ(page.tableBox(n)->isChecked(), box.checked);
        EXPECT_EQ(page.tableBox(n)->isHidden(), !box.shown);
    }

    QTreeWidget* list = page.list();
    ASSERT_EQ(list->columnCount(), 3);
    EXPECT_EQ(list->headerItem()->text(0), QStringLiteral("编号"));
    EXPECT_EQ(list->headerItem()->text(1), QStringLiteral("PDA地址"));
    EXPECT_EQ(list->headerItem()->text(2), QStringLiteral("状态"));
    EXPECT_EQ(list->columnWidth(0), 38);
    EXPECT_EQ(list->columnWidth(1), 80);
    EXPECT_EQ(list->columnWidth(2), 220);
    // One list row per handheld given to showHandhelds, numbered from 1, with its address text as
    // given.
    ASSERT_EQ(list->topLevelItemCount(), 3);
    EXPECT_EQ(list->topLevelItem(2)->text(0), QStringLiteral("3"));
    EXPECT_EQ(list->topLevelItem(2)->text(1), QStringLiteral("44556A"));
    EXPECT_EQ(root()->text(0), QStringLiteral("/dev/pts/91"));
    EXPECT_EQ(root()->childCount(), 3);
    EXPECT_TRUE(root()->isExpanded());
}

// Ticking a child marks only its handheld; ticking the root ticks every child and marks only as
// many rows as the station has handhelds.
TEST_F(DownloadPageTest, TreeSetsMarksAndCountsCheckedHandhelds) {
    tick(child(1), true);
    EXPECT_EQ(mark(1), kDownloadMark);
    EXPECT_EQ(mark(0), 0);
    EXPECT_EQ(page.checkedHandhelds(), 1);
    // One checked child of three leaves the root Unchecked, not partially checked.
    EXPECT_EQ(root()->checkState(0), Qt::Unchecked);

    tick(root(), true);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(child(i)->checkState(0), Qt::Checked);
        EXPECT_EQ(mark(i), kDownloadMark);
    }
    EXPECT_EQ(mark(3), 0);  // past the station's last handheld
    EXPECT_EQ(page.checkedHandhelds(), 3);

    // Unticking one child leaves the others ticked and counted.
    tick(child(2), false);
    EXPECT_EQ(mark(2), 0);
    EXPECT_EQ(root()->checkState(0), Qt::Unchecked);
    EXPECT_EQ(child(0)->checkState(0), Qt::Checked);
    EXPECT_EQ(mark(0), kDownloadMark);
    EXPECT_EQ(page.checkedHandhelds(), 2);
    // With a handheld and the default tables chosen, the press shows no box and starts a download;
    // the second click stops it, since the tree is disabled while downloading.
    EXPECT_EQ(press().find("message:"), std::string::npos);
    EXPECT_TRUE(page.downloading());
    page.downloadButton()->click();

    tick(root(), true);
    // Unticking the root clears every child and every mark, whatever was ticked before.
    tick(root(), false);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(child(i)->checkState(0), Qt::Unchecked);
        EXPECT_EQ(mark(i), 0);
    }
    EXPECT_EQ(page.checkedHandhelds(), 0);

    // Marks set earlier are shown when the station is shown again.
    row[1].mark = kDownloadMark;
    page.showHandhelds(QStringLiteral("/dev/pts/91"), {"0a0b0c", "112233", "44556A"}, &row);
    EXPECT_EQ(child(1)->checkState(0), Qt::Checked);
    EXPECT_EQ(page.checkedHandhelds(), 1);
}

// Each case ticks or unticks handheld 0 and leaves table 4 alone checked or none; a refused press
// must leave button, tree, mode, first table slot and status as they were.
TEST_F(DownloadPageTest, MissingHandheldOrTableIsRefusedAndChangesNothing) {
    struct Case {
        bool handheld;
        bool tables;
        const char* message;
    };
    // Without a handheld its message comes first even when no table is chosen either; the table
    // message appears only once a handheld is ticked.
    const Case cases[] = {
        {false, true, "message: 选择下载的点菜机: 请选择要下载的点菜机"},
        {false, false, "message: 选择下载的点菜机: 请选择要下载的点菜机"},
        {true, false, "message: 选择更新的表: 请选择要下载更新的表"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        tick(child(0), c.handheld);
        for (int n = 1; n <= kTableCount; ++n) {
            page.tableBox(n)->setChecked(c.tables && n == 4);
        }
        // A sentinel: a refused press must not write the table choice.
        tables[0] = 9;
        EXPECT_NE(press().find(c.message), std::string::npos);
        EXPECT_EQ(page.downloadButton()->text(), QStringLiteral("下载"));
        EXPECT_FALSE(page.downloading());
        EXPECT_TRUE(page.tree()->isEnabled());
        EXPECT_EQ(mode.load(), 0);
        EXPECT_EQ(tables[0].load(), 9);
        EXPECT_EQ(state(0), QString());
    }
}

// Ticks handhelds 0 and 2 and drops table 2, then starts, feeds progress, stops and starts again.
TEST_F(DownloadPageTest, DownloadAndStopKeepTheMarksForTheNextDownload) {
    tick(child(0), true);
    tick(child(2), true);
    page.tableBox(2)->setChecked(false);

    EXPECT_EQ(press(), "");
    EXPECT_EQ(page.downloadButton()->text(), QStringLiteral("停止下载"));
    EXPECT_FALSE(page.tree()->isEnabled());
    EXPECT_FALSE(page.portBox()->isEnabled());
    for (int n = 1; n <= kTableCount; ++n) {
        EXPECT_FALSE(page.tableBox(n)->isEnabled());
    }
    EXPECT_EQ(mode.load(), 1);
    // Table 2 was unticked and 11 and 13 are off by default, so their slots are 0 and count is 10
    // of 13.
    EXPECT_EQ(chosenTables(), (std::vector<int>{1, 0, 3, 4, 5, 6, 7, 8, 9, 10, 0, 12, 0}));
    EXPECT_EQ(count.load(), 10);
    // Only ticked handhelds get a status; handheld 1 keeps an empty one.
    EXPECT_EQ(state(0), QStringLiteral("准备更新..."));
    EXPECT_EQ(state(1), QString());
    EXPECT_EQ(state(2), QStringLiteral("准备更新..."));

    // Progress rows: the first row with the address; the label is lower case.
    page.showProgress(toGbk(QStringLiteral("44556a,下载表 1... 正在下载2包")));
    EXPECT_EQ(state(2), QStringLiteral("下载表 1... 正在下载2包"));
    // None of these changes a row: an address too short, an empty one, no comma at all, and an
    // address not in the list.
    for (const char* ignored : {"4,x", ",x", "445566", "998877,下载完成!"}) {
        page.showProgress(ignored);
    }
    EXPECT_EQ(state(0), QStringLiteral("准备更新..."));
    EXPECT_EQ(state(2), QStringLiteral("下载表 1... 正在下载2包"));
    // Everything after the first comma becomes the status, its trailing comma included.
    page.showProgress(toGbk(QStringLiteral("0a0b0c,下载完成!,")));
    EXPECT_EQ(state(0), QStringLiteral("下载完成!,"));

    // The second press stops: the controls are enabled again, mode returns to 0 and each ticked
    // handheld reads 用户取消, while its mark stays set.
    EXPECT_EQ(press(), "");
    EXPECT_EQ(page.downloadButton()->text(), QStringLiteral("下载"));
    EXPECT_TRUE(page.tree()->isEnabled());
    EXPECT_TRUE(page.portBox()->isEnabled());
    EXPECT_TRUE(page.tableBox(1)->isEnabled());
    EXPECT_EQ(mode.load(), 0);
    EXPECT_EQ(state(0), QStringLiteral("用户取消"));
    EXPECT_EQ(state(1), QString());
    EXPECT_EQ(state(2), QStringLiteral("用户取消"));
    EXPECT_EQ(mark(0), kDownloadMark);
    EXPECT_EQ(mark(1), 0);
    EXPECT_EQ(mark(2), kDownloadMark);
    EXPECT_EQ(child(2)->checkState(0), Qt::Checked);

    // Pressing again starts the same handhelds, because their marks were kept.
    EXPECT_EQ(press(), "");
    EXPECT_EQ(mode.load(), 1);
    EXPECT_EQ(state(0), QStringLiteral("准备更新..."));
    EXPECT_EQ(state(2), QStringLiteral("准备更新..."));
}

// Runs the real MainDialog and poll thread against the base-station simulator: the updating
// handheld first pulls only the tables whose versions differ, then a manual download of tables 1,
// 6 and 12 chosen on the page goes to the other handheld.
TEST(DownloadEndToEnd, UpdateAskedByAHandheldAndManualDownloadChosenOnThePage) {
    ::padlink::testing::TestFolder folder;
    ASSERT_FALSE(folder.path().empty());
    const auto txt = folder.path() / "TXT";
    const auto received = folder.path() / "received";
    std::filesystem::create_directories(received);

    basestation::BaseStationSim sim;
    ASSERT_TRUE(sim.ok());
    sim.setTablesFolder(received);
    // Asks for the tables on download polls; once wants packet 1 again.
    basestation::HandheldScript manual;
    manual.address = {0x0c, 0x0b, 0x0a};
    manual.mode = basestation::ReplyMode::manualDownload;
    basestation::DownloadScript repeats;
    repeats.peer.repeatPacket = 1;
    sim.addHandheld(manual, repeats);
    // Holds versions that differ from the bridge's for tables 1 and 6 only,
    // and loses one status on the way.
    basestation::HandheldScript update;
    update.address = {0x33, 0x22, 0x11};
    update.mode = basestation::ReplyMode::updateDownload;
    update.every = 3;
    basestation::DownloadScript losesOne;
    losesOne.maxDownloads = 1;
    losesOne.peer.dropStatusAt = 2;
    losesOne.peer.versionRows = {{1, 1, 1, 1, 1, 1, 1},
                                 {2, 2, 2, 2, 2, 2, 2},
                                 {0xFF, 6, 1, 1, 1, 1, 1},
                                 {12, 1, 1, 1, 1, 1, 1}};
    sim.addHandheld(update, losesOne);
    sim.start();
    // The simulator answers only after the bridge's purge, however slow this machine is.
    auto afterPurge = sim.afterPurgeHook();

    // Written before the dialog is built; the stationCount check right after construction relies
    // on it.
    testing::writeTxtFolder(folder.path(), "轮循间隔:5\n读取超时:10\n读取时间间隔:5",
                            sim.slavePath() + ",001\n", "1,0a0b0c\n1,112233\n");
    QString dishes;
    // Table 1 gets 120 rows, each with a tab inside one field.
    for (int i = 1; i <= 120; ++i) {
        dishes +=
            QStringLiteral("%1,%2,3,红烧 %1,招牌\t菜 %1,%3,1\n").arg(i).arg(i % 7).arg(1000 + i);
    }
    writeTable(txt, 1, dishes);
    writeTable(txt, 6, QStringLiteral("1,大厅 01,1,4,2,12.5\n2,包间 02,2,10,1,1.15\n"));
    writeTable(txt, 12, QStringLiteral("1,一楼\n2,二楼\n"));
    writeTable(txt, 2, QStringLiteral("1,热菜\n"));
    {
        // Binary mode keeps the CRLF line ends exactly as written.
        std::ofstream versions(txt / "数据库版本.txt", std::ios::binary);
        versions << "1,1,1,1,1,1,2\r\n2,2,2,2,2,2,2\r\n6,1,1,1,1,1,1\r\n12,1,1,1,1,1,1\r\n";
    }

    HandheldTable table;
    std::atomic<int> stop{0};
    std::atomic<int> mode{0};
    StationFlags selected{};
    StationFlags display{};
    TableChoice tables{};
    std::atomic<int> count{0};
    const ManualChoice choice{tables, count};
    UnansweredRequests requests;
    DialogDownloadHost window;
    // The poll thread and the dialog below are built from the same stop, mode, selection, display
    // and choice objects.
    PollDownloads downloads(window, DownloadFlags{stop, mode, selected, display, choice});
    BridgeSetup setup{LinkState{table, stop, mode, selected, display},
                      folder.path(),
                      std::nullopt,
                      "Padlink",
                      &requests,
                      &downloads,
                      choice};
    setup.afterPurge = afterPurge;
    MainDialog dialog(std::move(setup));
    // Attached only once the dialog exists; until then the host holds back any conversation that
    // needs the window.
    window.attach(dialog.downloadHost());
    ASSERT_EQ(dialog.stationCount(), 1);

    const auto updated = [&](int n) {
        return received / basestation::receivedTableName("112233", false, n);
    };
    // Up to 60 s for the update download of tables 1 and 6 to land in the received folder.
    ASSERT_TRUE(waitUntil(
        [&] { return std::filesystem::exists(updated(1)) && std::filesystem::exists(updated(6)); },
        std::chrono::seconds(60)));
    expectSameRecords(updated(1), txt, 1);
    expectSameRecords(updated(6), txt, 6);
    // Table 12 must not be sent to the updating handheld.
    EXPECT_FALSE(std::filesystem::exists(updated(12)));

    DownloadPage* page = dialog.downloadPage();
    // Handheld 0, 0a0b0c, is ticked with tables 1, 6 and 12 only, then the button starts a manual
    // download.
    page->tree()->topLevelItem(0)->child(0)->setCheckState(0, Qt::Checked);
    for (int n = 1; n <= kTableCount; ++n) {
        page->tableBox(n)->setChecked(n == 1 || n == 6 || n == 12);
    }
    page->downloadButton()->click();
    QTreeWidgetItem* row = page->list()->topLevelItem(0);
    ASSERT_TRUE(waitUntil([&] { return row->text(2) == QStringLiteral("下载完成!"); },
                          std::chrono::seconds(60)))
        << row->text(2).toStdString();
    const auto manualTable = [&](int n) {
        return received / basestation::receivedTableName("0a0b0c", true, n);
    };
    // Each file gets up to 2 s more after the status reads done.
    for (int n : {1, 6, 12}) {
        ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(manualTable(n)); },
                              std::chrono::seconds(2)))
            << n;
        expectSameRecords(manualTable(n), txt, n);
    }
    // The other handheld was not ticked, so its status stays empty.
    EXPECT_EQ(page->list()->topLevelItem(1)->text(2), QString());

    // A press after completion still acts as stop; the simulator counts two downloads in all, the
    // update and the manual one.
    page->downloadButton()->click();
    EXPECT_EQ(row->text(2), QStringLiteral("用户取消"));
    EXPECT_EQ(mode.load(), 0);
    EXPECT_EQ(sim.downloadsStarted(), 2);
    // Shut down before detach, which is only for when no conversation uses the window any more.
    dialog.shutDown();
    window.detach();
}

}  // namespace
}  // namespace padlink
