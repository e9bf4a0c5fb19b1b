#include "ServerDatabase.h"

#include "AppError.h"
#include "ReportGrading.h"
#include "ReportPhotos.h"
#include "Responsive.h"
#include "SafeFile.h"
#include "Schema.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUrlQuery>

namespace serverdb {

namespace {

// A schema statement of our own (no values in it), run as it stands.
void run(const QSqlDatabase &db, const QString &statement, const QString &doing)
{
    sql::execUnprepared(db, statement, doing);
}

// The server's type for a column the file declares: texts and dates as text (a file may hold
// more than the declared length, and dates are ISO text there), numbers as numbers.
QString serverType(const QString &declared)
{
    const QString t = declared.toLower();
    if (t.contains(QLatin1String("int"))) return QStringLiteral("integer");
    if (t.contains(QLatin1String("float"))) return QStringLiteral("double precision");
    // Dates compare as the file's ISO texts do, character by character.
    if (t.contains(QLatin1String("date"))) return QStringLiteral("text collate \"C\"");
    return QStringLiteral("text");
}

QStringList tableStatements(const QString &schema, const QString &table,
                            const QList<schema::ColumnDecl> &decls, const QStringList &own)
{
    QStringList columns{QStringLiteral("rowid bigint generated always as identity primary key")};
    columns << own;
    QStringList comments;
    for (const schema::ColumnDecl &d : decls) {
        columns << d.name.toLower() + QLatin1Char(' ') + serverType(d.type);
        // The file's declaration: the program reads names and checks from it.
        comments << QStringLiteral("comment on column %1.%2.%3 is '%4 %5'")
                        .arg(schema, table, d.name.toLower(), d.name, d.type);
    }
    return QStringList{QStringLiteral("create table %1.%2 (%3)")
                           .arg(schema, table, columns.join(QStringLiteral(", ")))} +
           comments;
}

// The audit's functions run with the owner's rights (nobody writes the audit table directly),
// so each refuses to run for any table but the year's own: a trigger on a look-alike table (a
// temporary one, say) can forge nothing. Every name in them is qualified.
QString auditGuard(const QString &s, const char *table)
{
    return QStringLiteral("if tg_table_schema <> '%1' or tg_table_name <> '%2' then "
                          "raise exception 'lumarel audit: % is not a table of %1', "
                          "tg_table_name; end if; ")
        .arg(s, QLatin1String(table));
}

// A grading entry changed without its report's row (not as the program stores it) is audited
// on its own, as it was.
QStringList gradingAuditStatements(const QString &s, const QString &unaudited)
{
    const QString definer = QStringLiteral("returns trigger language plpgsql security definer "
                                           "set search_path = pg_catalog, pg_temp as $$ "
                                           "declare g record; begin ");
    return {
        QStringLiteral("create function %1.audit_grading() ").arg(s) + definer +
            auditGuard(s, "reportgrading") +
            QStringLiteral("if tg_op = 'INSERT' then g := new; else g := old; end if; "
                           "if (select %2 from (select g.reportrow as report_id) r) then "
                           "insert into %1.audit (tab, op, row_id, old_grading) values "
                           "('reportgrading', tg_op, g.reportrow, case when tg_op = 'INSERT' "
                           "then null else to_jsonb(old) - 'reportrow' end); end if; "
                           "return null; end $$")
                .arg(s, unaudited.arg(s)),
        QStringLiteral("create trigger audit_grading after insert or update or delete on "
                       "%1.reportgrading for each row execute function %1.audit_grading()")
            .arg(s),
    };
}

// Each change of a photo is audited on its own: which photo of which report, its place, caption,
// turn and link as they were (as they are for a photo added), never its bytes.
QStringList photoAuditStatements(const QString &s)
{
    return {
        QStringLiteral("create function %1.audit_photo() returns trigger language plpgsql "
                       "security definer set search_path = pg_catalog, pg_temp as $$ "
                       "declare p record; begin ")
                .arg(s) +
            auditGuard(s, "reportphoto") +
            QStringLiteral("if tg_op = 'INSERT' then p := new; else p := old; end if; "
                           "insert into %1.audit (tab, op, row_id, old_photo) values "
                           "('reportphoto', tg_op, p.reportrow, to_jsonb(p) - 'image' - "
                           "'thumbnail'); return null; end $$")
                .arg(s),
        QStringLiteral("create trigger audit_photo after insert or update or delete on "
                       "%1.reportphoto for each row execute function %1.audit_photo()")
            .arg(s),
    };
}

// One audit entry per stored report: the report as it was, its calculation rows inside it.
// Changes of calculation rows alone (not made together with their report's row, as the program
// makes them) get an entry of their own for each report they touch.
QStringList auditStatements(const QString &s)
{
    const QString definer = QStringLiteral("returns trigger language plpgsql security definer "
                                           "set search_path = pg_catalog, pg_temp as $$ begin ");
    // The rows go into the entry of a deleted report, and of a store that changes them (the
    // program says so for its transaction): a store of the report's row alone keeps them as
    // they were and costs no copy of them.
    const QString rowsOf = QStringLiteral(
        "case when tg_op = 'DELETE' or current_setting('lumarel.with_rows', true) = 'on' then "
        "coalesce((select jsonb_agg(to_jsonb(c) - 'report_id' order by c.rowid) from "
        "%1.calcudata c where c.report_id = old.rowid), '[]'::jsonb) end");
    // Report ids of a statement's rows not yet audited with their report's rows in this
    // transaction.
    const QString unaudited = QStringLiteral(
        "r.report_id is not null and not exists (select 1 from %1.audit a where a.tab = "
        "'projecttab' and a.row_id = r.report_id and a.txid = txid_current() and "
        "(a.old_calcudata is not null or a.op = 'INSERT'))");
    // The grading entry goes with the rows: a store that changes it writes the report's row too.
    QStringList out = gradingAuditStatements(s, unaudited) + photoAuditStatements(s);
    const QString gradingOf = QStringLiteral(
        "case when tg_op = 'DELETE' or current_setting('lumarel.with_rows', true) = 'on' then "
        "(select to_jsonb(g) - 'reportrow' from %1.reportgrading g where g.reportrow = "
        "old.rowid) end");
    return QStringList{
               QStringLiteral("create function %1.audit_report() ").arg(s) + definer +
                   auditGuard(s, "projecttab") +
                   QStringLiteral(
                       "if tg_op = 'INSERT' then "
                       "insert into %1.audit (tab, op, row_id, file_no) "
                       "values ('projecttab', tg_op, new.rowid, new.fileno); return new; end if; "
                       "insert into %1.audit (tab, op, row_id, file_no, old_row, old_calcudata, "
                       "old_grading) values ('projecttab', tg_op, old.rowid, old.fileno, "
                       "to_jsonb(old), "
                       "%2, %3); "
                       "if tg_op = 'DELETE' then return old; end if; return new; end $$")
                       .arg(s, rowsOf.arg(s), gradingOf.arg(s)),
               // A deleted report's rows go with it (on delete cascade): they are read before.
               QStringLiteral("create trigger audit_report after insert or update on %1.projecttab "
                              "for each row execute function %1.audit_report()")
                   .arg(s),
               QStringLiteral("create trigger audit_report_delete before delete on %1.projecttab "
                              "for each row execute function %1.audit_report()")
                   .arg(s),
               QStringLiteral("create function %1.audit_calcudata() ").arg(s) + definer +
                   auditGuard(s, "calcudata") +
                   QStringLiteral(
                       "if tg_op = 'INSERT' then "
                       "insert into %1.audit (tab, op, row_id, file_no) "
                       "select 'calcudata', tg_op, r.report_id, min(r.fileno) from new_rows r "
                       "where %2 group by r.report_id; "
                       "else "
                       "insert into %1.audit (tab, op, row_id, file_no, old_calcudata) "
                       "select 'calcudata', tg_op, r.report_id, min(r.fileno), "
                       "jsonb_agg(to_jsonb(r) - 'report_id' order by r.rowid) from old_rows r "
                       "where %2 group by r.report_id; "
                       "end if; return null; end $$")
                       .arg(s, unaudited.arg(s)),
               QStringLiteral("create trigger audit_calcudata_insert after insert on %1.calcudata "
                              "referencing new table as new_rows for each statement "
                              "execute function %1.audit_calcudata()")
                   .arg(s),
               QStringLiteral("create trigger audit_calcudata_update after update on %1.calcudata "
                              "referencing old table as old_rows new table as new_rows "
                              "for each statement execute function %1.audit_calcudata()")
                   .arg(s),
               QStringLiteral("create trigger audit_calcudata_delete after delete on %1.calcudata "
                              "referencing old table as old_rows for each statement "
                              "execute function %1.audit_calcudata()")
                   .arg(s),
           } +
           out;
}

QStringList functionStatements(const QString &s, const QString &channel)
{
    return QStringList{
               // ID numbered as the file numbers it; the version raised on every change of a
               // row.
               QStringLiteral(
                   "create function %1.projecttab_row() returns trigger language plpgsql "
                   "set search_path = pg_catalog, pg_temp as $$ "
                   "begin if tg_op = 'INSERT' then "
                   "if new.id is null then new.id := new.rowid; end if; "
                   "else new.row_version := old.row_version + 1; new.rowid := old.rowid; "
                   "end if; return new; end $$")
                   .arg(s),
               QStringLiteral("create trigger projecttab_row before insert or update on "
                              "%1.projecttab for each row execute function %1.projecttab_row()")
                   .arg(s),
           } +
           auditStatements(s) +
           QStringList{
               QStringLiteral("create function %1.notify_change() returns trigger language "
                              "plpgsql set search_path = pg_catalog, pg_temp as $$ begin "
                              "perform pg_notify('%2', tg_table_name); return null; end $$")
                   .arg(s, channel),
               QStringLiteral("create trigger notify_change after insert or update or delete on "
                              "%1.projecttab for each statement execute function "
                              "%1.notify_change()")
                   .arg(s),
               QStringLiteral("create trigger notify_change after insert or update or delete on "
                              "%1.calcudata for each statement execute function "
                              "%1.notify_change()")
                   .arg(s),
               QStringLiteral("create trigger notify_change after insert or update or delete on "
                              "%1.reportgrading for each statement execute function "
                              "%1.notify_change()")
                   .arg(s),
               QStringLiteral("create trigger notify_change after insert or update or delete on "
                              "%1.reportphoto for each statement execute function "
                              "%1.notify_change()")
                   .arg(s),
               // Triggers run their functions without this right; nobody calls them otherwise.
               QStringLiteral("revoke all on all functions in schema %1 from public").arg(s),
           };
}

QStringList grantStatements(const QString &s)
{
    const QString a = QLatin1String(AppraiserRole);
    const QString v = QLatin1String(ViewerRole);
    return {
        QStringLiteral("revoke all on schema %1 from public").arg(s),
        QStringLiteral("grant usage on schema %1 to %2, %3").arg(s, a, v),
        QStringLiteral("grant select on all tables in schema %1 to %2, %3").arg(s, a, v),
        QStringLiteral(
            "grant insert, update, delete on %1.projecttab, %1.calcudata, %1.reportgrading, "
            "%1.reportphoto to %2")
            .arg(s, a),
    };
}

QString auditTable(const QString &s)
{
    return QStringLiteral("create table %1.audit (id bigint generated always as identity primary "
                          "key, tab text not null, op text not null, row_id bigint not null, "
                          "file_no text, changed_by text not null default session_user, "
                          "changed_at timestamptz not null default now(), old_row jsonb, "
                          "old_calcudata jsonb, txid bigint not null default txid_current(), "
                          "old_grading jsonb, old_photo jsonb)")
        .arg(s);
}

// A calculation row belongs to its report's row (rows no report has, left from before, have
// none); a deleted report takes its rows along.
QString reportIdColumn(const QString &s)
{
    return QStringLiteral("report_id bigint references %1.projecttab (rowid) on delete cascade")
        .arg(s);
}

// How a report is graded, beside its row (the file's ReportGrading, keyed by the row).
QString gradingTable(const QString &s)
{
    return QStringLiteral("create table %1.reportgrading (reportrow bigint primary key "
                          "references %1.projecttab (rowid) on delete cascade, method integer "
                          "not null, grade text, data text)")
        .arg(s);
}

// A report's site photos, beside its row (the file's ReportPhoto); the bytes come last.
QStringList photoTable(const QString &s)
{
    return {QStringLiteral("create table %1.reportphoto (photoid bigint generated always as "
                           "identity primary key, reportrow bigint not null references "
                           "%1.projecttab (rowid) on delete cascade, position integer not null, "
                           "caption text, takenat text, quarterturns integer not null, member "
                           "text, width integer, height integer, thumbnail bytea not null, image "
                           "bytea not null)")
                .arg(s),
            QStringLiteral("create index reportphoto_report on %1.reportphoto (reportrow, "
                           "position)")
                .arg(s)};
}

QString yearSchemaPattern()
{
    return QStringLiteral("^y[0-9]{4}$");
}

} // namespace

QString Address::shownHost() const
{
    return host.startsWith(QLatin1Char('/')) || host.isEmpty() ? QStringLiteral("本机") : host;
}

QString Address::shown() const
{
    return shownHost() + QLatin1Char('/') + database;
}

Address fromUrl(const QString &url, int *year)
{
    const QUrl u(url, QUrl::StrictMode);
    if (!u.isValid() ||
        (u.scheme() != QLatin1String("postgresql") && u.scheme() != QLatin1String("postgres")))
        throw AppError(QStringLiteral("“%1”不是数据库服务器的地址，应为 "
                                      "postgresql://用户名@服务器:端口/数据库 的形式。")
                           .arg(url));
    Address a;
    const QUrlQuery query(u);
    a.host = query.hasQueryItem(QStringLiteral("host"))
                 ? query.queryItemValue(QStringLiteral("host"), QUrl::FullyDecoded)
                 : u.host();
    a.port = u.port(5432);
    a.database = u.path(QUrl::FullyDecoded).mid(1);
    a.user = u.userName(QUrl::FullyDecoded);
    a.password = u.password(QUrl::FullyDecoded);
    a.tls = query.queryItemValue(QStringLiteral("sslmode")) == QLatin1String("require");
    if (a.database.isEmpty())
        throw AppError(QStringLiteral("地址“%1”中没有数据库的名称。").arg(url));
    if (year) {
        *year = 0;
        if (query.hasQueryItem(QStringLiteral("year"))) {
            bool ok = false;
            *year = query.queryItemValue(QStringLiteral("year")).toInt(&ok);
            if (!ok || !isValidYear(*year))
                throw AppError(QStringLiteral("“%1”不是有效的鉴定年份（1900 到 2999）。")
                                   .arg(query.queryItemValue(QStringLiteral("year"))));
        }
    }
    return a;
}

QString toUrl(const Address &address, int year)
{
    QUrl u;
    u.setScheme(QStringLiteral("postgresql"));
    u.setUserName(address.user);
    QUrlQuery query;
    // A socket folder is no host name: it goes as a parameter.
    if (address.host.startsWith(QLatin1Char('/'))) {
        u.setHost(QStringLiteral("localhost"));
        query.addQueryItem(QStringLiteral("host"), address.host);
    } else {
        u.setHost(address.host);
    }
    if (address.port != 5432) u.setPort(address.port);
    u.setPath(QLatin1Char('/') + address.database);
    if (address.tls) query.addQueryItem(QStringLiteral("sslmode"), QStringLiteral("require"));
    if (year != 0) query.addQueryItem(QStringLiteral("year"), QString::number(year));
    u.setQuery(query);
    return u.toString(QUrl::FullyEncoded);
}

bool isValidYear(int year)
{
    return year >= 1900 && year <= 2999;
}

QString schemaName(int year)
{
    if (!isValidYear(year))
        throw AppError(QStringLiteral("%1 不是有效的鉴定年份（1900 到 2999）。").arg(year));
    return QStringLiteral("y%1").arg(year);
}

QString channelName(int year)
{
    return QStringLiteral("lumarel_") + schemaName(year);
}

sql::Connection connect(const Address &address, const QString &prefix, const QString &name)
{
    sql::Connection c(name.isEmpty() ? sql::uniqueConnectionName(prefix) : name);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), c.name());
    if (!db.isValid())
        throw AppError(QStringLiteral("连接数据库服务器失败：没有找到 PostgreSQL 数据库驱动"
                                      "（请安装 libqt6sql6-psql）。"));
    db.setHostName(address.host);
    db.setPort(address.port);
    db.setDatabaseName(address.database);
    db.setUserName(address.user);
    db.setPassword(address.password);
    QStringList options{QStringLiteral("connect_timeout=5"),
                        QStringLiteral("application_name=lumarel"),
                        QStringLiteral("sslmode=") +
                            (address.tls ? QStringLiteral("require") : QStringLiteral("prefer"))};
    for (const auto &[key, value] : connectionOptions())
        options << QString::fromLatin1(key + "='" + value + "'");
    db.setConnectOptions(options.join(QLatin1Char(';')));
    if (!db.open())
        throw AppError(QStringLiteral("连接数据库服务器 %1 失败：%2")
                           .arg(address.shown(), sql::reason(db.lastError())));
    return c;
}

