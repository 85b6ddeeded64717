// Printing through a real CUPS scheduler started by the test (see PrivateCupsd): a raw
// queue whose device is a TCP port the test reads, as a kitchen thermal printer is
// installed; a driver queue (generic PDF PPD) whose device is a file; and a queue that
// refuses new jobs. Waits are on conditions with a generous deadline.
#include "platform/printing/printers.h"

#include "missing_tool.h"
#include "test_support/private_cupsd.h"
#include "test_support/tcp_listener.h"
#include "wait_for.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <cups/cups.h>

#include <functional>
#include <mutex>

using namespace Qt::StringLiterals;

namespace cookhub::printing {
namespace {

using testing::PrivateCupsd;
using testing::QueueSetup;
using testing::TcpListener;

// PPD for the kitchen-pdf driver queue; SetUp fails the test when this file is absent rather than
// creating a queue without it.
const QString genericPdfPpd = u"/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd"_s;

// Polls `condition` through test_support::waitFor and returns whether it became true before the
// deadline; the 15 s default is generous so a slow scheduler does not fail a test that would pass.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 15000) {
    return test_support::waitFor(condition, std::chrono::milliseconds(timeoutMs));
}

// A small valid PDF with one line of text, as a driver queue would get it.
QByteArray pdfWithText(const QByteArray& line) {
    // Content stream: begin text, font F1 at 18 points, move to (20, 60), show `line`, end text;
    // `line` is placed between the parentheses as given, so callers pass plain text.
    const QByteArray content = "BT /F1 18 Tf 20 60 Td (" + line + ") Tj ET";
    // Each object's number is its position plus one, so "2 0 R" is the Pages object, "4 0 R" the
    // content stream and "5 0 R" the font.
    const QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 226 120] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content +
            "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    QByteArray pdf = "%PDF-1.4\n";
    // Byte offset at which each object starts, in object order; the xref table below lists them.
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, so it points at "N 0 obj"; the first object starts
        // at 9, the length of "%PDF-1.4\n".
        offsets.append(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    // Position of the "xref" keyword, which startxref at the end must name.
    const qsizetype xref = pdf.size();
    // One subsection from object 0 with objects.size() + 1 = 6 entries; entry 0 is the fixed free
    // entry.
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    // /Size counts entry 0 as well; /Root names object 1, the catalog.
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// How many times each rendering callback was called, so a test can check which rendering
// printDocument asked for and that it asked once.
struct Renderings {
    int escPos = 0;
    int pdf = 0;
};

// Builds a Document whose rendering callbacks return fixed bytes and count their calls in
// `*asked`; `asked` is captured as a pointer and must outlive every use of the document.
Document ticket(const QByteArray& escPos, const QByteArray& pdf, Renderings* asked) {
    return {u"点菜单 A01"_s,
            [asked, escPos] {
                ++asked->escPos;
                return escPos;
            },
            [asked, pdf] {
                ++asked->pdf;
                return pdf;
            },
            [] { return u"text"_s; }};
}

// Each test gets its own scheduler with three queues plus a TCP listener standing in for the
// thermal printer.
class CupsPrinting : public ::testing::Test {
  protected:
    void SetUp() override {
        if (PrivateCupsd::schedulerBinary().isEmpty())
            MISSING_TOOL(
                "cupsd is not installed (Debian package cups-daemon): no CUPS "
                "scheduler to test against");
        ASSERT_TRUE(QFileInfo::exists(genericPdfPpd))
            << "the generic PDF driver is missing: install cups-filters (scripts/setup.sh)";
        ASSERT_TRUE(QFileInfo::exists(u"/usr/lib/cups/backend/socket"_s))
            << "the socket backend is missing: install cups (scripts/setup.sh)";
        // The raw queue's device URI is built from this port, so the listener must be up before
        // the queues are created.
        ASSERT_TRUE(thermalPort.listening());
        // The file printer tests set this variable to send printDocument to folders; without it
        // the calls here reach the scheduler.
        qunsetenv("COOKHUB_PRINTER_DIR");

        // The driver queue's file device lives in the scheduler's folder; DriverQueueGetsThePdf
        // reads the printed output back from it.
        pdfDevice = cupsd.folder() + u"/kitchen-pdf.out"_s;
        // Name, device URI, PPD (empty for a raw queue) and whether the queue accepts jobs;
        // kitchen-closed is the one created refusing them.
        const QList<QueueSetup> queues = {
            {u"kitchen-raw"_s, u"socket://127.0.0.1:%1"_s.arg(thermalPort.port()), {}, true},
            {u"kitchen-pdf"_s, u"file://"_s + pdfDevice, genericPdfPpd, true},
            {u"kitchen-closed"_s, u"file:///dev/null"_s, {}, false},
        };
        QString error;
        ASSERT_TRUE(cupsd.start(queues, &error)) << error.toStdString();
        // Never the machine's scheduler.
        ASSERT_EQ(QString::fromUtf8(cupsServer()), cupsd.socketPath());
    }

    // Returns a copy taken under the lock, because the listener's callback appends from its own
    // thread.
    QList<QByteArray> received() {
        std::lock_guard lock(receivedMutex);
        return receivedJobs;
    }

    std::mutex receivedMutex;
    QList<QByteArray> receivedJobs;
    // The thermal printer's raw port: what the socket backend sends, one entry per job.
    TcpListener thermalPort{[this](int socket) {
        // One connection from the socket backend is one job: read until the backend closes it, for
        // at most 15 s.
        const QByteArray job = testing::readUntilClosed(socket, 15000);
        std::lock_guard lock(receivedMutex);
        receivedJobs.append(job);
    }};
    // Declared after thermalPort, so it is destroyed first.
    PrivateCupsd cupsd;
    QString pdfDevice;
};

TEST_F(CupsPrinting, JobCountFollowsTheQueueOfThatPrinterOnly) {
    EXPECT_EQ(PrinterJobCount(u"kitchen-raw"_s), 0);
    // A stopped queue holds the job, so the count of 1 can be seen before it is sent.
    ASSERT_TRUE(cupsd.pauseQueue(u"kitchen-raw"_s));

    Renderings asked;
    const JobResult job =
        printDocument(u"kitchen-raw"_s, ticket("\x1b@ticket\x1dV\x00", {}, &asked));
    ASSERT_TRUE(job.accepted) << job.error.toStdString();
    EXPECT_GT(job.jobId, 0);
    EXPECT_EQ(PrinterJobCount(u"kitchen-raw"_s), 1);  // held by the stopped queue
    EXPECT_EQ(PrinterJobCount(u"kitchen-pdf"_s), 0);
    // An unknown name and an empty name both give -1, unlike an existing queue with nothing
    // queued, which gives 0.
    EXPECT_EQ(PrinterJobCount(u"no-such-printer"_s), -1);
    EXPECT_EQ(PrinterJobCount(u""_s), -1);  // not "every queue"

    // Once resumed, the held job must leave the queue and arrive as exactly one job at the
    // listener.
    ASSERT_TRUE(cupsd.resumeQueue(u"kitchen-raw"_s));
    EXPECT_TRUE(waitUntil([] { return PrinterJobCount(u"kitchen-raw"_s) == 0; }))
        << cupsd.errorLogTail().toStdString();
    EXPECT_TRUE(waitUntil([this] { return received().size() == 1; }));
}

TEST_F(CupsPrinting, RawQueueGetsTheEscPosBytesUnchanged) {
    QByteArray escPos;
    // Every byte value, NUL and high bytes included, so any filter that rewrote the data would be
    // caught.
    for (int value = 0; value < 256; ++value) escPos.append(char(value));
    escPos += "\x1b@\x1c&\xb3\xf8\xb7\xbf\x1dV\x42\x00";  // init, Chinese mode, GBK text, cut

    Renderings asked;
    const JobResult job =
        printDocument(u"kitchen-raw"_s, ticket(escPos, pdfWithText("never"), &asked));
    ASSERT_TRUE(job.accepted) << job.error.toStdString();
    ASSERT_TRUE(waitUntil([this] { return received().size() == 1; }))
        << cupsd.errorLogTail().toStdString();
    // Byte for byte what the ESC/POS rendering returned.
    EXPECT_EQ(received().first(), escPos);
    EXPECT_EQ(asked.escPos, 1);
    EXPECT_EQ(asked.pdf, 0);
}

TEST_F(CupsPrinting, DriverQueueGetsThePdf) {
    Renderings asked;
    const JobResult job = printDocument(
        u"kitchen-pdf"_s, ticket("\x1b@raw bytes", pdfWithText("KITCHEN TICKET 42"), &asked));
    ASSERT_TRUE(job.accepted) << job.error.toStdString();
    // A driver queue takes the PDF rendering once and never the ESC/POS one.
    EXPECT_EQ(asked.pdf, 1);
    EXPECT_EQ(asked.escPos, 0);

    // The job has finished only when the queue is empty and the device file has content; either
    // alone can be seen earlier.
    ASSERT_TRUE(waitUntil([this] {
        return PrinterJobCount(u"kitchen-pdf"_s) == 0 && QFileInfo(pdfDevice).size() > 0;
    })) << cupsd.errorLogTail().toStdString();
    QFile device(pdfDevice);
    ASSERT_TRUE(device.open(QIODevice::ReadOnly));
    // The generic driver wraps the PDF in a PJL job header, as a real office printer gets it.
    const QByteArray printed = device.readAll();
    // Accepts the PDF either at the very start or right after a header line.
    EXPECT_TRUE(printed.contains("\n%PDF-") || printed.startsWith("%PDF-"))
        << printed.left(200).toStdString();

    const QString pdftotext = QStandardPaths::findExecutable(u"pdftotext"_s);
    // Checking the text needs pdftotext; its absence is reported through MISSING_TOOL.
    if (pdftotext.isEmpty())
        MISSING_TOOL("pdftotext (poppler-utils) is missing: the PDF's text was not checked");
    QProcess extract;
    // "-" makes pdftotext write the extracted text to standard output.
    extract.start(pdftotext, {pdfDevice, u"-"_s});
    ASSERT_TRUE(extract.waitForFinished(10000));
    EXPECT_TRUE(extract.readAllStandardOutput().contains("KITCHEN TICKET 42"));
}

TEST_F(CupsPrinting, RefusedJobsAreNeverReportedAsPrinted) {
    Renderings asked;
    const Document good = ticket("\x1b@ok", pdfWithText("ok"), &asked);
    // A copy of the good ticket with no PDF callback at all, which differs from a callback
    // returning nothing.
    Document withoutPdf = good;
    withoutPdf.pdf = nullptr;
    struct Case {
        const char* why;
        QString printer;
        Document document;
    };
    const Case cases[] = {
        {"unknown destination", u"no-such-printer"_s, good},
        {"empty name (never the default printer)", u""_s, good},
        {"queue not accepting jobs", u"kitchen-closed"_s, good},
        {"driver queue without a PDF", u"kitchen-pdf"_s, withoutPdf},
        {"raw queue, ticket renders to nothing", u"kitchen-raw"_s, ticket({}, {}, &asked)},
    };
    // Each refusal must report accepted false, job id 0 and a non-empty error.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const JobResult job = printDocument(c.printer, c.document);
        EXPECT_FALSE(job.accepted);
        EXPECT_EQ(job.jobId, 0);
        EXPECT_FALSE(job.error.isEmpty());
    }
    // Nothing was left queued anywhere by a refusal.
    for (const QString& queue : {u"kitchen-raw"_s, u"kitchen-pdf"_s, u"kitchen-closed"_s})
        EXPECT_EQ(PrinterJobCount(queue), 0) << queue.toStdString();

    // With the scheduler stopped, every call must fail: printing names the scheduler as
    // unreachable, the job count is -1 and the printer list is empty.
    cupsd.stop();  // the scheduler is down
    const JobResult job = printDocument(u"kitchen-raw"_s, good);
    EXPECT_FALSE(job.accepted);
    EXPECT_EQ(job.jobId, 0);
    EXPECT_TRUE(job.error.contains(u"cannot be reached"_s)) << job.error.toStdString();
    EXPECT_EQ(PrinterJobCount(u"kitchen-raw"_s), -1);
    EXPECT_TRUE(systemPrinters().isEmpty());
    // Nothing reached the thermal port during the whole test, refusals included.
    EXPECT_TRUE(received().isEmpty());
}

// The queues come back sorted by name, not in the order SetUp created them.
TEST_F(CupsPrinting, SystemPrintersAreTheSchedulersQueuesInOrder) {
    EXPECT_EQ(systemPrinters(),
              (QStringList{u"kitchen-closed"_s, u"kitchen-pdf"_s, u"kitchen-raw"_s}));
}

}  // namespace
}  // namespace cookhub::printing
