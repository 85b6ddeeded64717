/*
 * Turns the queue's column layout and the shared statements into text for either SQL Server or
 * SQLite, behind the SqlDialect interface. Each engine is a stateless class in an anonymous
 * namespace, reached only through the static accessors, which hand out one shared instance apiece.
 * forDriver picks SQLite when the driver reports it and SQL Server otherwise. Both engines build
 * their CREATE statements from the same column tables, kPrintDishColumns and
 * kPrintDishChildColumns, and skip columns flagged as added. Statements written for SQL Server
 * pass through adapt, which cuts them with splitLiterals so that rewrites of plain text never
 * reach inside a quoted literal.
 */
#include "sql_dialect.h"

#include "queue_layout.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QStringList>

#include <vector>

using namespace Qt::StringLiterals;

namespace cookhub {

namespace {

// A statement cut into plain text and quoted literals ('' inside a literal is a quote).
struct Piece {
    // Either the SQL between literals or one literal with its quotes kept, so joining all texts in
    // order gives back the statement unchanged.
    QString text;
    // True for a quoted literal, including one left open at the end of the statement.
    bool literal;
};

// Walks the statement once and returns pieces that alternate plain, literal, plain, starting with
// a plain piece that may be empty; an empty statement gives one empty plain piece. For a='x''y' b
// the result is a= (plain), then 'x''y' (literal), then a blank and b (plain).
std::vector<Piece> splitLiterals(const QString& sql) {
    std::vector<Piece> pieces;
    QString current;
    bool inLiteral = false;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql[i];
        if (c == u'\'') {
            // A doubled quote inside a literal is an escaped quote: both characters stay in the
            // literal and the scan steps past the second one, so it neither closes nor reopens the
            // literal.
            if (inLiteral && i + 1 < sql.size() && sql[i + 1] == u'\'') {
                current += u"''"_s;
                ++i;
                continue;
            }
            // An opening quote ends the plain piece, pushed even when empty so that the pieces
            // keep alternating, and starts the literal with its quote.
            if (!inLiteral) {
                pieces.push_back({current, false});
                current = u"'"_s;
            } else {
                pieces.push_back({current + u'\'', true});
                current.clear();
            }
            inLiteral = !inLiteral;
            continue;
        }
        current += c;
    }
    // What is left is pushed with the current state, so an unclosed literal at the end still
    // counts as a literal.
    pieces.push_back({current, inLiteral});
    return pieces;
}

// Column name and type are held as UTF-16 text in the layout tables.
QString name(const QueueColumn& c) {
    return QString::fromUtf16(c.name);
}

QString type(const QueueColumn& c) {
    return QString::fromUtf16(c.type);
}

class SqlServerDialect final : public SqlDialect {
  public:
    // One batch: the existence test, CREATE TABLE, one line per column not flagged as added, then
    // the clustered key on PrintId. Each column line ends in a comma, which the CONSTRAINT line
    // after it needs.
    QString createPrintDishTable() const override {
        QStringList sql;
        sql << u" if not exists (select * from dbo.sysobjects where id = object_id(N'[Pos_u_PrintDish]') and OBJECTPROPERTY(id, N'IsUserTable') = 1)"_s
            << u" CREATE TABLE [Pos_u_PrintDish] (  "_s;
        for (const QueueColumn& c : kPrintDishColumns)
            if (!c.added)
                sql << columnLine(c);
        sql << u" CONSTRAINT [PK_Pos_u_Print] PRIMARY KEY  CLUSTERED "_s << u" ( "_s
            << u"   [PrintId] "_s << u" )  ON [PRIMARY]"_s << u" ) ON [PRIMARY] "_s;
        return sql.join(u'\n');
    }

    // Same shape as the header table, with a key made of PrintId and ParentId together.
    QString createPrintDishChildTable() const override {
        QStringList sql;
        sql << u" if not exists (select * from dbo.sysobjects where id = object_id(N'[Pos_u_PrintDishChild]') and OBJECTPROPERTY(id, N'IsUserTable') = 1)"_s
            << u" CREATE TABLE [Pos_u_PrintDishChild] ( "_s;
        for (const QueueColumn& c : kPrintDishChildColumns)
            if (!c.added)
                sql << columnLine(c);
        sql << u" CONSTRAINT [PK_Pos_U_PrintDishChild] PRIMARY KEY  CLUSTERED "_s << u" ( "_s
            << u"   [PrintId], "_s << u"   [ParentId] "_s << u" )  ON [PRIMARY] "_s
            << u" ) ON [PRIMARY] "_s;
        return sql.join(u'\n');
    }