QList<QPair<QByteArray, QByteArray>> connectionOptions()
{
    // Silent for 5 s, then probes 2 s apart, dead after 3 unanswered (TCP only; a socket folder
    // ignores them); data sent and not acknowledged for 10 s ends the connection as well.
    return {{"keepalives", "1"},
            {"keepalives_idle", "5"},
            {"keepalives_interval", "2"},
            {"keepalives_count", "3"},
            {"tcp_user_timeout", "10000"},
            {"options", "-c statement_timeout=" + QByteArray::number(StatementTimeoutMs)}};
}

void allowLongStatements(const QSqlDatabase &db, bool local)
{
    run(db,
        local ? QStringLiteral("set local statement_timeout = 0")
              : QStringLiteral("set statement_timeout = 0"),
        QStringLiteral("设置服务器连接"));
}

QList<int> years(const QSqlDatabase &db)
{
    QSqlQuery q = sql::exec(db,
                            QStringLiteral("select n.nspname from pg_namespace n where n.nspname "
                                           "~ :pattern and to_regclass(n.nspname || "
                                           "'.lumarel_schema') is not null order by 1"),
                            {{QStringLiteral("pattern"), yearSchemaPattern()}},
                            QStringLiteral("读取服务器上的鉴定年份"));
    QList<int> found;
    while (q.next())
        found << q.value(0).toString().mid(1).toInt();
    return found;
}

