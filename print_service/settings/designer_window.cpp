/*
 * A dialog for editing one print-format file as plain text while it shows how the result prints,
 * as a thermal-printer roll and as a PDF page. The constructor builds the widgets, loads the file
 * into the editor and draws the first preview. After that, each edit restarts a short single-shot
 * timer, and when the timer fires refreshNow parses the text through preview_. It then either
 * shows the parse error, leaving the last good pictures in place, or redraws both pictures. Every
 * save path ends in writeTo, which asks before a broken format replaces a good file. An empty
 * file_ sends a save to the file dialog.
 */
#include "designer_window.h"

#include "engine/template_fields.h"
#include "escpos_picture.h"
#include "paper_view.h"
#include "platform/message_box.h"
#include "platform/report/renderers.h"
#include "template_editor.h"
#include "template_highlighter.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSplitter>
#include <QTabWidget>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace cookhub {

namespace {

// Quiet time after the last edit before the preview is rebuilt. Each textChanged restarts the
// timer, so during steady typing the parse and render run only once, 200 ms after typing stops.
constexpr int kPreviewPauseMs = 200;

// Whole lines a template is made of, for people who do not know the format by heart.
const std::pair<const char16_t*, const char16_t*> kLines[] = {
    {u"大字加粗居中", u"text big bold center | {标题}"},
    {u"普通一行", u"text | 桌号 {桌号}"},
    {u"加粗一行", u"text bold | 单号 {单号}"},
    {u"倍高一行", u"text tall | 桌名 {桌名}"},
    {u"倍宽一行", u"text wide | {桌号}"},
    {u"菜品和数量两列", u"cols tall bold | *: {DishName} | 10>: {Nums:qty}{DishUnit}"},
    {u"有备注才打印", u"text bold if=vch_print_memo |   备注: {vch_print_memo}"},
    {u"有规格才打印", u"text if=ch_dish_barcode |   规格: {ch_dish_barcode}"},
    {u"有加价才打印", u"text if=num_AddPrice |   加价: {num_AddPrice:money}"},
    {u"分隔线", u"rule | -"},
    {u"双线", u"rule | ="},
    {u"空一行", u"feed 1"},
};

}  // namespace

namespace {

// Builds one preview tab: an optional note label above a scroll area holding a PaperView. The
// horizontal bar is off and widgetResizable is set, so the view always takes the viewport's width
// and shrinks the paper to it instead of scrolling sideways. When `note` is non-null it receives
// the label.
PaperView* previewPane(QTabWidget* tabs, const QString& caption, QLabel** note) {
    auto* page = new QWidget(tabs);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    if (note) {
        *note = new QLabel(page);
        (*note)->setContentsMargins(6, 4, 6, 4);
        layout->addWidget(*note);
    }
    auto* scroll = new QScrollArea(page);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* view = new PaperView(scroll);
    scroll->setWidget(view);
    scroll->setWidgetResizable(true);
    layout->addWidget(scroll);
    tabs->addTab(page, caption);
    return view;
}

}  // namespace

TFDesigner::TFDesigner(const QString& file, const QString& title, QWidget* parent)
    : QDialog(parent), file_(file), preview_(title) {
    buildWindow();
    loadFile();
    // loadFile's setPlainText fired textChanged and started the timer; refreshNow stops it, so the
    // first preview is drawn once, here.
    refreshNow();
    // The same textChanged set modified_, so it is cleared here; otherwise closing an untouched
    // dialog would ask about unsaved changes.
    modified_ = false;
}