    // SQL Server seeks "IsPrint<>'Y' and IsPrint<>'S'" as ranges of the state index.
    QStringList queueIndexes() const override {
        // Table T, index IX and columns [A] give: if not exists (select * from sysindexes where
        // name = 'IX' and id = object_id(N'[T]')) create index [IX] on [T] ([A]).
        auto guarded = [](const QString& table, const QString& index, const QString& columns) {
            return u"if not exists (select * from sysindexes where name = '%2' and id = "
                   u"object_id(N'[%1]')) "
                   "create index [%2] on [%1] (%3)"_s.arg(table, index, columns);
        };
        return {
            guarded(u"Pos_u_PrintDishChild"_s, u"IX_Pos_u_PrintDishChild_ParentId"_s,
                    u"[ParentId]"_s),
            guarded(u"Pos_u_PrintDish"_s, u"IX_Pos_u_PrintDish_State"_s,
                    u"[IsPrint], [PrintTime]"_s),
            guarded(u"Pos_u_PrintDish"_s, u"IX_Pos_u_PrintDish_dTime"_s, u"[dTime]"_s),
            guarded(u"Pos_u_PrintDish"_s, u"IX_Pos_u_PrintDish_BillNo"_s, u"[BillNo]"_s),
        };
    }

    // Each table comes before the indexes on it, so running the list in order never indexes a
    // missing table; the last two statements index the header table Pos_u_PrintDish itself.
    QStringList displayTables() const override {
        return {
            u" if not exists (select * from dbo.sysobjects where id = "
            u"object_id(N'[Pos_u_PrintDishBump]') and OBJECTPROPERTY(id, N'IsUserTable') = 1)\n"
            u" CREATE TABLE [Pos_u_PrintDishBump] (\n"
            u" [PrintId] [varchar] (50) COLLATE Chinese_PRC_CI_AS NOT NULL ,\n"
            u" [BumpNo] [int] NOT NULL ,\n"
            u" [Station] [varchar] (50) COLLATE Chinese_PRC_CI_AS NULL ,\n"
            u" [BumpTime] [datetime] NULL ,\n"
            u" CONSTRAINT [PK_Pos_u_PrintDishBump] PRIMARY KEY  CLUSTERED ( [PrintId] )  ON "
            u"[PRIMARY]\n"
            u" ) ON [PRIMARY] "_s,
            u"if not exists (select * from sysindexes where name = "
            u"'IX_Pos_u_PrintDishBump_Station' "
            u"and id = object_id(N'[Pos_u_PrintDishBump]')) "
            u"create index [IX_Pos_u_PrintDishBump_Station] on [Pos_u_PrintDishBump] "
            u"([Station], [BumpNo])"_s,
            u" if not exists (select * from dbo.sysobjects where id = "
            u"object_id(N'[Pos_u_PrintDishRecall]') and OBJECTPROPERTY(id, N'IsUserTable') = 1)\n"
            u" CREATE TABLE [Pos_u_PrintDishRecall] (\n"
            u" [PrintId] [varchar] (50) COLLATE Chinese_PRC_CI_AS NOT NULL ,\n"
            u" [BumpNo] [int] NOT NULL ,\n"
            u" [Station] [varchar] (50) COLLATE Chinese_PRC_CI_AS NULL ,\n"
            u" [BumpTime] [datetime] NULL ,\n"
            u" [RecallTime] [datetime] NULL\n"
            u" ) ON [PRIMARY] "_s,
            u"if not exists (select * from sysindexes where name = "
            u"'IX_Pos_u_PrintDishRecall_Station' "
            u"and id = object_id(N'[Pos_u_PrintDishRecall]')) "
            u"create index [IX_Pos_u_PrintDishRecall_Station] on [Pos_u_PrintDishRecall] "
            u"([Station], [RecallTime])"_s,
            u" if not exists (select * from dbo.sysobjects where id = "
            u"object_id(N'[Pos_u_PrintDishLineBump]') and OBJECTPROPERTY(id, N'IsUserTable') = 1)\n"
            u" CREATE TABLE [Pos_u_PrintDishLineBump] (\n"
            u" [LineId] [int] NOT NULL ,\n"
            u" [PrintId] [varchar] (50) COLLATE Chinese_PRC_CI_AS NOT NULL ,\n"
            u" [Station] [varchar] (50) COLLATE Chinese_PRC_CI_AS NULL ,\n"
            u" [BumpTime] [datetime] NULL ,\n"
            u" CONSTRAINT [PK_Pos_u_PrintDishLineBump] PRIMARY KEY  CLUSTERED ( [LineId] )  ON "
            u"[PRIMARY]\n"
            u" ) ON [PRIMARY] "_s,
            u"if not exists (select * from sysindexes where name = "
            u"'IX_Pos_u_PrintDishLineBump_PrintId' "
            u"and id = object_id(N'[Pos_u_PrintDishLineBump]')) "
            u"create index [IX_Pos_u_PrintDishLineBump_PrintId] on [Pos_u_PrintDishLineBump] "
            u"([PrintId])"_s,
            u" if not exists (select * from dbo.sysobjects where id = "
            u"object_id(N'[Pos_u_PrintDishServed]') and OBJECTPROPERTY(id, N'IsUserTable') = 1)\n"
            u" CREATE TABLE [Pos_u_PrintDishServed] (\n"
            u" [ServeNo] [int] NOT NULL ,\n"
            u" [PrintId] [varchar] (50) COLLATE Chinese_PRC_CI_AS NOT NULL ,\n"
            u" [ServeTime] [datetime] NULL ,\n"
            u" [RecallTime] [datetime] NULL\n"
            u" ) ON [PRIMARY] "_s,
            u"if not exists (select * from sysindexes where name = "
            u"'IX_Pos_u_PrintDishServed_PrintId' "
            u"and id = object_id(N'[Pos_u_PrintDishServed]')) "
            u"create index [IX_Pos_u_PrintDishServed_PrintId] on [Pos_u_PrintDishServed] "
            u"([PrintId], [RecallTime])"_s,
            u"if not exists (select * from sysindexes where name = "
            u"'IX_Pos_u_PrintDishServed_ServeNo' "
            u"and id = object_id(N'[Pos_u_PrintDishServed]')) "
            u"create index [IX_Pos_u_PrintDishServed_ServeNo] on [Pos_u_PrintDishServed] "
            u"([ServeNo])"_s,
            u"if not exists (select * from sysindexes where name = 'IX_Pos_u_PrintDish_PrintTime' "
            u"and id = object_id(N'[Pos_u_PrintDish]')) "
            u"create index [IX_Pos_u_PrintDish_PrintTime] on [Pos_u_PrintDish] ([PrintTime])"_s,
            u"if not exists (select * from sysindexes where name = 'IX_Pos_u_PrintDish_Station' "
            u"and id = object_id(N'[Pos_u_PrintDish]')) "
            u"create index [IX_Pos_u_PrintDish_Station] on [Pos_u_PrintDish] "
            u"([vch_Name], [PrintTime])"_s,
        };
    }