namespace {

bool queryBool(const QSqlDatabase &db, const QString &statement, const QVariantMap &values,
               const QString &doing)
{
    QSqlQuery q = sql::exec(db, statement, values, doing);
    return q.next() && q.value(0).toBool();
}

// The version of the year's schema; 0 when there is no such year.
int versionOf(const QSqlDatabase &db, const QString &s, const QString &doing)
{
    if (!queryBool(db, QStringLiteral("select to_regclass(:t) is not null"),
                   {{QStringLiteral("t"), s + QStringLiteral(".lumarel_schema")}}, doing))
        return 0;
    QSqlQuery version = sql::exec(
        db, QStringLiteral("select max(version) from %1.lumarel_schema").arg(s), {}, doing);
    return version.next() ? version.value(0).toInt() : 0;
}

void makeRoles(const QSqlDatabase &db, const QString &doing)
{
    // Roles belong to the whole server: another year set up at the same moment (here or in
    // another database) may create them between a look and a create, so a role made meanwhile
    // counts as there.
    for (const char *role : {AppraiserRole, ViewerRole}) {
        run(db,
            QStringLiteral("do $$ begin if not exists (select 1 from pg_roles where rolname = "
                           "'%1') then create role %1 nologin; end if; exception when "
                           "duplicate_object or unique_violation then null; end $$")
                .arg(QLatin1String(role)),
            doing);
    }
}

void createYear(const QSqlDatabase &db, int year, const QString &doing)
{
    const QString s = schemaName(year);
    sql::Transaction tx(db);
    makeRoles(db, doing);
    QStringList statements{
        QStringLiteral("create schema %1").arg(s),
        QStringLiteral("create table %1.lumarel_schema (version integer not null)").arg(s),
        QStringLiteral("insert into %1.lumarel_schema values (%2)").arg(s).arg(SchemaVersion),
        auditTable(s),
        QStringLiteral("create index audit_row on %1.audit (tab, row_id)").arg(s),
    };
    statements << tableStatements(s, QStringLiteral("projecttab"), schema::projectTabDecls(),
                                  {QStringLiteral("row_version bigint not null default 1")});
    statements << tableStatements(s, QStringLiteral("calcudata"), schema::calcuDataDecls(),
                                  {reportIdColumn(s)});
    statements << QStringLiteral("create index calcudata_fileno on %1.calcudata (fileno)").arg(s)
               << QStringLiteral("create index calcudata_report on %1.calcudata (report_id)").arg(s)
               << gradingTable(s) << photoTable(s);
    statements << functionStatements(s, channelName(year)) << grantStatements(s);
    for (const QString &statement : statements)
        run(db, statement, doing);
    tx.commit();
}

// From the first version, whose calculation rows were filed under their report number: each
// row goes to the report with its number (a copy to each further report with that number, which
// showed the same rows), the audit learns to keep a report's rows inside its entry, and every
// function refuses to audit other tables. One transaction, with the year's tables locked.
void upgradeFromVersion1(const QSqlDatabase &db, int year, const QString &doing)
{
    const QString s = schemaName(year);
    QStringList columns;
    for (const schema::ColumnDecl &d : schema::calcuDataDecls())
        columns << d.name.toLower();
    const QString list = columns.join(QLatin1Char(','));
    QStringList fromRows;
    for (const QString &c : columns)
        fromRows << QStringLiteral("c.") + c;
    const QStringList statements{
        QStringLiteral("lock table %1.projecttab, %1.calcudata, %1.audit in access exclusive mode")
            .arg(s),
        QStringLiteral("drop function %1.audit_row() cascade").arg(s),
        QStringLiteral("drop function %1.projecttab_row() cascade").arg(s),
        QStringLiteral("drop function %1.notify_change() cascade").arg(s),
        QStringLiteral("alter table %1.audit add column old_calcudata jsonb, "
                       "add column txid bigint not null default 0")
            .arg(s),
        QStringLiteral("alter table %1.audit alter column txid set default txid_current()").arg(s),
        QStringLiteral("alter table %1.calcudata add column ").arg(s) + reportIdColumn(s),
        QStringLiteral("update %1.calcudata c set report_id = p.rowid from (select "
                       "coalesce(fileno, '') as f, min(rowid) as rowid from %1.projecttab "
                       "group by 1) p where p.f = c.fileno")
            .arg(s),
        QStringLiteral("insert into %1.calcudata (report_id, %2) select p.rowid, %3 from "
                       "%1.calcudata c join %1.projecttab p on coalesce(p.fileno, '') = "
                       "c.fileno and p.rowid <> c.report_id order by p.rowid, c.rowid")
            .arg(s, list, fromRows.join(QLatin1Char(','))),
        QStringLiteral("create index calcudata_report on %1.calcudata (report_id)").arg(s),
    };
    for (const QString &statement : statements)
        run(db, statement, doing);
}

// Brings a year of an older version up to this one, one transaction, the year's tables locked.
// From the third version on, how each report is graded has a table of its own, which the audit
// keeps with the report's entries; reports stored before keep the 1999 method (no entry). From
// the fourth, a report's site photos have a table of their own, audited photo by photo.
void upgradeYear(const QSqlDatabase &db, int year, int version, const QString &doing)
{
    const QString s = schemaName(year);
    sql::Transaction tx(db);
    if (version == 1) {
        upgradeFromVersion1(db, year, doing); // drops the first version's functions
    } else {
        run(db,
            QStringLiteral(
                "lock table %1.projecttab, %1.calcudata, %1.audit in access exclusive mode")
                .arg(s),
            doing);
        for (const char *function :
             {"audit_report", "audit_calcudata", "projecttab_row", "notify_change"})
            run(db, QStringLiteral("drop function %1.%2() cascade").arg(s, QLatin1String(function)),
                doing);
        if (version >= 3)
            run(db, QStringLiteral("drop function %1.audit_grading() cascade").arg(s), doing);
    }
    if (version < 3) {
        run(db, QStringLiteral("alter table %1.audit add column old_grading jsonb").arg(s), doing);
        run(db, gradingTable(s), doing);
    }
    run(db, QStringLiteral("alter table %1.audit add column old_photo jsonb").arg(s), doing);
    for (const QString &statement : photoTable(s))
        run(db, statement, doing);
    for (const QString &statement : functionStatements(s, channelName(year)) + grantStatements(s))
        run(db, statement, doing);
    run(db, QStringLiteral("update %1.lumarel_schema set version = %2").arg(s).arg(SchemaVersion),
        doing);
    tx.commit();
}

} // namespace