void TFDesigner::buildWindow() {
    setObjectName(u"FDesigner"_s);
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
    resize(1000, 700);  // fits a 1024 x 768 screen with its panel
    setMinimumSize(760, 480);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 6);

    auto* bar = new QHBoxLayout();
    auto* heading =
        new QLabel(u"<b>%1</b> 的打印格式"_s.arg(preview_.title().toHtmlEscaped()), this);
    bar->addWidget(heading);
    bar->addStretch();
    // setAutoDefault(false) keeps every bar button from becoming the dialog's default button, so
    // Enter pressed elsewhere (for example on a helper list) does not click save or close through
    // QDialog's default-button handling.
    auto addButton = [&](const QString& caption, const QString& tip, auto slot) {
        auto* button = new QPushButton(caption, this);
        button->setToolTip(tip);
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, slot);
        bar->addWidget(button);
        return button;
    };
    addButton(u"保存"_s, u"保存到格式文件 (Ctrl+S)"_s, [this] {
        save();
    })->setObjectName(u"btnSave"_s);
    addButton(u"另存为…"_s, u"保存为另一个文件 (Ctrl+Shift+S)"_s, [this] { saveAs(); });
    addButton(u"导出PDF…"_s, u"把示例单据保存为 PDF"_s, [this] { exportPdf(); });
    // Goes through the overridden reject, so the unsaved-change question applies here just as it
    // does for Esc.
    addButton(u"关闭"_s, u"关闭设计器 (Esc)"_s, [this] { reject(); });
    layout->addLayout(bar);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    auto* left = new QWidget(splitter);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    editor_ = new TemplateEditor(left);
    editor_->setObjectName(u"editor"_s);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSize(11);
    editor_->setFont(mono);
    // With no wrapping each template line is one visual line, so the error's line and column and
    // the position label match what the user sees.
    editor_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Tab moves on to the lists and buttons; the format counts a tab as a space anyway.
    editor_->setTabChangesFocus(true);
    editor_->setPlaceholderText(
        u"空白格式。在下方“常用行”里双击“完整示例格式”从一张完整的单据开始，"
        u"或双击其他行逐行添加。"_s);
    highlighter_ = new TemplateHighlighter(editor_->document());
    leftLayout->addWidget(editor_, 1);

    error_ = new QLabel(left);
    error_->setObjectName(u"errorLabel"_s);
    error_->setWordWrap(true);
    error_->setTextFormat(Qt::RichText);
    error_->setStyleSheet(
        u"QLabel { background: #fdecea; color: #a61b12; border: 1px solid #f2b8b2;"
        u" border-radius: 4px; padding: 5px; }"_s);
    error_->hide();
    // Any click on the error's link jumps to the error; the "#" target itself is not used.
    connect(error_, &QLabel::linkActivated, this, [this] { goToError(); });
    leftLayout->addWidget(error_);

    auto* helpers = new QTabWidget(left);
    helpers->setObjectName(u"helpers"_s);
    helpers->setMaximumHeight(130);
    auto makeList = [&](const QString& caption, const QString& tip) {
        auto* list = new QListWidget(helpers);
        list->setFlow(QListView::LeftToRight);
        list->setWrapping(true);
        list->setSpacing(2);
        list->setToolTip(tip);
        helpers->addTab(list, caption);
        return list;
    };
    fields_ = makeList(u"字段(&D)"_s, u"双击或回车：把字段插入到光标处"_s);
    fields_->setObjectName(u"fieldList"_s);
    // The list shows "{name} meaning", but only "{name}" is stored in UserRole, and that is what
    // insertField types into the editor.
    for (const TemplateField& f : templateFields()) {
        const QString field = u"{%1}"_s.arg(f.name);
        auto* item = new QListWidgetItem(field + u' ' + f.meaning, fields_);
        item->setData(Qt::UserRole, field);
    }
    connect(fields_, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { insertField(item->data(Qt::UserRole).toString()); });
    auto* lines = makeList(u"常用行(&L)"_s, u"双击或回车：在光标所在行之前插入这一行"_s);
    lines->setObjectName(u"lineList"_s);
    auto* starter = new QListWidgetItem(u"完整示例格式"_s, lines);
    starter->setData(Qt::UserRole, starterTemplate());
    starter->setToolTip(u"一张完整的单据格式，空白时从这里开始"_s);
    for (const auto& [caption, line] : kLines) {
        auto* item = new QListWidgetItem(QString::fromUtf16(caption), lines);
        // The trailing newline makes an inserted line push the current line down rather than join
        // it.
        item->setData(Qt::UserRole, QString::fromUtf16(line) + u'\n');
        item->setToolTip(QString::fromUtf16(line));
    }
    // The text goes in at the start of the cursor's line, so it lands before that line. With the
    // cursor in the middle of "feed 1", choosing 分隔线 gives "rule | -" followed by "feed 1".
    connect(lines, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        QTextCursor cursor = editor_->textCursor();
        cursor.movePosition(QTextCursor::StartOfBlock);
        cursor.insertText(item->data(Qt::UserRole).toString());
        editor_->setTextCursor(cursor);
        editor_->setFocus();
    });
    leftLayout->addWidget(helpers);
    splitter->addWidget(left);

    previews_ = new QTabWidget(splitter);
    previews_->setObjectName(u"previews"_s);
    // Only the PDF tab gets a note label, so pdfNote_ belongs to that tab alone.
    thermalView_ = previewPane(previews_, u"热敏打印机 (ESC/POS)"_s, nullptr);
    pdfView_ = previewPane(previews_, u"PDF"_s, &pdfNote_);
    splitter->addWidget(previews_);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({480, 500});
    layout->addWidget(splitter, 1);

    auto* statusBar = new QHBoxLayout();
    status_ = new QLabel(this);
    status_->setObjectName(u"statusLabel"_s);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    position_ = new QLabel(this);
    statusBar->addWidget(status_, 1);
    statusBar->addWidget(position_);
    layout->addLayout(statusBar);

    debounce_ = new QTimer(this);
    debounce_->setSingleShot(true);
    debounce_->setInterval(kPreviewPauseMs);
    connect(debounce_, &QTimer::timeout, this, &TFDesigner::refreshNow);
    // start() on a running single-shot timer restarts it, which is what pushes the refresh back on
    // every keystroke.
    connect(editor_, &QPlainTextEdit::textChanged, this, [this] {
        modified_ = true;
        debounce_->start();
    });
    connect(editor_, &QPlainTextEdit::cursorPositionChanged, this, [this] {
        const QTextCursor cursor = editor_->textCursor();
        // Both numbers are shown 1-based: block 0 at offset 4 reads as 第 1 行，第 5 列.
        position_->setText(u"第 %1 行，第 %2 列"_s.arg(cursor.blockNumber() + 1)
                               .arg(cursor.positionInBlock() + 1));
    });

    // These shortcuts are parented to the dialog, so they work from any child widget and live as
    // long as the dialog does.
    new QShortcut(QKeySequence::Save, this, [this] { save(); });
    new QShortcut(QKeySequence(u"Ctrl+Shift+S"_s), this, [this] { saveAs(); });
    new QShortcut(QKeySequence(Qt::Key_F8), this, [this] { goToError(); });
    editor_->setFocus();
}