    QString columnExistsQuery(const QString& table, const QString& column) const override {
        // The argument order puts the column in %1 and the table in %2; a row comes back only when
        // syscolumns has that column name for an object of that name.
        return u"select name from syscolumns where name = '%1' and object_name(id) = '%2'"_s.arg(
            column, table);
    }

    // SQL Server names a savepoint with SAVE TRANSACTION and goes back with ROLLBACK TRANSACTION;
    // it has no release statement, so releaseSavepoint gives the empty string.
    QString savepoint(const QString& name) const override { return u"save transaction "_s + name; }
    QString rollbackToSavepoint(const QString& name) const override {
        return u"rollback transaction "_s + name;
    }
    QString releaseSavepoint(const QString&) const override { return {}; }

    // Drivers that keep a transaction by IMPLICIT_TRANSACTIONS open none until the
    // first data statement, and SAVE TRANSACTION is not one; BEGIN TRANSACTION in
    // implicit mode would open two, which the driver's commit leaves one of open.
    QString openTransaction() const override {
        return u"set implicit_transactions off; if @@trancount = 0 begin transaction"_s;
    }

    // What a login's or a server's defaults may set otherwise: counts are how a mark
    // knows it took its dish, the date-times are written year first, and one failed
    // ticket must go back to its savepoint, not end the whole transaction.
    QString sessionOptions() const override {
        return u"set nocount off; set implicit_transactions off; set dateformat ymd; "
               u"set xact_abort off"_s;
    }