QString missingRights(const QSqlDatabase &db)
{
    QSqlQuery q = sql::exec(
        db,
        QStringLiteral("select r.rolsuper, r.rolcreaterole, has_database_privilege("
                       "current_database(), 'CREATE'), (select count(*) from pg_roles where "
                       "rolname in (:a, :v)) from pg_roles r where r.rolname = current_user"),
        {{QStringLiteral("a"), QLatin1String(AppraiserRole)},
         {QStringLiteral("v"), QLatin1String(ViewerRole)}},
        QStringLiteral("检查用户的权限"));
    if (!q.next()) return QStringLiteral("读不到当前用户的权限");
    if (q.value(0).toBool()) return {};
    QStringList missing;
    if (q.value(3).toInt() < 2 && !q.value(1).toBool())
        missing << QStringLiteral("建立角色的权限（CREATEROLE）");
    if (!q.value(2).toBool()) missing << QStringLiteral("在这个数据库中建立模式的权限（CREATE）");
    return missing.join(QStringLiteral("和"));
}

void initYear(const QSqlDatabase &db, int year)
{
    if (setUpYear(db, year) == SetUp::Existing)
        throw AppError(QStringLiteral("服务器上已有鉴定年份 %1，没有改动任何内容。").arg(year));
}

SetUp setUpYear(const QSqlDatabase &db, int year)
{
    const QString s = schemaName(year);
    const QString doing = QStringLiteral("建立鉴定年份 %1").arg(year);
    const bool exists = queryBool(db, QStringLiteral("select to_regnamespace(:s) is not null"),
                                  {{QStringLiteral("s"), s}}, doing);
    const int version = exists ? versionOf(db, s, doing) : 0;
    if (exists && version == SchemaVersion) return SetUp::Existing;
    if (exists && (version < 1 || version > SchemaVersion))
        throw AppError(QStringLiteral("服务器上的模式 %1 不是本程序能使用或升级的鉴定年份（第 %2 "
                                      "版），没有改动任何内容。")
                           .arg(s)
                           .arg(version));
    if (!exists) {
        if (const QString missing = missingRights(db); !missing.isEmpty())
            throw AppError(QStringLiteral("用户没有建立鉴定年份 %1 所需的权限：缺少%2。"
                                          "请用超级用户，或有 CREATEROLE 权限并能在数据库中"
                                          "建立模式（CREATE）的用户来建立。")
                               .arg(year)
                               .arg(missing));
        createYear(db, year, doing);
        return SetUp::Created;
    }
    const QString upgrading = QStringLiteral("升级鉴定年份 %1").arg(year);
    if (!queryBool(db,
                   QStringLiteral("select pg_has_role(current_user, n.nspowner, 'USAGE') from "
                                  "pg_namespace n where n.nspname = :s"),
                   {{QStringLiteral("s"), s}}, upgrading))
        throw AppError(QStringLiteral("鉴定年份 %1 需要升级到第 %2 版，但只有它的所有者或超级用户"
                                      "才能升级，没有改动任何内容。")
                           .arg(year)
                           .arg(SchemaVersion));
    upgradeYear(db, year, version, upgrading);
    return SetUp::Upgraded;
}