void TFDesigner::loadFile() {
    const TemplateLoad load = loadTemplateText(file_);
    // Whatever text the load returns goes into the editor, whatever the outcome.
    editor_->setPlainText(load.text);
    QString shown = file_.isEmpty() ? u"新格式，保存时选择文件"_s : file_;
    switch (load.outcome) {
        case TemplateLoad::Outcome::Loaded:
            if (!load.utf8)
                shown += u"（注意：文件不是 UTF-8 文本，认不出的字显示为 \uFFFD，保存后会丢失）"_s;
            break;
        case TemplateLoad::Outcome::Missing:
            if (!file_.isEmpty())
                shown += u"（文件还不存在，保存时创建）"_s;
            break;
        // Clearing file_ makes save() fall through to saveAs and makes the title use the preview's
        // title, so a file that could not be read whole is never overwritten by default.
        case TemplateLoad::Outcome::Unreadable:
            // Never write over a file we could not read whole: saving asks for a new name.
            shown = u"无法打开 %1：%2。保存时请另选文件。"_s.arg(file_, load.message);
            file_.clear();
            break;
    }
    setWindowTitle(u"设计报表 - "_s +
                   (file_.isEmpty() ? preview_.title() : QFileInfo(file_).fileName()));
    status_->setText(shown);
}

void TFDesigner::refreshNow() {
    // Stopping the timer keeps a direct call (from the constructor, writeTo or exportPdf) from
    // being followed by a second, redundant refresh.
    debounce_->stop();
    const bool ok = preview_.update(editor_->toPlainText());
    if (!ok) {
        const report::ParseError& e = preview_.error();
        const QString where = e.line > 0
                                  ? u"第 %1 行，第 %2 列："_s.arg(e.line).arg(std::max(e.column, 1))
                                  : QString();
        error_->setText(u"<b>格式有错误</b> %1%2 %3"_s.arg(
                            where.toHtmlEscaped(), e.message.toHtmlEscaped(),
                            e.line > 0 ? u"<a href=\"#\">转到 (F8)</a>"_s : QString()) +
                        (preview_.hasPreview() ? u"<br>右侧仍是上一次正确的预览。"_s : QString()));
        error_->show();
        highlighter_->setErrorAt(e.line, e.column);
        return;
    }
    error_->hide();
    // Passing 0, 0 is how the success path removes the error mark.
    highlighter_->setErrorAt(0, 0);

    const report::PreparedTicket& ticket = preview_.ticket();
    // The thermal picture comes from interpreting the ESC/POS bytes the preview produced, drawn on
    // a roll of the ticket's paper width and character columns. It is kept in thermal_ alongside
    // pdf_.
    thermal_ = drawPaperRoll(interpretEscPos(preview_.escPos()), ticket.paperMm, ticket.columns);
    thermalView_->setImage(thermal_);
    pdf_ = report::renderPdfPage(ticket, 8.0);
    pdfView_->setImage(pdf_);
    pdfNote_->setText(ticket.isEmpty() ? u"这个格式没有要打印的内容。"_s
                                       : u"%1 mm 纸，每行 %2 字符，%3 份"_s.arg(ticket.paperMm)
                                             .arg(ticket.columns)
                                             .arg(ticket.copies));
    // For an empty ticket the thermal view swaps its picture for the message; the PDF view keeps
    // its page, and its note says there is nothing to print.
    if (ticket.isEmpty())
        thermalView_->setMessage(u"这个格式没有要打印的内容。"_s);
}

