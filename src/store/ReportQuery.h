#pragma once

#include "Sql.h"

#include <QDate>
#include <QString>
#include <QVariantMap>

// The report query: the reports appraised in a date range whose chosen column contains a text.
namespace reportquery {

// The column searched, in the order of the query page's choices.
enum class Item
{
    FileNo,
    Address,
    PropertyRightMan,
    Client
};

struct Criteria
{
    QDate from;
    QDate to;
    Item item = Item::Address;
    QString text; // searched anywhere in the column; empty: every report of the range
};

// Reports of ProjectTab: the rows chosen, their statement, and the named parameters of its
// condition (without the colon).
struct Statement
{
    sql::Selection rows;
    QString sql; // rows.statement() of the columns asked for
    QVariantMap parameters;
};

// Who runs the statement: a report database file (SQLite) or a database server (PostgreSQL).
// The server's LIKE tells cases apart and its rows have no order of their own.
enum class Dialect
{
    File,
    Server
};

// The choice of the query page (0 文号 … 3 委托人) as an item; anything else is the address.
Item itemOf(int choice);
// The column's name as the query page shows it.
QString label(Item item);
// What the column holds, in characters, as the table declares it.
int textLimit(Item item);

// Why the criteria cannot be asked, in the users' words; empty when they can. A text longer than
// its column holds can be in no report (and would be too long a pattern for the engine).
QString refusal(const Criteria &c);

// Every report of ProjectTab whose ApprDate lies from midnight of `from` to midnight of `to`
// (dates are stored as ISO text), and whose column holds the text: Latin letters in either case,
// and %, _ and \ standing for themselves.
// With `rowIdFirst`, the report's row id comes first as the column report_row (a statement
// selected from cannot name the rowid of its table).
Statement statementFor(const Criteria &c, Dialect dialect = Dialect::File, bool rowIdFirst = false);

// Every report, in stored order.
Statement everyReport(Dialect dialect = Dialect::File, bool rowIdFirst = false);

} // namespace reportquery