void useYear(const QSqlDatabase &db, int year)
{
    const QString s = schemaName(year);
    QSqlQuery has = sql::exec(db, QStringLiteral("select to_regclass(:t) is not null"),
                              {{QStringLiteral("t"), s + QStringLiteral(".lumarel_schema")}},
                              QStringLiteral("打开鉴定年份"));
    if (!has.next() || !has.value(0).toBool())
        throw AppError(QStringLiteral("服务器上没有鉴定年份 %1（或当前用户无权查看）。").arg(year));
    has.finish();
    QSqlQuery version =
        sql::exec(db, QStringLiteral("select max(version) from %1.lumarel_schema").arg(s), {},
                  QStringLiteral("打开鉴定年份"));
    const int found = version.next() ? version.value(0).toInt() : 0;
    if (found != SchemaVersion)
        throw AppError(
            found < SchemaVersion
                ? QStringLiteral("服务器上鉴定年份 %1 的数据库结构是第 %2 版，本程序需要第 %3 "
                                 "版。请管理员运行 lumarel --upgrade-server <服务器地址> %1 "
                                 "升级（报告和修改记录都会保留）。")
                      .arg(year)
                      .arg(found)
                      .arg(SchemaVersion)
                : QStringLiteral("服务器上鉴定年份 %1 的数据库结构是第 %2 版，本程序只能使用第 "
                                 "%3 版。请使用相应版本的程序，或请管理员处理。")
                      .arg(year)
                      .arg(found)
                      .arg(SchemaVersion));
    version.finish();
    run(db, QStringLiteral("set search_path to %1, pg_catalog").arg(s),
        QStringLiteral("打开鉴定年份"));
}