    // A plain literal travels in the database's default code page, not the column's:
    // text outside ASCII goes as N'' so that Chinese survives any default collation.
    QString adapt(const QString& sql) const override {
        // Because the pieces alternate, the piece before a literal is the plain text just ahead of
        // it. For select '宫保', N'宫保', 'ab' only the first literal gains N: the second already
        // follows an N, and the third is ASCII. The reserve leaves room for a few added prefixes.
        const std::vector<Piece> pieces = splitLiterals(sql);
        QString out;
        out.reserve(sql.size() + 8);
        for (size_t i = 0; i < pieces.size(); ++i) {
            const Piece& piece = pieces[i];
            if (piece.literal && !isAscii(piece.text) && !(i > 0 && endsWithN(pieces[i - 1].text)))
                out += u'N';
            out += piece.text;
        }
        return out;
    }

    // The existence test looks for a constraint named PK_Pos_u_Print, the name
    // createPrintDishTable gives its key, so the statement runs only on a header table that lacks
    // it.
    QString primaryKeyUpgrade() const override {
        return u"if  not exists (select * from dbo.sysobjects where id = object_id(N'[PK_Pos_u_Print]')) "_s
               u"alter table Pos_u_PrintDish add CONSTRAINT PK_Pos_u_Print PRIMARY KEY (OrderId)"_s;
    }

  private:
    static bool isAscii(const QString& text) {
        // Any UTF-16 unit above 0x7f, including both halves of a surrogate pair, counts as
        // non-ASCII.
        for (const QChar c : text)
            if (c.unicode() > 0x7f)
                return false;
        return true;
    }

    // The text before a literal already makes it N'...'.
    static bool endsWithN(const QString& text) {
        // The N must stand alone: text ending in N or n counts only when it is the whole text or
        // the character before it is not a letter, digit, underscore or @, so a comma and blank
        // before N qualify while colN, x_N and @N do not.
        if (!text.endsWith(u'N', Qt::CaseInsensitive))
            return false;
        if (text.size() == 1)
            return true;
        const QChar before = text[text.size() - 2];
        return !before.isLetterOrNumber() && before != u'_' && before != u'@';
    }

    static QString columnLine(const QueueColumn& c) {
        const QString null = c.notNull ? u"NOT NULL"_s : u"NULL"_s;
        // OrderId, and a PrintId typed int, become identity columns counting from 1 and are always
        // NOT NULL, whatever the layout says.
        if (name(c) == u"OrderId"_s || (name(c) == u"PrintId"_s && type(c) == u"int"_s))
            return u" [%1] [int] IDENTITY (1, 1) NOT NULL , "_s.arg(name(c));
        // A width marks a text column and adds the Chinese_PRC_CI_AS collation: vch_Name as
        // nullable varchar of width 20 gives [vch_Name] [varchar] (20) COLLATE Chinese_PRC_CI_AS
        // NULL with its trailing comma. The chained arg calls fill %1 and %2, then %3, then %4.
        if (c.width > 0)
            return u" [%1] [%2] (%3) COLLATE Chinese_PRC_CI_AS %4 ,"_s.arg(name(c), type(c))
                .arg(c.width)
                .arg(null);
        return u" [%1] [%2] %3 ,"_s.arg(name(c), type(c), null);
    }
};

// SQLite: auto-increment needs INTEGER PRIMARY KEY, so the header's key is OrderId and
// PrintId is unique; text compares without regard to case, as Chinese_PRC_CI_AS does.
class SqliteDialect final : public SqlDialect {
  public:
    // Column lines are joined with a comma and newline, so no line carries its own trailing comma
    // and the key is declared inline rather than as a constraint.
    QString createPrintDishTable() const override {
        QStringList lines;
        for (const QueueColumn& c : kPrintDishColumns) {
            if (c.added)
                continue;
            // OrderId becomes the rowid alias that AUTOINCREMENT requires, and PrintId keeps its
            // uniqueness with case-insensitive matching.
            if (name(c) == u"OrderId"_s)
                lines << u"  OrderId INTEGER PRIMARY KEY AUTOINCREMENT"_s;
            else if (name(c) == u"PrintId"_s)
                lines << u"  PrintId varchar(50) COLLATE NOCASE NOT NULL UNIQUE"_s;
            else
                lines << columnLine(c);
        }
        return u"CREATE TABLE IF NOT EXISTS Pos_u_PrintDish (\n"_s + lines.join(u",\n"_s) +
               u"\n)"_s;
    }

