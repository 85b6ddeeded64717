#include "print_worker.h"

#include "platform/database.h"
#include "platform/thread_end.h"
#include "print_queue.h"
#include "ticket_writer.h"
#include "trace.h"

#include <QSqlQuery>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace cookhub {

TPrintThread::TPrintThread(ServiceState& state, Clock& clock, RunToken token,
                           const QSqlDatabase& paramsDb, QString sourceConnection)
    : state_(state),
      clock_(clock),
      token_(token),
      appDir_(state.appDir),
      sourceConnection_(std::move(sourceConnection)) {
    params_ = LoadParams(appDir_, paramsDb);
    state_.setBusinessDayStart(params_.businessDayStart);
}

std::function<void(const QString&)> TPrintThread::tracer() const {
    if (!params_.writeLog)
        return {};
    // A trace file that cannot be written must not keep a ticket from the kitchen: the
    // status text says it instead.
    return [this](const QString& text) {
        try {
            WriteTrace(appDir_, clock_, text);
            state_.traceUnwritable = false;
        } catch (const std::exception&) {
            state_.traceUnwritable = true;
        }
    };
}

bool TPrintThread::runPass(const QSqlDatabase& db, IntakePass pass) {
    if (!token_.running())
        return false;
    arrays_.ClearTickets();
    {
        QSqlQuery stations(db);
        QSqlQuery intake(db);
        runIntake(pass, stations, intake, params_.lookBackMinutes, clock_.now(), arrays_,
                  highestFlowId_, heldBack(pass));
    }
    // The two station passes re-mark their dishes after queueing; the area passes
    // do not.
    const bool remark = pass == IntakePass::DC || pass == IntakePass::CP;
    TicketWriter writer(db, clock_, tracer());
    writer.setRunToken(&token_);
    writer.beforeWrites = beforeTicketWrites;
    writer.committed = [this](int tickets) { Q_EMIT state_.queueEvents.ticketsQueued(tickets); };
    const bool goOn = writer.CommitTickets(passName(pass), remark, arrays_);
    heldBack(pass).unite(writer.heldBack());
    failedTickets_ += static_cast<int>(writer.failures().size());
    return goOn;
}

QSet<QString>& TPrintThread::heldBack(IntakePass pass) {
    // Order tickets and output tickets are marked in columns of their own: a dish held
    // back from one kind still goes out on the other.
    return pass == IntakePass::AreaDC || pass == IntakePass::DC ? heldBack_[0] : heldBack_[1];
}

void TPrintThread::pause() {
    // In steps, beating between them: a long refresh time must not look like a stalled
    // worker to the watchdog, and a Stop need not wait out the whole pause.
    for (int left = params_.pauseMilliseconds; left > 0 && token_.running();) {
        const int step = std::min(left, kPauseStepMilliseconds);
        clock_.sleep(step);
        left -= step;
        state_.beat(clock_.now());
    }
}

void TPrintThread::waitForOrders(const QSqlDatabase& db, OrderSignature seen) {
    // Asked every 200 ms, then every 50 ms while the POS writes, until it has been quiet
    // for the settle time: the lines of one order still make one ticket. The refresh
    // time is the longest wait, for what the question cannot see.
    const QDateTime until = clock_.now().addMSecs(params_.pauseMilliseconds);
    QDateTime lastChange;
    QSqlQuery query(db);
    while (token_.running() && clock_.now() < until) {
        clock_.sleep(lastChange.isValid() ? kSettlePollMilliseconds : kWakePollMilliseconds);
        const QDateTime now = clock_.now();
        state_.beat(now);
        const OrderSignature signature =
            orderSignature(query, formatDateTime(now.addSecs(-60LL * params_.lookBackMinutes)));
        if (!(signature == seen)) {
            seen = signature;
            lastChange = now;
        } else if (lastChange.isValid() &&
                   lastChange.msecsTo(now) >= params_.wakeSettleMilliseconds) {
            return;
        }
    }
}

bool TPrintThread::runCycle(const QSqlDatabase& db) {
    state_.beat(clock_.now());
    if (!token_.running())
        return false;
    {
        QSqlQuery query(db);
        highestFlowId_ = highestFlowId(query);
    }
    const qint64 intakeHighest = highestFlowId_;
    struct EndOfIntake {
        TPrintThread& worker;
        ~EndOfIntake() {
            worker.highestFlowId_ = -1;
            worker.heldBack_[0].clear();
            worker.heldBack_[1].clear();
        }
    } endOfIntake{*this};
    failedTickets_ = 0;
    for (IntakePass pass :
         {IntakePass::AreaDC, IntakePass::DC, IntakePass::AreaCP, IntakePass::CP}) {
        if (!runPass(db, pass)) {
            arrays_.ClearTickets();
            return false;
        }
    }
    // What the window and the tray show until the next cycle: a ticket that keeps
    // failing shows in every cycle.
    state_.failedTickets = failedTickets_;
    arrays_.ClearTickets();
    if (!params_.wakeOnOrder) {
        pause();
        return PrintQueue(db);
    }
    // What this cycle's intake has seen: a line after it, or a line waiting anew,
    // starts the next cycle.
    OrderSignature seen;
    {
        QSqlQuery query(db);
        seen = orderSignature(
            query, formatDateTime(clock_.now().addSecs(-60LL * params_.lookBackMinutes)));
    }
    seen.highest = intakeHighest;
    // What was queued prints at once; the wait for the next order comes after.
    if (!PrintQueue(db))
        return false;
    waitForOrders(db, seen);
    return token_.running();
}

bool TPrintThread::PrintQueue(const QSqlDatabase& db) {
    PrintPassContext context{db, params_, clock_, token_, state_, *output_, report_, tracer()};
    return cookhub::PrintQueue(context);
}

void TPrintThread::run() {
    const QString name = sourceConnection_ + u"#worker"_s + QString::number(token_.run());
    // Alive from the first moment: opening the connection may take a while.
    state_.beat(clock_.now());
    {
        bool failed = !openCloneConnection(sourceConnection_, name);
        const QSqlDatabase db = QSqlDatabase::database(name, false);
        while (!failed && token_.running()) {
            try {
                if (!runCycle(db))
                    break;
            } catch (const std::exception&) {
                failed = true;
            }
        }
        if (failed && token_.running() && stopService)
            stopService();
    }
    closeConnection(name);
    QSqlDatabase::removeDatabase(name);
    keepAlive.reset();
    announceThreadEnd(this);
}

TPrintThread::~TPrintThread() {
    takeThreadEnd(this);
}

}  // namespace cookhub
