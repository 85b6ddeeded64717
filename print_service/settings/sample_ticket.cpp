/*
 * Fills a report with a fixed sample ticket for the template designer's preview. The variables
 * come from ticketVariables, called with made-up table, order, time and amount values, each
 * converted to expression text, plus the two banner variables. The rows are five dish lines that
 * all share one column layout.
 */
#include "sample_ticket.h"

#include "engine/print_queue.h"

using namespace Qt::StringLiterals;

namespace cookhub {

void fillSampleTicket(report::Report* report, const QString& title) {
    using report::ReportRow;
    // The names come from the printing pass itself, so the preview shows what prints;
    // the banners too, which print only on a backup or a late ticket.
    const TicketVariables variables = ticketVariables(
        u"A08|牡丹厅"_s, u"B12|荷花厅"_s, title, u"热菜档口"_s, u"B202403050017"_s,
        QDateTime(QDate(2024, 3, 5), QTime(18, 7, 9)), 236, 226, u"王小明"_s, QString());
    // Clears earlier variables, so nothing from another template or preview carries over.
    report->clearVariables();
    for (const auto& [name, value] : variables.values)
        report->setVariable(name, expressionText(value));
    report->setVariable(u"转自打印机"_s, expressionText(u"热菜打印机"_s));
    report->setVariable(u"延迟分钟"_s, expressionText(u"12"_s));

    // Every row gets the same eleven columns, empty or zero where unused, so a template sees each
    // field on every line; the rows below then override single columns.
    auto dish = [](const QString& no, const QString& name, double nums, const QString& unit,
                   double price) {
        return ReportRow{{u"ch_dishno"_s, no},
                         {u"DishName"_s, name},
                         {u"DishUnit"_s, unit},
                         {u"Nums"_s, nums},
                         {u"num_price"_s, price},
                         {u"vch_print_memo"_s, QString()},
                         {u"vch_reason"_s, QString()},
                         {u"ch_dish_barcode"_s, QString()},
                         {u"num_AddPrice"_s, 0.0},
                         {u"ch_oldtableno"_s, u"B12"_s},
                         {u"ch_oldtableName"_s, u"荷花厅"_s}};
    };
    ReportRow fish = dish(u"1001"_s, u"剁椒鱼头"_s, 1, u"例"_s, 88);
    fish.set(u"ch_dish_barcode"_s, u"大份"_s);
    fish.set(u"vch_print_memo"_s, u"少辣,多放葱花"_s);
    ReportRow chicken = dish(u"1002"_s, u"宫保鸡丁"_s, 1, u"份"_s, 38);
    chicken.set(u"num_AddPrice"_s, 5.0);
    chicken.set(u"vch_print_memo"_s, u"加花生"_s);
    // A half portion with a return reason, paired with the "(退)" name mark.
    ReportRow beans = dish(u"1003"_s, u"(退)干煸四季豆"_s, 0.5, u"份"_s, 32);
    beans.set(u"vch_reason"_s, u"上菜太慢"_s);
    ReportRow greens = dish(u"1004"_s, u"清炒时蔬"_s, 1, u"份"_s, 22);
    greens.set(u"ch_dish_barcode"_s, u"小份"_s);
    report->setRows({fish, chicken, beans, greens, dish(u"1005"_s, u"米饭"_s, 4, u"碗"_s, 2)});
}

}  // namespace cookhub
