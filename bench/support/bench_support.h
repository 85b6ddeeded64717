// What the benchmarks share: the bench restaurant, the start of a benchmark's main
// and the shipped 80 mm templates in a scratch home. For benchmarks only: it favours
// short over careful, and must never write outside the folder a benchmark gives it.
#pragma once

#include <QString>

#include <optional>

namespace cookhub::bench {

// 20 stations with every grouping rule, 60 dishes each routed to one station for order
// tickets and another for output tickets, 40 tables: SQL statements for a POS file.
QString restaurantSql();

// Tickets are drawn (PDF and text) without a display unless the caller chose a platform.
// Before the application is made.
void offscreenUnlessSet();

// The first argument as a scale above 0, 1 without one; nullopt (with the usage on
// standard error) otherwise.
std::optional<double> scaleArgument(int argc, char** argv, const char* program);

// The shipped 80 mm templates copied to home/Reports/80格式, and the file printers
// writing below home/printers (the environment points there).
void installTemplates(const QString& home);

}  // namespace cookhub::bench
