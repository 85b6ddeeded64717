// The template designer: the preview follows edits, a parse error is shown with its
// place and keeps both the last good preview and the good file, a save round trip
// prints the same ticket, and the ESC/POS picture reads the bytes as a printer would.
#include "engine/print_queue.h"
#include "engine/template_fields.h"
#include "platform/message_box.h"
#include "platform/queue_layout.h"
#include "platform/report/renderers.h"
#include "settings/designer_window.h"
#include "settings/escpos_picture.h"
#include "settings/sample_ticket.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace cookhub;

namespace {

const QByteArray kTemplate = R"([report]
paper = 58

[header]
text big bold center | {标题}
text | 桌号 {桌号} {桌名}

[detail]
cols tall | *: {DishName} | 8>: {Nums:qty}{DishUnit}
text if=ch_dish_barcode |   规格: {ch_dish_barcode}
text bold if=vch_print_memo |   备注: {vch_print_memo}
text if=num_AddPrice |   加价: {num_AddPrice:money}
text if=vch_reason |   原因: {vch_reason}

[footer]
text | {操作员} {合计金额:money}
text | {开单时间}
)";

QByteArray readAll(const QString& path) {
    QFile file(path);
    // An empty result on open failure makes a byte comparison fail rather than stop the test.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Keeps only the text of each line, dropping bold and scale, and ends every line with a newline.
QString paperText(const PaperRoll& roll) {
    QString text;
    for (const PaperLine& line : roll.lines) {
        for (const PaperSegment& segment : line.segments) text += segment.text;
        text += u'\n';
    }
    return text;
}

class DesignerTest : public ::testing::Test {
  protected:
    // Each test gets a fresh dcd.rmf in its own temporary folder.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(u"dcd.rmf"_s);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kTemplate);
        file.close();
        // Every box is recorded and answered with `answer`, so a test sets the user's reply before
        // the action that asks.
        MessageBox::setHandler([this](const MessageRequest& request) {
            boxes << request.text;
            return answer;
        });
    }
    // Cleared so later tests do not call into a destroyed fixture.
    void TearDown() override { MessageBox::setHandler({}); }

    QTemporaryDir dir;
    QString path;
    QStringList boxes;
    bool answer = false;
};

TEST_F(DesignerTest, TheSampleTicketShowsEveryKindOfDishLine) {
    TFDesigner designer(path, u"退菜单"_s);
    ASSERT_TRUE(designer.preview().parsed());
    const QString paper = paperText(interpretEscPos(designer.preview().escPos()));
    for (const QString& expected :
         {u"退菜单"_s, u"桌号 A08 牡丹厅"_s, u"(退)干煸四季豆"_s, u"原因: 上菜太慢"_s,
          u"备注: 少辣,多放葱花"_s, u"规格: 大份"_s, u"加价: 5.00"_s, u"王小明"_s,
          u"2024-03-05 18:07:09"_s, u"236.00"_s})
        EXPECT_TRUE(paper.contains(expected)) << expected.toStdString() << "\n"
                                              << paper.toStdString();
    // The thermal picture's width follows the template's paper = 58, times 8.
    EXPECT_EQ(designer.thermalImage().width(), 58 * 8);
    EXPECT_FALSE(designer.pdfImage().isNull());
}