bool canWrite(const QSqlDatabase &db)
{
    QSqlQuery q(db);
    return q.exec(QStringLiteral("select has_table_privilege('projecttab', 'UPDATE')")) &&
           q.next() && q.value(0).toBool();
}

namespace {

// Copies one table's rows in stored order, columns by the file's names; `each` after each row.
// `fromSelect` gets the columns' names, or `selectList` when given.
void copyRows(const QSqlDatabase &from, const QString &fromSelect, const QSqlDatabase &to,
              const QList<schema::ColumnDecl> &decls, const QString &table,
              const std::function<void(const QSqlQuery &, int)> &each,
              const QString &selectList = QString())
{
    QStringList names, marks;
    for (int i = 0; i < decls.size(); ++i) {
        names << decls.at(i).name;
        marks << QStringLiteral(":v%1").arg(i);
    }
    sql::Statement insert(
        to,
        QStringLiteral("insert into %1 (%2) values (%3)")
            .arg(table, names.join(QLatin1Char(',')), marks.join(QLatin1Char(','))),
        QStringLiteral("复制报告"));
    sql::Statement read(
        from, fromSelect.arg(selectList.isEmpty() ? names.join(QLatin1Char(',')) : selectList),
        QStringLiteral("读取报告"));
    QSqlQuery &rows = read.run();
    int n = 0;
    while (rows.next()) {
        QVariantMap values;
        for (int i = 0; i < decls.size(); ++i)
            values.insert(QStringLiteral("v%1").arg(i), rows.value(i));
        each(rows, n);
        insert.run(values);
        ++n;
        responsive::tick();
    }
    read.checkRead();
}

// Thrown by a progress step to stop a copy.
struct Stop
{
};

int countOf(const QSqlDatabase &db, const QString &table)
{
    QSqlQuery q = sql::exec(db, QStringLiteral("select count(*) from %1").arg(table));
    return q.next() ? q.value(0).toInt() : 0;
}

} // namespace

