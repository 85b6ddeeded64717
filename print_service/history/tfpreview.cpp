/*
 * Shows a prepared ticket in a frameless dialog, drawn as the paper would look, and reprints it on
 * request. The constructor renders the ticket to ESC/POS bytes and reads them back into paper
 * lines. Those lines are drawn as a picture, and their text is gathered into paperText_, which
 * shownText returns. btnPrintClick asks the print dialog for a printer, offering the ticket's own
 * as the preset, and sends one request. It records the printer if the print is accepted; if not,
 * it shows a warning with the refusal reason.
 */
#include "tfpreview.h"

#include "history_strip.h"
#include "platform/message_box.h"
#include "platform/report/renderers.h"
#include "reprint_job.h"
#include "settings/escpos_picture.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace cookhub {

TFPreView::TFPreView(report::PreparedTicket ticket, QString title, QString printer,
                     TicketOutput& output, PrintDialog dialog, QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog),
      ticket_(std::move(ticket)),
      title_(std::move(title)),
      printer_(std::move(printer)),
      output_(output),
      dialog_(dialog ? std::move(dialog) : PrintDialog(askPrinter)) {
    setObjectName(u"TFPreView"_s);
    setWindowTitle(u"打印预览"_s);
    resize(688, 446);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* strip = new HistoryStrip(u"打印预览"_s, this);
    // The strip's close picture rejects the dialog, just as 退出 does.
    connect(strip->closePicture(), &QToolButton::clicked, this, &QDialog::reject);
    layout->addWidget(strip);

    // The ticket as the paper shows it: the bytes the printer gets, read back as a
    // printer reads them, so widths, sizes and centring are the paper's own.
    const PaperRoll roll = interpretEscPos(report::renderEscPos(ticket_));
    for (const PaperLine& line : roll.lines) {
        QString text;
        for (const PaperSegment& segment : line.segments) text += segment.text;
        // Only text lines reach paperText_, one per line with a newline; lines of other kinds are
        // drawn but left out of the text.
        if (line.kind == PaperLine::Kind::Text)
            paperText_ += text + u'\n';
    }
    auto* paper = new QLabel(this);
    paper->setObjectName(u"preview"_s);
    paper->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    paper->setPixmap(QPixmap::fromImage(drawPaperRoll(roll, ticket_.paperMm, ticket_.columns)));
    paper->setAccessibleDescription(paperText_);
    area_ = new QScrollArea(this);
    area_->setWidget(paper);
    area_->setWidgetResizable(true);
    area_->setBackgroundRole(QPalette::Dark);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(10, 8, 10, 10);
    body->addWidget(area_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* print = new QPushButton(u"打印"_s, this);
    print->setObjectName(u"btnPrint"_s);
    auto* quit = new QPushButton(u"退出"_s, this);
    quit->setObjectName(u"btnExit"_s);
    buttons->addWidget(print);
    buttons->addWidget(quit);
    body->addLayout(buttons);
    layout->addLayout(body);
    connect(print, &QPushButton::clicked, this, &TFPreView::btnPrintClick);
    connect(quit, &QPushButton::clicked, this, &QDialog::reject);
}

QString TFPreView::shownText() const {
    return paperText_;
}

void TFPreView::btnPrintClick() {
    const std::optional<QString> printer = dialog_(this, printer_);
    // If the dialog is cancelled or the ticket is empty, nothing is sent, recorded or shown.
    if (!printer || ticket_.isEmpty())
        return;
    PrintRequest request;
    request.title = title_;
    request.ticket = ticket_;
    request.printers << *printer;
    const PrintOutcome outcome = output_.printCopies(request);
    // printedOn_ grows only when the print is accepted, so a refusal leaves it unchanged.
    if (outcome.firstAccepted) {
        printedOn_ << *printer;
        return;
    }
    // The box names the printer itself, which is why refusalReason strips the printer's prefix
    // from the reason.
    MessageBox::warning(this, u"打印预览"_s,
                        u"打印机“%1”没有接受这张单据，单据没有打印。\n原因：%2"_s.arg(
                            *printer, refusalReason(outcome, *printer)));
}

}  // namespace cookhub