// The designer's field list, the sample ticket and the printing pass name the same
// things: a variable the pass sets but the list lacks (or one listed that nothing sets)
// fails here, not on a restaurant's paper.
TEST_F(DesignerTest, TheFieldListTheSampleTicketAndThePrintingPassAgree) {
    using Kind = TemplateField::Kind;
    // Every field is set so the pass produces each variable it can.
    QueueTicket ticket;
    ticket.tableNo = u"A01|大厅1"_s;
    ticket.oldTableNo = u"B02|大厅2"_s;
    ticket.title = u"点菜单"_s;
    ticket.billNo = u"B1"_s;
    ticket.stationName = u"热菜"_s;
    ticket.operatorName = u"张三"_s;
    ticket.dTime = QDateTime(QDate(2026, 12, 11), QTime(18, 0));
    ticket.allMoney = 10;
    report::Report printed;
    bindTicket(printed, ticket, {}, {}, TicketBanners{u"热菜打印机"_s, 12});
    QStringList passNames;
    for (const auto& [name, value] :
         ticketVariables(ticket.tableNo, ticket.oldTableNo, ticket.title, ticket.stationName,
                         ticket.billNo, ticket.dTime, ticket.allMoney, ticket.inMoney,
                         ticket.operatorName, {})
             .values)
        passNames << name;
    // Appended by hand so the final set comparison covers them too.
    passNames << u"转自打印机"_s << u"延迟分钟"_s;

    report::Report sample;
    fillSampleTicket(&sample, u"点菜单"_s);
    ASSERT_FALSE(sample.rows().isEmpty());
    QStringList childColumns;  // the queue's dish lines, new and upgraded tables alike
    for (const QueueColumn& column : kPrintDishChildColumns)
        childColumns << QString::fromUtf16(column.name);

    QStringList listedVariables;
    for (const TemplateField& field : templateFields()) {
        const std::string name = field.name.toStdString();
        // A column field must be a column of the sample's first dish line and of the queue's dish
        // columns, both compared without case; every other field is a variable both reports must
        // set.
        if (field.kind == Kind::Column) {
            bool inSample = false;
            for (const auto& [column, value] : sample.rows().first().columns())
                inSample = inSample || column.compare(field.plainName(), Qt::CaseInsensitive) == 0;
            EXPECT_TRUE(inSample) << name << ": not a column of the sample's dish lines";
            EXPECT_TRUE(childColumns.contains(field.plainName(), Qt::CaseInsensitive))
                << name << ": not a column of the queue's dish lines";
            continue;
        }
        listedVariables << field.name;
        EXPECT_FALSE(printed.variable(field.name).isEmpty()) << name << ": the pass never sets it";
        EXPECT_FALSE(sample.variable(field.name).isEmpty()) << name << ": the sample lacks it";
    }
    // Compared as sets, so order and repeats do not matter.
    EXPECT_EQ(QSet<QString>(listedVariables.begin(), listedVariables.end()),
              QSet<QString>(passNames.begin(), passNames.end()))
        << "the list and the printing pass name different variables";

    TFDesigner designer(path, u"点菜单"_s);
    const auto* list = designer.findChild<QListWidget*>(u"fieldList"_s);
    ASSERT_NE(list, nullptr);
    // The list shows one item per field, in the same order, each carrying its name in braces as
    // user data.
    ASSERT_EQ(list->count(), int(templateFields().size()));
    for (int i = 0; i < list->count(); ++i)
        EXPECT_EQ(list->item(i)->data(Qt::UserRole).toString(),
                  u"{"_s + templateFields()[size_t(i)].name + u"}"_s);
}

TEST_F(DesignerTest, AnEditChangesThePreviewAfterAShortPause) {
    TFDesigner designer(path, u"点菜单"_s);
    const QImage before = designer.thermalImage();
    QString text = designer.editor()->toPlainText();
    text.replace(u"text | 桌号"_s, u"text big | 桌号"_s);
    designer.editor()->setPlainText(text);
    // No refreshNow here: the preview updates only after the designer's pause, so the check polls
    // for up to 10 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(designer.thermalImage() != before, 10000);

    const PaperRoll roll = interpretEscPos(designer.preview().escPos());
    const auto table =
        std::find_if(roll.lines.begin(), roll.lines.end(), [](const PaperLine& line) {
            return !line.segments.isEmpty() && line.segments[0].text.startsWith(u"桌号"_s);
        });
    ASSERT_NE(table, roll.lines.end());
    // "big" sets both scales to 2.
    EXPECT_EQ(table->segments[0].widthScale, 2);
    EXPECT_EQ(table->segments[0].heightScale, 2);
}