    QString createPrintDishChildTable() const override {
        QStringList lines;
        for (const QueueColumn& c : kPrintDishChildColumns) {
            if (c.added)
                continue;
            // In the line table PrintId alone is the auto-increment key; ParentId gets its own
            // index from queueIndexes.
            if (name(c) == u"PrintId"_s)
                lines << u"  PrintId INTEGER PRIMARY KEY AUTOINCREMENT"_s;
            else
                lines << columnLine(c);
        }
        return u"CREATE TABLE IF NOT EXISTS Pos_u_PrintDishChild (\n"_s + lines.join(u",\n"_s) +
               u"\n)"_s;
    }

    QString columnExistsQuery(const QString& table, const QString& column) const override {
        // Here the table fills %1 and the column %2; collate nocase lets the column name match
        // whatever its case.
        return u"select name from pragma_table_info('%1') where name = '%2' collate nocase"_s.arg(
            table, column);
    }

    // The header table made by createPrintDishTable already has OrderId as its key, so there is
    // nothing to upgrade.
    QString primaryKeyUpgrade() const override { return {}; }

    // SQLite has all three savepoint statements, so releasing one is a real statement here.
    QString savepoint(const QString& name) const override { return u"savepoint "_s + name; }
    QString rollbackToSavepoint(const QString& name) const override {
        return u"rollback to savepoint "_s + name;
    }
    QString releaseSavepoint(const QString& name) const override {
        return u"release savepoint "_s + name;
    }

    QVariant dateTimeValue(const QDateTime& time) const override {
        // A valid time becomes year-first text in the yyyy-MM-dd hh:mm:ss form; an invalid one
        // becomes a null string variant, stored as NULL.
        return time.isValid() ? QVariant(time.toString(u"yyyy-MM-dd hh:mm:ss"_s))
                              : QVariant(QMetaType::fromType<QString>());
    }

    // A leading unary plus keeps SQLite from using an index on that column: PrintTime becomes
    // +PrintTime.
    QString unindexed(const QString& column) const override { return u'+' + column; }

    bool locksWholeDatabase() const override { return true; }

    // Trimming first keeps trailing blanks or a newline out of the statement's end: select a from
    // t with a trailing newline and count 5 gives select a from t limit 5.
    QString firstRows(const QString& select, int count) const override {
        return select.trimmed() + u" limit %1"_s.arg(count);
    }

