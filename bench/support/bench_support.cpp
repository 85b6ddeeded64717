/*
 * Builds the shared bench restaurant as one SQL string and sets up the scratch home that
 * installTemplates fills with the 80 mm templates and a printer folder. It also switches Qt to its
 * offscreen platform unless the caller chose one, and reads an optional scale argument. The
 * environment changes here only reach code that reads the environment after they are made.
 */
#include "bench_support.h"

#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace cookhub::bench {

QString restaurantSql() {
    QString sql =
        u"insert into pos_sys_parameter values ('print_mode','3','');"
        "insert into pos_bt_dish_unit values ('01','份');"
        "insert into pos_sys_operator values ('1','小王');"_s;
    // Stations take cookprint_type 1 to 4 in turn: (s - 1) % 4 + 1 gives station 1 type 1, station
    // 4 type 4 and station 5 type 1 again.
    for (int s = 1; s <= 20; ++s) {
        sql +=
            u"insert into pos_bt_dish_cookprint (int_id, vch_name, cookprint_type, int_printer, vch_printer1) values (%1, '厨房%1', %2, 1, 'p%1');"_s
                .arg(s)
                .arg((s - 1) % 4 + 1);
    }
    for (int t = 1; t <= 40; ++t)
        sql += u"insert into pos_bt_table values ('T%1', '%1号桌', '01', 4);"_s.arg(t);
    // Dish d gets type d % 6 and series d % 4, its order ticket goes to station d % 20 + 1 and its
    // output ticket to station (d + 7) % 20 + 1. For example, D13 goes to stations 14 and 1. The
    // two stations always differ, since the offset 7 is not a multiple of 20.
    for (int d = 1; d <= 60; ++d) {
        sql +=
            u"insert into pos_bt_dish (ch_dishno, vch_dishname, ch_dish_typeno, ch_dish_seriesno, ch_dish_unitno) values ('D%1', '菜品%1', '%2', '%3', '01');"_s
                .arg(d)
                .arg(d % 6)
                .arg(d % 4);
        sql +=
            u"insert into pos_cp_dish_print (ch_dishno, ch_printflag, int_print_id, ch_outflag, int_outprint_id1) values ('D%1', 'Y', %2, 'Y', %3);"_s
                .arg(d)
                .arg(d % 20 + 1)
                .arg((d + 7) % 20 + 1);
    }
    return sql;
}

void offscreenUnlessSet() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

std::optional<double> scaleArgument(int argc, char** argv, const char* program) {
    // atof gives 0 for text that is not a number, so such an argument is refused like a negative
    // one.
    const double scale = argc > 1 ? std::atof(argv[1]) : 1.0;
    if (scale <= 0) {
        std::fprintf(stderr, "usage: %s [scale > 0]\n", program);
        return std::nullopt;
    }
    return scale;
}

// QFile::copy does not overwrite, so a template already present in the home is kept as it is.
void installTemplates(const QString& home) {
    qputenv("COOKHUB_PRINTER_DIR", QFile::encodeName(home + u"printers"_s));
    const QString from = QStringLiteral(COOKHUB_REPORTS_SOURCE_DIR "/80格式");
    QDir().mkpath(home + u"Reports/80格式"_s);
    for (const QString& name : QDir(from).entryList(QDir::Files))
        QFile::copy(from + u'/' + name, home + u"Reports/80格式/"_s + name);
}

}  // namespace cookhub::bench