TEST_F(DesignerTest, AParseErrorIsShownAndNeitherPreviewNorGoodFileIsLost) {
    TFDesigner designer(path, u"点菜单"_s);
    const QByteArray escPos = designer.preview().escPos();
    const QImage picture = designer.thermalImage();
    QString text = designer.editor()->toPlainText();
    text.replace(u"text | 桌号"_s, u"text huge | 桌号"_s);
    designer.editor()->setPlainText(text);
    // Forces the parse at once instead of waiting for the pause.
    designer.refreshNow();

    EXPECT_TRUE(designer.errorText().contains(u"第 6 行，第 6 列"_s))
        << designer.errorText().toStdString();
    EXPECT_TRUE(designer.errorText().contains(u"huge"_s));
    EXPECT_EQ(designer.preview().escPos(), escPos);
    EXPECT_EQ(designer.thermalImage(), picture);

    designer.goToError();
    EXPECT_EQ(designer.editor()->textCursor().blockNumber(), 5);
    EXPECT_EQ(designer.editor()->textCursor().positionInBlock(), 5);

    answer = false;  // the user keeps the good file
    EXPECT_FALSE(designer.save());
    // Saving with a parse error asks once; refusing leaves the file byte for byte as it was.
    EXPECT_EQ(boxes.size(), 1);
    EXPECT_EQ(readAll(path), kTemplate);

    answer = true;  // the user insists
    EXPECT_TRUE(designer.save());
    // Insisting writes the editor's text exactly, error and all.
    EXPECT_EQ(readAll(path), text.toUtf8());
}

TEST_F(DesignerTest, ASaveRoundTripPrintsTheSameTicket) {
    const QString copy = dir.filePath(u"new.rmf"_s);
    QByteArray bytes;
    {
        TFDesigner designer(path, u"出品单"_s);
        // The appended rule line makes the saved text differ from the fixture's file.
        designer.editor()->setPlainText(designer.editor()->toPlainText() + u"rule | =\n"_s);
        designer.refreshNow();
        bytes = designer.preview().escPos();
        // Saved under a new name through the same path "另存为" takes.
        TFDesigner other(copy, u"出品单"_s);
        other.editor()->setPlainText(designer.editor()->toPlainText());
        ASSERT_TRUE(other.save());
        EXPECT_TRUE(other.statusText().contains(copy));
    }
    report::Report reloaded;
    ASSERT_TRUE(reloaded.loadFromFile(copy));
    fillSampleTicket(&reloaded, u"出品单"_s);
    // Loading the saved copy outside the designer and filling it with the same sample gives the
    // bytes the preview showed.
    EXPECT_EQ(report::renderEscPos(reloaded.prepare()), bytes);
    TFDesigner again(copy, u"出品单"_s);
    EXPECT_EQ(again.preview().escPos(), bytes);
}

TEST_F(DesignerTest, AMissingFileOpensEmptyAndTheStarterMakesATicket) {
    const QString fresh = dir.filePath(u"new.rmf"_s);
    TFDesigner designer(fresh, u"点菜单"_s);
    EXPECT_TRUE(designer.editor()->toPlainText().isEmpty());
    // With no file there is nothing to parse, so no preview and an error text.
    EXPECT_FALSE(designer.preview().hasPreview());
    EXPECT_FALSE(designer.errorText().isEmpty());

    auto* lines = designer.findChild<QListWidget*>(u"lineList"_s);
    ASSERT_TRUE(lines);
    // Activating the first line entry inserts the starter template, as the saved bytes show.
    Q_EMIT lines->itemActivated(lines->item(0));
    designer.refreshNow();
    ASSERT_TRUE(designer.preview().parsed()) << designer.errorText().toStdString();
    EXPECT_TRUE(paperText(interpretEscPos(designer.preview().escPos())).contains(u"桌号 A08"_s));
    EXPECT_FALSE(QFile::exists(fresh));  // nothing is written before "保存"
    ASSERT_TRUE(designer.save());
    EXPECT_EQ(readAll(fresh), starterTemplate().toUtf8());
}