void TFDesigner::goToError() {
    const report::ParseError& e = preview_.error();
    // Does nothing after a successful parse or when the error carries no line.
    if (preview_.parsed() || e.line <= 0)
        return;
    const QTextBlock block = editor_->document()->findBlockByNumber(e.line - 1);
    if (!block.isValid())
        return;
    QTextCursor cursor(block);
    // block.length() counts the block separator, so length-1 is the end of the line's text. For
    // "feed 1" (length 7), column 20 stops after 6 moves at the line's end, and column 0 stays at
    // the start.
    cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor,
                        std::clamp(e.column - 1, 0, int(block.length()) - 1));
    editor_->setTextCursor(cursor);
    editor_->setFocus();
}

QString TFDesigner::errorText() const {
    // Returns the label's rich text, markup included, and empty while no error is shown.
    return error_->isHidden() ? QString() : error_->text();
}

QString TFDesigner::statusText() const {
    return status_->text();
}

void TFDesigner::insertField(const QString& field) {
    editor_->insertPlainText(field);
    editor_->setFocus();
}

bool TFDesigner::writeTo(const QString& path) {
    // Parses the exact text about to be saved, even when a refresh is still pending, so
    // preview_.parsed() below describes what was written.
    refreshNow();
    const QString text = editor_->toPlainText();
    TemplateSave result = saveTemplate(path, text, false);
    // The first attempt passes false; only after the user agrees to replace a correct file with a
    // broken one is the save repeated with true.
    if (result.outcome == TemplateSave::Outcome::WouldReplaceGood) {
        if (!MessageBox::question(
                this, u"提示"_s,
                u"格式有错误，保存后这类单据将无法打印。\n仍要覆盖原来正确的文件吗？\n"_s + path))
            return false;
        result = saveTemplate(path, text, true);
    }
    // Any other outcome leaves file_, modified_ and the title as they were, and the warning says
    // the file was not changed.
    if (result.outcome != TemplateSave::Outcome::Saved) {
        MessageBox::warning(this, u"警告"_s,
                            u"保存失败，文件没有改动：\n%1\n%2"_s.arg(path, result.message));
        return false;
    }
    file_ = path;
    modified_ = false;
    setWindowTitle(u"设计报表 - "_s + QFileInfo(path).fileName());
    status_->setText(u"已保存到 "_s + path +
                     (preview_.parsed() ? QString() : u"（格式仍有错误，这类单据打印不出来）"_s));
    return true;
}

bool TFDesigner::save() {
    if (file_.isEmpty())
        return saveAs();
    return writeTo(file_);
}

bool TFDesigner::saveAs() {
    const QString start = file_.isEmpty() ? QString() : file_;
    QString path = QFileDialog::getSaveFileName(this, u"保存格式"_s, start, u"打印格式 (*.rmf)"_s);
    if (path.isEmpty())
        return false;
    // A name without a suffix gets ".rmf": "menu" becomes "menu.rmf", while "menu.txt" is kept as
    // typed.
    if (QFileInfo(path).suffix().isEmpty())
        path += u".rmf"_s;
    return writeTo(path);
}

void TFDesigner::exportPdf() {
    // Refreshes first so the export matches the editor, not a pending state. Empty bytes return
    // silently, before any file dialog is shown.
    refreshNow();
    const QByteArray pdf = report::renderPdf(preview_.ticket());
    if (pdf.isEmpty())
        return;
    const QString path =
        QFileDialog::getSaveFileName(this, u"导出PDF"_s, QString(), u"PDF (*.pdf)"_s);
    if (path.isEmpty())
        return;
    QFile out(path);
    // A short write counts as a failure just as a failed open does.
    if (!out.open(QIODevice::WriteOnly) || out.write(pdf) != pdf.size())
        MessageBox::warning(this, u"警告"_s, u"无法写入 "_s + path);
    else
        status_->setText(u"示例单据已导出到 "_s + path);
}

void TFDesigner::reject() {
    // The question is asked only when there are unsaved edits; answering no keeps the dialog open.
    if (modified_ &&
        !MessageBox::question(this, u"提示"_s, u"格式已修改但没有保存，确定关闭吗？"_s))
        return;
    QDialog::reject();
}

}  // namespace cookhub