    QString adapt(const QString& sql) const override {
        const std::vector<Piece> pieces = splitLiterals(sql);

        // The word boundary leaves names that merely end in isnull alone; the captured
        // parenthesis, with any blanks before it, is put back after ifnull.
        static const QRegularExpression isnullCall(u"\\bisnull(\\s*\\()"_s,
                                                   QRegularExpression::CaseInsensitiveOption);
        // Matches a plus and any blanks at the very end of a plain piece, that is, just before the
        // next literal.
        static const QRegularExpression plusBeforeLiteral(u"\\+\\s*$"_s);
        // SQL Server reads ' 2026-12-11 10:00:00' as a date; as SQLite text the blank
        // would sort before every stored date.
        static const QRegularExpression paddedDate(
            u"^'\\s+(\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2})'$"_s);
        QString out;
        out.reserve(sql.size());
        for (size_t i = 0; i < pieces.size(); ++i) {
            // Copied because the plain text is rewritten in place.
            Piece piece = pieces[i];
            if (piece.literal) {
                // A literal is copied as it is unless it is a padded date-time: blanks followed by
                // yyyy-MM-dd hh:mm:ss lose the blanks and keep the quotes.
                const QRegularExpressionMatch date = paddedDate.match(piece.text);
                out += date.hasMatch() ? u'\'' + date.captured(1) + u'\'' : piece.text;
                continue;
            }
            // For isnull(a, '') + 'x' the pieces are isnull(a, then '' then ) + then 'x'; the
            // first becomes ifnull(a, and the third, being followed by a literal, becomes ) ||,
            // giving ifnull(a, '') || 'x'.
            piece.text.replace(isnullCall, u"ifnull\\1"_s);
            // text + 'literal' is a concatenation in SQL Server, || in SQLite.
            if (i + 1 < pieces.size() && pieces[i + 1].literal)
                piece.text.replace(plusBeforeLiteral, u"|| "_s);
            out += piece.text;
        }
        return out;
    }

    // SQLite cannot seek "<>": the waiting tickets get a partial index whose condition
    // is the printing pass's own, which the planner matches term by term.
    QStringList queueIndexes() const override {
        // The waiting-ticket index's WHERE has to keep the same terms as the printing pass's
        // condition for the planner to match it.
        return {
            // A ticket's lines, read by the printing pass and the history.
            u"CREATE INDEX IF NOT EXISTS IX_Pos_u_PrintDishChild_ParentId ON Pos_u_PrintDishChild (ParentId)"_s,
            // The waiting tickets of the printing pass's two selections.
            u"CREATE INDEX IF NOT EXISTS IX_Pos_u_PrintDish_Waiting ON Pos_u_PrintDish (OrderId) "
            "WHERE IsPrint<>'Y' and IsPrint<>'S'"_s,
            // The confirmation of handed-over tickets, per printed ticket.
            u"CREATE INDEX IF NOT EXISTS IX_Pos_u_PrintDish_State ON Pos_u_PrintDish (IsPrint, PrintName, PrintTime)"_s,
            // The day counts.
            u"CREATE INDEX IF NOT EXISTS IX_Pos_u_PrintDish_dTime ON Pos_u_PrintDish (dTime)"_s,
            // The repeated transfer tickets of a bill.
            u"CREATE INDEX IF NOT EXISTS IX_Pos_u_PrintDish_BillNo ON Pos_u_PrintDish (BillNo)"_s,
        };
    }

