// The pages of the main dialog.
#include "app/pages.h"

#include "app/gbk_text.h"
#include "app/message_box.h"
#include "download/conversations.h"
#include "download/table_files.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace padlink {

namespace {
// Display button captions, chosen by toggle_'s answer: kDisplayOn while display is on.
const QString kDisplayOn = QStringLiteral("停止显示");
const QString kDisplayOff = QStringLiteral("显示数据");
// Download button captions, swapped by pressDownload as it starts and stops.
const QString kDownloadCaption = QStringLiteral("下载");
const QString kStopDownloadCaption = QStringLiteral("停止下载");
}  // namespace

MonitorPage::MonitorPage(std::function<bool()> toggle, QWidget* parent)
    : QWidget(parent), toggle_(std::move(toggle)) {
    auto* group = new QGroupBox(QStringLiteral("系统监控"), this);
    box_ = new QPlainTextEdit(group);
    box_->setReadOnly(true);
    box_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    button_ = new QPushButton(kDisplayOn, group);
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(box_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(button_);
    groupLayout->addLayout(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    // The caption follows what toggle_ reports rather than flipping locally, so it matches the
    // real display state.
    connect(button_, &QPushButton::clicked, this,
            [this] { button_->setText(toggle_() ? kDisplayOn : kDisplayOff); });
    // Single-shot: appendLine starts it only when idle, so lines arriving within 50 ms are drawn
    // by one flush. For example, lines at 0, 10 and 30 ms all appear at 50 ms.
    flushTimer_ = new QTimer(this);
    flushTimer_->setSingleShot(true);
    flushTimer_->setInterval(50);
    connect(flushTimer_, &QTimer::timeout, this, &MonitorPage::flush);
}

void MonitorPage::appendLine(const QString& text) {
    // Once 200 lines are counted, undrawn text is dropped and the next flush empties the box, and
    // this line starts the new count. Only '\n' counts, so text without one adds no lines.
    if (lines_ >= kLineLimit) {
        pending_.clear();
        clearFirst_ = true;
        lines_ = 0;
    }
    QString shown = text.toUpper();  // the box is an upper-case box
    // Converting CRLF first makes each line count once: "A\r\nB\r\n" counts two.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines_ += static_cast<int>(shown.count(QLatin1Char('\n')));
    pending_ += shown;
    if (!flushTimer_->isActive())
        flushTimer_->start();
}

void MonitorPage::flush() {
    // text() also calls flush directly, and stopping the timer keeps a pending timeout from
    // running it again.
    flushTimer_->stop();
    // The box is emptied even when nothing is pending.
    if (clearFirst_) {
        box_->clear();
        clearFirst_ = false;
    }
    if (pending_.isEmpty())
        return;
    // Moves to the end first so new text is appended even if the user clicked elsewhere in the
    // box.
    box_->moveCursor(QTextCursor::End);
    box_->insertPlainText(pending_);
    pending_.clear();
    box_->ensureCursorVisible();
}

QString MonitorPage::text() {
    // Draws pending lines first so the result includes them.
    flush();
    return box_->toPlainText();
}

DownloadPage::DownloadPage(std::atomic<int>& mode, ManualChoice choice, QWidget* parent)
    : QWidget(parent), downloadMode_(mode), choice_(choice) {
    auto* info = new QGroupBox(QStringLiteral("下载信息"), this);
    list_ = new QTreeWidget(info);
    list_->setColumnCount(3);
    list_->setHeaderLabels(
        {QStringLiteral("编号"), QStringLiteral("PDA地址"), QStringLiteral("状态")});
    list_->setRootIsDecorated(false);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setAllColumnsShowFocus(true);
    list_->setColumnWidth(0, 38);
    list_->setColumnWidth(1, 80);
    list_->setColumnWidth(2, 220);
    (new QVBoxLayout(info))->addWidget(list_);

    auto* pdas = new QGroupBox(QStringLiteral("PDA列表"), this);
    tree_ = new QTreeWidget(pdas);
    tree_->setHeaderHidden(true);
    (new QVBoxLayout(pdas))->addWidget(tree_);

    auto* content = new QGroupBox(QStringLiteral("下载内容"), this);
    auto* boxes = new QGridLayout;
    int shown = 0;
    // Every table from 1 to kTableCount gets a box at index number - 1. Shown boxes fill rows of
    // four in order, so the fifth shown box goes to row 1, column 0. Hidden boxes still exist and
    // pressDownload reads them.
    for (int number = 1; number <= kTableCount; ++number) {
        const TableFile* table = tableFile(number);
        auto* box = new QCheckBox(fromGbk(table->title), content);
        box->setChecked(table->checkedAtStart);
        tableBoxes_[static_cast<std::size_t>(number - 1)] = box;
        if (table->boxShown) {
            boxes->addWidget(box, shown / 4, shown % 4);
            ++shown;
        } else {
            box->setHidden(true);
        }
    }
    portBox_ = new QComboBox(content);
    button_ = new QPushButton(kDownloadCaption, content);
    button_->setAutoDefault(false);
    auto* controls = new QHBoxLayout;
    controls->addWidget(new QLabel(QStringLiteral("串口"), content));
    controls->addWidget(portBox_);
    controls->addStretch();
    controls->addWidget(button_);
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->addLayout(boxes);
    contentLayout->addLayout(controls);

    auto* columns = new QHBoxLayout;
    columns->addWidget(pdas, 1);
    columns->addWidget(info, 2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(columns);
    layout->addWidget(content);

    // activated is emitted only for a choice made by the user, not for setPorts filling the box.
    connect(portBox_, &QComboBox::activated, this, [this](int index) {
        if (portChosen_) {
            portChosen_(index);
        }
    });
    // itemChanged also fires for the page's own setCheckState calls, which filling_ turns away.
    connect(tree_, &QTreeWidget::itemChanged, this,
            [this](QTreeWidgetItem* item, int) { treeItemChanged(item); });
    connect(button_, &QPushButton::clicked, this, [this] { pressDownload(); });
}

QCheckBox* DownloadPage::tableBox(int number) const {
    if (number < 1 || number > kTableCount) {
        return nullptr;
    }
    return tableBoxes_[static_cast<std::size_t>(number - 1)];
}

void DownloadPage::setPorts(const std::vector<std::string>& portNames) {
    portBox_->clear();
    for (const std::string& name : portNames) {
        portBox_->addItem(fromGbk(name));
    }
}

void DownloadPage::showHandhelds(const QString& portName, const std::vector<std::string>& addresses,
                                 HandheldRow* row) {
    // Kept until the next call; entryFor and the marks all go through this row.
    row_ = row;
    // Blocks treeItemChanged while the tree is built, so building never writes marks.
    filling_ = true;
    tree_->clear();
    list_->clear();
    auto* root = new QTreeWidgetItem(tree_, {portName});
    root->setFlags(root->flags() | Qt::ItemIsUserCheckable);
    root->setCheckState(0, Qt::Unchecked);
    int number = 1;
    checkedHandhelds_ = 0;
    for (const std::string& address : addresses) {
        // Stops at the first empty address or after kMaxHandhelds entries, and later addresses are
        // ignored.
        if (address.empty() || number > static_cast<int>(kMaxHandhelds)) {
            break;
        }
        const QString text = fromGbk(address);
        auto* child = new QTreeWidgetItem(root, {text});
        child->setFlags(child->flags() | Qt::ItemIsUserCheckable);
        // Marks outlive a change of port: show them as they are, so the tree
        // and what the poll thread will download never disagree.
        const HandheldEntry* entry = entryFor(text);
        const bool marked = entry != nullptr && entry->mark.load() == kDownloadMark;
        child->setCheckState(0, marked ? Qt::Checked : Qt::Unchecked);
        checkedHandhelds_ += marked ? 1 : 0;
        // List rows are numbered from 1 and start with an empty state column.
        new QTreeWidgetItem(list_, {QString::number(number++), text, QString()});
    }
    tree_->expandAll();
    filling_ = false;
}

HandheldEntry* DownloadPage::entryFor(const QString& address) const {
    if (row_ == nullptr) {
        return nullptr;
    }
    // Linear search that returns the first entry whose address, rendered as lower-case hex of
    // high, middle and low bytes, equals the text. High 0x0a, middle 0x0b and low 0x0c render
    // "0a0b0c".
    for (HandheldEntry& entry : *row_) {
        const QString rendered = QString::asprintf("%02x%02x%02x", entry.addressHigh,
                                                   entry.addressMiddle, entry.addressLow);
        // The handheld file may write its hex digits in either case.
        if (rendered.compare(address, Qt::CaseInsensitive) == 0) {
            return &entry;
        }
    }
    return nullptr;
}

void DownloadPage::setMark(HandheldEntry* entry, bool marked) {
    if (entry != nullptr) {
        // Atomic store of kDownloadMark or 0, since the poll thread reads the marks.
        entry->mark.store(marked ? kDownloadMark : 0);
    }
}

void DownloadPage::treeItemChanged(QTreeWidgetItem* item) {
    if (filling_ || item == nullptr) {
        return;
    }
    // The setCheckState calls below fire itemChanged again, and filling_ makes those calls return
    // at once.
    filling_ = true;
    const bool checked = item->checkState(0) == Qt::Checked;
    // Ticking the root marks every row entry before the first all-zero address, whether shown in
    // the tree or not.
    if (item->parent() == nullptr) {
        for (int i = 0; i < item->childCount(); ++i) {
            item->child(i)->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
        }
        if (row_ != nullptr) {
            for (HandheldEntry& entry : *row_) {
                if (entry.addressLow == 0 && entry.addressMiddle == 0 && entry.addressHigh == 0) {
                    break;
                }
                setMark(&entry, checked);
            }
        }
    } else {
        setMark(entryFor(item->text(0)), checked);
        // Unticking a child unticks the root, but ticking every child does not tick the root.
        if (!checked) {
            item->parent()->setCheckState(0, Qt::Unchecked);
        }
    }
    // Counted from the tree rather than stepped per click: after the root
    // was ticked, unticking one child must not make the rest count as none.
    checkedHandhelds_ = 0;
    // With an empty tree there is no top item, and the count stays 0.
    if (QTreeWidgetItem* root = tree_->topLevelItem(0)) {
        for (int i = 0; i < root->childCount(); ++i) {
            checkedHandhelds_ += root->child(i)->checkState(0) == Qt::Checked ? 1 : 0;
        }
    }
    filling_ = false;
}

// The download button is left enabled so a running download can be stopped.
void DownloadPage::setControlsEnabled(bool enabled) {
    tree_->setEnabled(enabled);
    portBox_->setEnabled(enabled);
    for (QCheckBox* box : tableBoxes_) {
        box->setEnabled(enabled);
    }
}

void DownloadPage::setRowStates(const QString& marked) {
    // Only list rows up to kMaxHandhelds are updated. Marked entries get the text, and all others
    // are blanked.
    for (int i = 0; i < list_->topLevelItemCount() && i < static_cast<int>(kMaxHandhelds); ++i) {
        QTreeWidgetItem* item = list_->topLevelItem(i);
        const HandheldEntry* entry = entryFor(item->text(1));
        const bool isMarked = entry != nullptr && entry->mark.load() == kDownloadMark;
        item->setText(2, isMarked ? marked : QString());
    }
}

void DownloadPage::pressDownload() {
    // These checks come before the start/stop branch, so stopping needs them too. Controls are
    // disabled during a download, so the ticks and boxes stay as they were at the start.
    if (checkedHandhelds_ <= 0) {
        showMessageBox(this, QStringLiteral("选择下载的点菜机"),
                       QStringLiteral("请选择要下载的点菜机"));
        return;
    }
    std::array<bool, kTableCount> boxes{};
    bool anyTable = false;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        // Hidden tables' boxes count too, as set by checkedAtStart.
        boxes[i] = tableBoxes_[i]->isChecked();
        anyTable = anyTable || boxes[i];
    }
    if (!anyTable) {
        showMessageBox(this, QStringLiteral("选择更新的表"),
                       QStringLiteral("请选择要下载更新的表"));
        return;
    }
    if (!downloading_) {
        downloading_ = true;
        button_->setText(kStopDownloadCaption);
        setControlsEnabled(false);
        // The choice is complete before downloadMode lets a poll thread read it.
        takeChoice(choice_, boxes);
        setRowStates(QStringLiteral("准备更新..."));
        downloadMode_.store(1);
    } else {
        // Stopping sets mode 0 and marks each marked row's state as cancelled by the user.
        downloading_ = false;
        button_->setText(kDownloadCaption);
        setControlsEnabled(true);
        setRowStates(QStringLiteral("用户取消"));
        downloadMode_.store(0);
    }
}

void DownloadPage::showProgress(std::string_view record) {
    // A malformed record is ignored.
    const auto parts = splitDownloadProgress(record);
    if (!parts) {
        return;
    }
    const QString address = fromGbk(parts->first);
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = list_->topLevelItem(i);
        // Only the first list row whose address matches, in any case, is updated; an unknown
        // address changes nothing.
        if (item->text(1).compare(address, Qt::CaseInsensitive) == 0) {
            item->setText(2, fromGbk(parts->second));
            return;
        }
    }
}

AboutPage::AboutPage(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    // Centred between two stretches, so the text sits in the middle of the page.
    auto* text = new QLabel(kProgramVersionText, this);
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text);
    layout->addStretch();
}

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("关于 Padlink"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(kProgramVersionText, this));
    // A single accept button that closes the dialog.
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

}  // namespace padlink
