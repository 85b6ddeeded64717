// The report object: variables, dish rows and the layout of a prepared ticket.
#include "report.h"

#include "text_cells.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace cookhub::report {

// Each pair goes through set, so a name repeated in another case keeps its first spelling and its
// last value.
ReportRow::ReportRow(std::initializer_list<std::pair<QString, QVariant>> columns) {
    for (const auto& [name, value] : columns) set(name, value);
}

// A linear, case-insensitive search: columns keep the order of their first insertion, and no name
// is stored twice.
void ReportRow::set(const QString& column, const QVariant& value) {
    for (auto& entry : m_columns) {
        if (entry.first.compare(column, Qt::CaseInsensitive) == 0) {
            entry.second = value;
            return;
        }
    }
    m_columns.append({column, value});
}

bool ReportRow::contains(QStringView column) const {
    for (const auto& entry : m_columns) {
        if (QStringView(entry.first).compare(column, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QVariant ReportRow::value(QStringView column) const {
    for (const auto& entry : m_columns) {
        if (QStringView(entry.first).compare(column, Qt::CaseInsensitive) == 0)
            return entry.second;
    }
    return {};
}

// The do-while reads the record first() landed on before calling next(); a select with no records
// gives no rows. Two fields whose names differ only in case become one column holding the later
// field's value.
QList<ReportRow> rowsFromQuery(QSqlQuery& query) {
    QList<ReportRow> rows;
    if (!query.isActive() || !query.isSelect() || !query.first())
        return rows;
    do {
        const QSqlRecord record = query.record();
        ReportRow row;
        for (int i = 0; i < record.count(); ++i) row.set(record.fieldName(i), record.value(i));
        rows.append(std::move(row));
    } while (query.next());
    return rows;
}

// Example: 'it''s' + "x" gives it's then x joined as it'sx; 'abc with no closing quote gives abc;
// 'a' b gives the whole trimmed text, since b follows a literal without a plus; 42 gives 42.
QString expressionValue(QStringView expression) {
    const QStringView text = expression.trimmed();
    if (text.isEmpty() || (text.front() != u'\'' && text.front() != u'"'))
        return text.toString();
    QString value;
    qsizetype i = 0;
    auto skipSpaces = [&] {
        while (i < text.size() && text[i].isSpace()) ++i;
    };
    for (;;) {
        // text[i] is a quote here: on the first pass the check before the loop ensures it, on
        // later passes the check after the plus.
        const QChar quote = text[i++];
        bool closed = false;
        while (i < text.size()) {
            if (text[i] == quote) {
                // A doubled quote of the literal's own kind stands for one; the other quote kind
                // is ordinary text inside it.
                if (i + 1 < text.size() && text[i + 1] == quote) {
                    value += quote;
                    i += 2;
                    continue;
                }
                ++i;
                closed = true;
                break;
            }
            value += text[i++];
        }
        // The literals joined so far, including this unterminated one, are the value.
        if (!closed)
            return value;
        skipSpaces();
        if (i == text.size())
            return value;
        if (text[i] != u'+')
            return text.toString();
        ++i;
        skipSpaces();
        if (i == text.size() || (text[i] != u'\'' && text[i] != u'"'))
            return text.toString();
    }
}

namespace {

// Only zeros after a decimal point are removed: "1.500000" becomes "1.5", "2.000000" becomes "2",
// and "100" stays as it is.
QString withoutTrailingZeros(QString text) {
    if (text.contains(u'.')) {
        while (text.endsWith(u'0')) text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
    }
    return text;
}

// NaN and infinities print as nothing. Quantity keeps at most three decimals, so 1.5 becomes
// "1.500" and then "1.5"; Integer rounds to no decimals.
QString formatNumber(double number, NumberFormat format) {
    if (!std::isfinite(number))
        return {};
    QString text;
    switch (format) {
        case NumberFormat::Plain:
            text = withoutTrailingZeros(QString::number(number, 'f', 6));
            break;
        case NumberFormat::Quantity:
            text = withoutTrailingZeros(QString::number(number, 'f', 3));
            break;
        case NumberFormat::Money:
            text = QString::number(number, 'f', 2);
            break;
        case NumberFormat::Integer:
            text = QString::number(number, 'f', 0);
            break;
    }
    // Rounding a small negative number must not print a minus sign on zero.
    if (text.startsWith(u'-') &&
        std::all_of(text.cbegin() + 1, text.cend(), [](QChar c) { return c == u'0' || c == u'.'; }))
        text.remove(0, 1);
    // Example: Money of -0.004 formats as "-0.00" and leaves here as "0.00".
    return text;
}

// Only these numeric type ids count; a bool or a string holding digits is not a number type here.
bool isNumberType(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::Double:
        case QMetaType::Float:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Long:
        case QMetaType::ULong:
            return true;
        default:
            return false;
    }
}

// Null, blank text and zero count as empty for "if=" and "unless=".
bool isEmptyValue(const QVariant& value) {
    if (!value.isValid() || value.isNull())
        return true;
    if (isNumberType(value))
        return value.toDouble() == 0.0;
    const QString text = value.toString().trimmed();
    if (text.isEmpty())
        return true;
    // Text that parses as zero, such as "0" or " 0.00 ", counts as empty; text like "abc" does
    // not.
    bool ok = false;
    const double number = text.toDouble(&ok);
    return ok && number == 0.0;
}

// variables points at the report's table keyed by case-folded names; detail is true only while the
// detail band is laid out.
struct Context {
    const QHash<QString, QString>* variables;
    const ReportRow* row;  // the current row, the first row outside the detail band, or none
    bool detail;
};

// In the detail band a row column shadows a variable of the same name; in the header and footer
// variables win and the first row only supplies names no variable has. A name found nowhere gives
// an invalid QVariant, which formats as nothing and counts as empty.
QVariant lookup(const Context& context, const QString& name) {
    const QString key = name.toCaseFolded();
    if (context.detail && context.row && context.row->contains(name))
        return context.row->value(name);
    if (const auto found = context.variables->constFind(key); found != context.variables->cend())
        return *found;
    if (context.row)
        return context.row->value(name);
    return {};
}

// Literal pieces pass unchanged and fields are formatted; the joined text goes through
// printableText once.
QString renderPattern(const Pattern& pattern, const Context& context) {
    QString text;
    for (const Piece& piece : pattern)
        text += piece.isField ? formatValue(lookup(context, piece.text), piece.format) : piece.text;
    return printableText(text);
}

// Only trailing spaces go; leading padding and other whitespace stay.
QString trimmedRight(QString text) {
    qsizetype end = text.size();
    while (end > 0 && text[end - 1] == u' ') --end;
    text.truncate(end);
    return text;
}

// A line is dropped, feeds included, as soon as one condition's emptiness differs from its
// whenEmpty. A wide size halves the cells because each character prints two columns wide: 32
// columns give 16 cells.
void layoutLine(const LineSpec& spec, const Context& context, int columns,
                QList<PreparedLine>* out) {
    for (const Condition& condition : spec.conditions) {
        if (isEmptyValue(lookup(context, condition.name)) != condition.whenEmpty)
            return;
    }
    const int cells = isWide(spec.size) ? columns / 2 : columns;
    switch (spec.kind) {
        case LineSpec::Kind::Feed:
            for (int i = 0; i < spec.feedLines; ++i) out->append(PreparedLine{});
            return;
        case LineSpec::Kind::Rule: {
            // The fill text (or "-") repeats character by character until the next one would
            // exceed the cells, ASCII counting one cell and anything else two: a fill "=-" over 5
            // cells gives "=-=-=". An empty fill gives an empty line.
            const QString fill =
                printableText(spec.pattern.isEmpty() ? u"-"_s : spec.pattern.front().text);
            QString line;
            int used = 0;
            for (qsizetype i = 0; !fill.isEmpty(); i = (i + 1) % fill.size()) {
                const int width = fill[i].unicode() < 0x80 ? 1 : 2;
                if (used + width > cells)
                    break;
                line += fill[i];
                used += width;
            }
            out->append(PreparedLine{line, spec.size, spec.bold, Align::Left});
            return;
        }
        case LineSpec::Kind::Text: {
            const QString text = renderPattern(spec.pattern, context);
            // fitCells may give several pieces; each becomes its own line with trailing spaces
            // removed.
            for (const QString& piece : fitCells(text, cells, spec.clip))
                out->append(PreparedLine{trimmedRight(piece), spec.size, spec.bold, spec.align});
            return;
        }
        case LineSpec::Kind::Columns: {
            // Every cell of width 0 gets the whole width the fixed cells leave, at least 2: at 32
            // columns a "*" cell beside a 6-wide cell gets 26.
            int fixed = 0;
            for (const Cell& cell : spec.cells) fixed += cell.width;
            QList<QStringList> pieces;
            QList<int> widths;
            // height is the piece count of the tallest cell; shorter cells print empty pieces so
            // wrapped columns stay aligned row by row.
            qsizetype height = 1;
            for (const Cell& cell : spec.cells) {
                const int width = cell.width == 0 ? std::max(2, cells - fixed) : cell.width;
                widths.append(width);
                pieces.append(fitCells(renderPattern(cell.pattern, context), width, spec.clip));
                height = std::max(height, pieces.back().size());
            }
            for (qsizetype row = 0; row < height; ++row) {
                QString line;
                for (qsizetype c = 0; c < spec.cells.size(); ++c) {
                    const QString piece = row < pieces[c].size() ? pieces[c][row] : QString();
                    line += alignCells(piece, widths[c], spec.cells[c].align);
                }
                out->append(PreparedLine{trimmedRight(line), spec.size, spec.bold, Align::Left});
            }
            return;
        }
    }
}

}  // namespace

// Doubles and floats follow the format; dates use fixed patterns; other numeric types are only
// reformatted under Money, so Quantity prints an int 3 as "3". Text prints unchanged under Plain;
// under other formats text that parses, such as "2.50" under Quantity, becomes "2.5", while "abc"
// stays.
QString formatValue(const QVariant& value, NumberFormat format) {
    if (!value.isValid() || value.isNull())
        return {};
    switch (value.typeId()) {
        case QMetaType::Double:
        case QMetaType::Float:
            return formatNumber(value.toDouble(), format);
        case QMetaType::QDateTime:
            return value.toDateTime().toString(u"yyyy-MM-dd hh:mm:ss"_s);
        case QMetaType::QDate:
            return value.toDate().toString(u"yyyy-MM-dd"_s);
        default:
            break;
    }
    if (isNumberType(value))
        return format == NumberFormat::Money ? formatNumber(value.toDouble(), format)
                                             : value.toString();
    const QString text = value.toString();
    if (format == NumberFormat::Plain)
        return text;
    bool ok = false;
    const double number = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(number) ? formatNumber(number, format) : text;
}

// On failure the template is dropped and m_error keeps what the loader wrote; on success the error
// is cleared.
bool Report::loadFromFile(const QString& path) {
    auto loaded = loadTemplateFile(path, &m_error);
    if (!loaded) {
        m_template.reset();
        return false;
    }
    m_template = std::move(*loaded);
    m_error = {};
    return true;
}

void Report::setTemplate(Template tmpl) {
    m_template = std::move(tmpl);
    m_error = {};
}

// The last error is kept; only load and setTemplate clear it.
void Report::clearTemplate() {
    m_template.reset();
}

// The expression is evaluated before storing: "'A8'" stores A8. setValue below stores its text as
// given.
void Report::setVariable(const QString& name, QStringView expressionText) {
    m_variables.insert(name.toCaseFolded(), expressionValue(expressionText));
}

void Report::setValue(const QString& name, const QString& value) {
    m_variables.insert(name.toCaseFolded(), value);
}

QString Report::variable(const QString& name) const {
    return m_variables.value(name.toCaseFolded());
}

void Report::clearVariables() {
    m_variables.clear();
}

void Report::setRows(QList<ReportRow> rows) {
    m_rows = std::move(rows);
}

// The print settings are copied even when no lines follow, so an empty ticket still carries them;
// isEmpty looks only at lines.
PreparedTicket Report::prepare() const {
    PreparedTicket ticket;
    if (!m_template)
        return ticket;
    const Template& tmpl = *m_template;
    ticket.paperMm = tmpl.paperMm;
    ticket.columns = tmpl.columns;
    ticket.copies = tmpl.copies;
    ticket.cut = tmpl.cut;
    ticket.feedBeforeCut = tmpl.feedBeforeCut;
    ticket.buzzer = tmpl.buzzer;
    // A kitchen ticket without dishes is no ticket: its header alone must not print.
    if (tmpl.hasDetail && m_rows.isEmpty())
        return ticket;

    // Header and footer see the first row as a fallback; the detail band runs once per row, in row
    // order.
    const ReportRow* first = m_rows.isEmpty() ? nullptr : &m_rows.front();
    const Context outside{&m_variables, first, false};
    for (const LineSpec& spec : tmpl.header) layoutLine(spec, outside, tmpl.columns, &ticket.lines);
    for (const ReportRow& row : m_rows) {
        const Context inside{&m_variables, &row, true};
        for (const LineSpec& spec : tmpl.detail)
            layoutLine(spec, inside, tmpl.columns, &ticket.lines);
    }
    for (const LineSpec& spec : tmpl.footer) layoutLine(spec, outside, tmpl.columns, &ticket.lines);

    // A ticket whose lines are all blank, for instance only feeds left after conditions, is
    // cleared so it counts as empty.
    bool visible = false;
    for (const PreparedLine& line : ticket.lines) visible = visible || !line.text.isEmpty();
    if (!visible)
        ticket.lines.clear();
    return ticket;
}

}  // namespace cookhub::report