bool exportYear(const QSqlDatabase &db, const QString &path,
                const std::function<bool(int)> &progress)
{
    SafeFile out(path);
    out.open();
    {
        const sql::Connection file = sql::Connection::openSqlite(
            out.tempPath(), QStringLiteral("export"), QString(), QStringLiteral("建立文件"));
        const QSqlDatabase to = file.database();
        for (const QString &statement :
             {schema::CreateProjectTab, schema::CreateCalcuData, schema::CreateProjectTabIdTrigger,
              schema::CreateCalcuDataIndex, reportgrading::CreateTable, reportphotos::CreateTable,
              reportphotos::CreateIndex})
            sql::exec(to, statement);
        sql::Transaction tx(to);
        // One snapshot of the server for both tables.
        run(db, QStringLiteral("begin transaction isolation level repeatable read read only"),
            QStringLiteral("读取报告"));
        const struct EndRead
        {
            QSqlDatabase db;
            ~EndRead() { QSqlQuery(db).exec(QStringLiteral("rollback")); }
        } endRead{db};
        allowLongStatements(db, true); // a whole year in one read
        const qint64 total = qMax<qint64>(1, qint64(countOf(db, QStringLiteral("projecttab"))) +
                                                 countOf(db, QStringLiteral("calcudata")));
        qint64 done = 0;
        int told = -1;
        bool stopped = false;
        const auto each = [&](const QSqlQuery &, int) {
            const int permille = int(qMin<qint64>(999, ++done * 1000 / total));
            if (!progress || permille == told || stopped) return;
            told = permille;
            stopped = !progress(permille);
            if (stopped) throw Stop();
        };
        try {
            copyRows(db, QStringLiteral("select %1 from projecttab order by rowid"), to,
                     schema::projectTabDecls(), QStringLiteral("ProjectTab"), each);
            // A report's rows go under its number as it is now (a move stores the report's
            // row alone); rows of no report under the number they have.
            QStringList list;
            for (const schema::ColumnDecl &d : schema::calcuDataDecls())
                list << (d.name == QLatin1String("FileNo")
                             ? QStringLiteral("case when p.rowid is null then c.fileno else "
                                              "coalesce(p.fileno, '') end")
                             : QStringLiteral("c.") + d.name);
            copyRows(db,
                     QStringLiteral("select %1 from calcudata c left join projecttab p on "
                                    "p.rowid = c.report_id order by c.rowid"),
                     to, schema::calcuDataDecls(), QStringLiteral("CalcuData"), each,
                     list.join(QLatin1Char(',')));
            // The file numbers the reports 1, 2, … in the order they were copied.
            copyRows(db,
                     QStringLiteral("select %1 from (select rowid, row_number() over (order by "
                                    "rowid) as n from projecttab) r join reportgrading g on "
                                    "g.reportrow = r.rowid order by r.rowid"),
                     to, schema::reportGradingDecls(), QStringLiteral("ReportGrading"), each,
                     QStringLiteral("r.n, g.method, g.grade, g.data"));
            copyRows(db,
                     QStringLiteral("select %1 from (select rowid, row_number() over (order by "
                                    "rowid) as n from projecttab) r join reportphoto p on "
                                    "p.reportrow = r.rowid order by r.rowid, p.position, "
                                    "p.photoid"),
                     to, schema::reportPhotoDecls(), QStringLiteral("ReportPhoto"), each,
                     QStringLiteral("null, r.n, p.position, p.caption, p.takenat, "
                                    "p.quarterturns, p.member, p.width, p.height, p.thumbnail, "
                                    "p.image"));
        } catch (const Stop &) {
            return false; // the temporary file is removed
        }
        tx.commit();
    }
    out.commit();
    return true;
}