    // Mirrors the SQL Server list with the same names and order; IF NOT EXISTS does the guarding,
    // and text columns compare without regard to case.
    QStringList displayTables() const override {
        return {
            u"CREATE TABLE IF NOT EXISTS Pos_u_PrintDishBump (\n"
            "  PrintId varchar(50) COLLATE NOCASE NOT NULL PRIMARY KEY,\n"
            "  BumpNo integer NOT NULL,\n"
            "  Station varchar(50) COLLATE NOCASE NULL,\n"
            "  BumpTime datetime NULL\n"
            ")"_s,
            u"CREATE INDEX IF NOT EXISTS IX_Pos_u_PrintDishBump_Station ON Pos_u_PrintDishBump "
            "(Station, BumpNo)"_s,
            u"CREATE TABLE IF NOT EXISTS Pos_u_PrintDishRecall (\n"
            "  PrintId varchar(50) COLLATE NOCASE NOT NULL,\n"
            "  BumpNo integer NOT NULL,\n"
            "  Station varchar(50) COLLATE NOCASE NULL,\n"
            "  BumpTime datetime NULL,\n"
            "  RecallTime datetime NULL\n"
            ")"_s,
            u"CREATE INDEX IF NOT EXISTS IX_Pos_u_PrintDishRecall_Station ON Pos_u_PrintDishRecall "
            "(Station, RecallTime)"_s,
            u"CREATE TABLE IF NOT EXISTS Pos_u_PrintDishLineBump (\n"
            "  LineId integer NOT NULL PRIMARY KEY,\n"
            "  PrintId varchar(50) COLLATE NOCASE NOT NULL,\n"
            "  Station varchar(50) COLLATE NOCASE NULL,\n"
            "  BumpTime datetime NULL\n"
            ")"_s,
            u"CREATE INDEX IF NOT EXISTS IX_Pos_u_PrintDishLineBump_PrintId ON "
            "Pos_u_PrintDishLineBump (PrintId)"_s,
            u"CREATE TABLE IF NOT EXISTS Pos_u_PrintDishServed (\n"
            "  ServeNo integer NOT NULL,\n"
            "  PrintId varchar(50) COLLATE NOCASE NOT NULL,\n"
            "  ServeTime datetime NULL,\n"
            "  RecallTime datetime NULL\n"
            ")"_s,
            u"CREATE INDEX IF NOT EXISTS IX_Pos_u_PrintDishServed_PrintId ON Pos_u_PrintDishServed "
            "(PrintId, RecallTime)"_s,
            u"CREATE INDEX IF NOT EXISTS IX_Pos_u_PrintDishServed_ServeNo ON Pos_u_PrintDishServed "
            "(ServeNo)"_s,
            u"CREATE INDEX IF NOT EXISTS IX_Pos_u_PrintDish_PrintTime ON Pos_u_PrintDish "
            "(PrintTime)"_s,
            u"CREATE INDEX IF NOT EXISTS IX_Pos_u_PrintDish_Station ON Pos_u_PrintDish "
            "(vch_Name, PrintTime)"_s,
        };
    }

  private:
    // Text columns with a width get NOCASE, money becomes numeric, and other types pass through by
    // name; a nullable money column Price gives Price numeric NULL after two leading blanks.
    static QString columnLine(const QueueColumn& c) {
        QString line = u"  "_s + name(c) + u' ';
        if (c.width > 0)
            line += u"%1(%2) COLLATE NOCASE"_s.arg(type(c)).arg(c.width);
        else if (type(c) == u"money"_s)
            line += u"numeric"_s;
        else
            line += type(c);
        return line + (c.notNull ? u" NOT NULL"_s : u" NULL"_s);
    }
};

}  // namespace

// Added columns are always nullable, so existing rows need no value: table T, column C and type
// int give alter table T add C int null. The names go into the text as given.
QString SqlDialect::addColumnStatement(const QString& table, const QString& column,
                                       const QString& type) const {
    return u"alter table %1 add %2 %3 null"_s.arg(table, column, type);
}

// An invalid time binds as a null that still carries the date-time type.
QVariant SqlDialect::dateTimeValue(const QDateTime& time) const {
    return time.isValid() ? QVariant(time) : QVariant(QMetaType::fromType<QDateTime>());
}

// Puts top N right after select or select distinct and keeps the rest: select distinct a from t
// with 10 gives select distinct top 10 a from t. A statement that does not start with select comes
// back unchanged, with no limit.
QString SqlDialect::firstRows(const QString& select, int count) const {
    static const QRegularExpression head(u"^\\s*select\\s+(distinct\\s+)?"_s,
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = head.match(select);
    if (!m.hasMatch())
        return select;
    QString out = select;
    return out.insert(m.capturedEnd(), u"top %1 "_s.arg(count));
}

// Each dialect is a function-local static, built once on first use with initialisation that C++
// makes thread-safe, and living until the program ends; the dialects hold no state, so one
// instance serves every connection.
const SqlDialect& SqlDialect::sqlServer() {
    static const SqlServerDialect dialect;
    return dialect;
}

const SqlDialect& SqlDialect::sqlite() {
    static const SqliteDialect dialect;
    return dialect;
}

const SqlDialect& SqlDialect::forDatabase(const QSqlDatabase& db) {
    return forDriver(db.driver());
}

// A null driver, or any driver that does not report SQLite, gets the SQL Server dialect.
const SqlDialect& SqlDialect::forDriver(const QSqlDriver* driver) {
    return driver && driver->dbmsType() == QSqlDriver::SQLite ? sqlite() : sqlServer();
}

}  // namespace cookhub
