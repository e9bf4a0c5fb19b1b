/*
 * Builds the report query's SQL over ProjectTab: a date range on ApprDate, optionally a
 * contains-match on one of four columns, and a refusal when the searched text is longer than that
 * column's declared length. Column names and labels come from one table indexed by Item, so its
 * order must match the enum's.
 */
#include "ReportQuery.h"

#include "Dataset.h"
#include "Schema.h"
#include "Sql.h"

namespace reportquery {

namespace {

struct Column
{
    const char *name;
    const char16_t *label;
};

const Column &columnOf(Item item)
{
    static const Column columns[] = {{"FileNo", u"文号"},
                                     {"Address", u"房屋地址"},
                                     {"PropertyRightMan", u"产权人"},
                                     {"Client", u"委托人"}};
    // Indexed by the enum's value; itemOf keeps a page choice within 0 to 3.
    return columns[int(item)];
}

} // namespace

int textLimit(Item item)
{
    const QLatin1String name(columnOf(item).name);
    for (const schema::ColumnDecl &d : schema::projectTabDecls()) {
        if (d.name == name) return Dataset::describeColumn(d.name, d.type).maxLength;
    }
    // 0 when the column is not declared, and refusal then accepts any length.
    return 0;
}

namespace {

QString midnight(const QDate &day)
{
    return day.toString(Qt::ISODate) + QStringLiteral(" 00:00:00");
}

// A statement selected from cannot name the rowid of its table: it comes as report_row.
QString columnsOf(bool rowIdFirst)
{
    return rowIdFirst ? QStringLiteral("rowid as report_row, *") : QStringLiteral("*");
}

} // namespace

Item itemOf(int choice)
{
    return choice >= 0 && choice <= 3 ? Item(choice) : Item::Address;
}

QString label(Item item)
{
    return QString::fromUtf16(columnOf(item).label);
}

QString refusal(const Criteria &c)
{
    const int limit = textLimit(c.item);
    const int length = sql::textLength(c.text);
    // Example: with a limit of 20, a 25-character text returns the message with 25, the column's
    // label and 20.
    if (limit <= 0 || length <= limit) return {};
    return QStringLiteral("查询的文字有 %1 个字符，而“%2”最多只有 %3 个字符，请缩短查询的文字。")
        .arg(length)
        .arg(label(c.item))
        .arg(limit);
}

Statement statementFor(const Criteria &c, Dialect dialect, bool rowIdFirst)
{
    const bool server = dialect == Dialect::Server;
    Statement s;
    s.rows.table = QStringLiteral("ProjectTab");
    s.rows.condition = QStringLiteral("ApprDate>=:cardate1 and ApprDate<=:cardate2");
    // The first day as a bare day: a date stored without a time of day ("2024-06-15", as other
    // programs write it) is that day's midnight, which its text alone would sort before.
    s.parameters.insert(QStringLiteral("cardate1"), c.from.toString(Qt::ISODate));
    // The last day counts only up to its midnight: "2024-06-15 10:00:00" on the last day falls
    // outside, while a bare "2024-06-15" sorts before "2024-06-15 00:00:00" and matches.
    s.parameters.insert(QStringLiteral("cardate2"), midnight(c.to));
    if (!c.text.isEmpty()) {
        QString pattern = c.text;
        // The backslash is doubled first; doing it after % and _ would double the backslashes
        // those escapes add. Example: 50%_a becomes the parameter %50\%\_a%.
        pattern.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
            .replace(QLatin1Char('%'), QLatin1String("\\%"))
            .replace(QLatin1Char('_'), QLatin1String("\\_"));
        s.rows.condition += QStringLiteral(" and %1 %2 :SearchText escape '\\'")
                                .arg(QLatin1String(columnOf(c.item).name),
                                     server ? QLatin1String("ilike") : QLatin1String("like"));
        s.parameters.insert(QStringLiteral("SearchText"),
                            QLatin1Char('%') + pattern + QLatin1Char('%'));
    }
    // Only the server gets an explicit order by row id; file rows keep the order they are stored
    // in.
    if (server) s.rows.order = QStringLiteral("rowid");
    s.sql = s.rows.statement(columnsOf(rowIdFirst));
    return s;
}

Statement everyReport(Dialect dialect, bool rowIdFirst)
{
    Statement s;
    s.rows.table = QStringLiteral("ProjectTab");
    if (dialect == Dialect::Server) s.rows.order = QStringLiteral("rowid");
    s.sql = s.rows.statement(columnsOf(rowIdFirst));
    return s;
}

} // namespace reportquery