namespace {

QString operationText(const QString &op)
{
    return op == QLatin1String("DELETE")   ? QStringLiteral("删除")
           : op == QLatin1String("UPDATE") ? QStringLiteral("修改")
                                           : QStringLiteral("新建");
}

} // namespace

QList<AuditEntry> auditOf(const QSqlDatabase &db, qint64 rowId)
{
    QSqlQuery q = sql::exec(
        db,
        QStringLiteral("select changed_by, to_char(changed_at, 'YYYY-MM-DD HH24:MI:SS'), op, "
                       "coalesce(old_row::text, '') from audit where tab = 'projecttab' and "
                       "row_id = :rid order by id desc"),
        {{QStringLiteral("rid"), rowId}}, QStringLiteral("读取修改记录"));
    QList<AuditEntry> entries;
    while (q.next()) {
        const QString op = q.value(2).toString();
        entries.append({q.value(0).toString(), q.value(1).toString(), operationText(op),
                        q.value(3).toString()});
    }
    return entries;
}

std::optional<AuditEntry> lastChangeOf(const QSqlDatabase &db, qint64 rowId)
{
    QSqlQuery q = sql::exec(
        db,
        QStringLiteral("select changed_by, to_char(changed_at, 'YYYY-MM-DD HH24:MI:SS'), op "
                       "from audit where row_id = :rid order by id desc limit 1"),
        {{QStringLiteral("rid"), rowId}}, QStringLiteral("读取修改记录"));
    if (!q.next()) return std::nullopt;
    return AuditEntry{q.value(0).toString(), q.value(1).toString(),
                      operationText(q.value(2).toString()), QString()};
}

} // namespace serverdb