TEST_F(DesignerTest, AFileThatCannotBeReadWholeIsNeverSavedOver) {
    const QString folder = dir.filePath(u"folder.rmf"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString gbk = dir.filePath(u"gbk.rmf"_s);
    {
        QFile file(gbk);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The bytes are not UTF-8, so loading succeeds but marks the text as not UTF-8.
        file.write("[header]\ntext | \xd7\xc0\xba\xc5\n");  // 桌号 in GBK
    }
    EXPECT_EQ(loadTemplateText(dir.filePath(u"none.rmf"_s)).outcome,
              TemplateLoad::Outcome::Missing);
    // A folder exists but cannot be read as a file.
    EXPECT_EQ(loadTemplateText(folder).outcome, TemplateLoad::Outcome::Unreadable);
    const TemplateLoad load = loadTemplateText(gbk);
    EXPECT_EQ(load.outcome, TemplateLoad::Outcome::Loaded);
    EXPECT_FALSE(load.utf8);

    TFDesigner designer(folder, u"点菜单"_s);
    // The file name is cleared so a save cannot overwrite what could not be read.
    EXPECT_TRUE(designer.file().isEmpty());  // "保存" asks for another file
    EXPECT_TRUE(designer.statusText().contains(u"无法打开"_s));
    TFDesigner warned(gbk, u"点菜单"_s);
    EXPECT_TRUE(warned.statusText().contains(u"UTF-8"_s));
}

TEST(EscPosPicture, ReadsCommandsAsAPrinterDoes) {
    // Literals hold NUL bytes, so each keeps its own length.
#define BYTES(text) QByteArray(text, sizeof(text) - 1)
    const QByteArray bytes = BYTES(
                                 "\x1b@\x1c&\x1b"
                                 "B\x03\x02") +
                             BYTES(
                                 "\x1b"
                                 "a\x01\x1d!\x11\x1b"
                                 "E\x01\xd7\xc0\xba\xc5 A8\n")  // 桌号 A8
                             + BYTES(
                                   "\x1b"
                                   "a\x00\x1d!\x00\x1b"
                                   "E\x00"
                                   "x"
                                   "\x1b"
                                   "E\x01"
                                   "y\n") +
                             BYTES(
                                 "\x1b"
                                 "d\x04\x1dV\x01") +
                             BYTES("\x1bZ\x1d");  // unknown, then cut off
#undef BYTES
    const PaperRoll roll = interpretEscPos(bytes);
    EXPECT_EQ(roll.beeps, 3);
    EXPECT_EQ(roll.unknownCommands, 1);
    // The four lines are the two text lines, the feed and the cut; the unknown command and the
    // cut-off end add none.
    ASSERT_EQ(roll.lines.size(), 4);
    const PaperLine& title = roll.lines[0];
    EXPECT_EQ(title.align, 1);
    ASSERT_EQ(title.segments.size(), 1);
    EXPECT_EQ(title.segments[0].text, u"桌号 A8"_s);
    EXPECT_TRUE(title.segments[0].bold);
    EXPECT_EQ(PaperRoll::cells(title.segments[0]), 14);  // 2 + 2 + 1 + 1 + 1 cells, doubled
    ASSERT_EQ(roll.lines[1].segments.size(), 2);         // bold changes inside the line
    // A bold change inside a line starts a new segment rather than a new line.
    EXPECT_FALSE(roll.lines[1].segments[0].bold);
    EXPECT_TRUE(roll.lines[1].segments[1].bold);
    EXPECT_EQ(roll.lines[2].kind, PaperLine::Kind::Feed);
    EXPECT_EQ(roll.lines[2].feedLines, 4);
    EXPECT_EQ(roll.lines[3].kind, PaperLine::Kind::Cut);
    // The cut is expected to be partial, not full.
    EXPECT_FALSE(roll.lines[3].fullCut);
}

}  // namespace
