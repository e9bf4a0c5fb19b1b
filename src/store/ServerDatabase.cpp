#include "ServerDatabase.h"

#include "AppError.h"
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
                            const QList<schema::ColumnDecl> &decls, bool versioned)
{
    QStringList columns{QStringLiteral("rowid bigint generated always as identity primary key")};
    if (versioned) columns << QStringLiteral("row_version bigint not null default 1");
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

QStringList functionStatements(const QString &s, const QString &channel)
{
    return {
        // ID numbered as the file numbers it; the version raised on every change of a row.
        QStringLiteral("create function %1.projecttab_row() returns trigger language plpgsql as $$ "
                       "begin if tg_op = 'INSERT' then "
                       "if new.id is null then new.id := new.rowid; end if; "
                       "else new.row_version := old.row_version + 1; new.rowid := old.rowid; "
                       "end if; return new; end $$")
            .arg(s),
        QStringLiteral("create trigger projecttab_row before insert or update on %1.projecttab "
                       "for each row execute function %1.projecttab_row()")
            .arg(s),
        // Written with the owner's rights: nobody writes the audit table directly.
        QStringLiteral(
            "create function %1.audit_row() returns trigger language plpgsql security definer "
            "set search_path = %1, pg_temp as $$ begin "
            "if tg_op = 'INSERT' then "
            "insert into %1.audit (tab, op, row_id, file_no) "
            "values (tg_table_name, tg_op, new.rowid, new.fileno); return new; end if; "
            "insert into %1.audit (tab, op, row_id, file_no, old_row) "
            "values (tg_table_name, tg_op, old.rowid, old.fileno, to_jsonb(old)); "
            "if tg_op = 'DELETE' then return old; end if; return new; end $$")
            .arg(s),
        QStringLiteral("create trigger audit_row after insert or update or delete on "
                       "%1.projecttab for each row execute function %1.audit_row()")
            .arg(s),
        QStringLiteral("create trigger audit_row after insert or update or delete on "
                       "%1.calcudata for each row execute function %1.audit_row()")
            .arg(s),
        QStringLiteral("create function %1.notify_change() returns trigger language plpgsql as "
                       "$$ begin perform pg_notify('%2', tg_table_name); return null; end $$")
            .arg(s, channel),
        QStringLiteral("create trigger notify_change after insert or update or delete on "
                       "%1.projecttab for each statement execute function %1.notify_change()")
            .arg(s),
        QStringLiteral("create trigger notify_change after insert or update or delete on "
                       "%1.calcudata for each statement execute function %1.notify_change()")
            .arg(s),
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
        QStringLiteral("grant insert, update, delete on %1.projecttab, %1.calcudata to %2")
            .arg(s, a),
    };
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
    db.setConnectOptions(QStringLiteral("connect_timeout=5;application_name=lumarel;sslmode=") +
                         (address.tls ? QStringLiteral("require") : QStringLiteral("prefer")));
    if (!db.open())
        throw AppError(QStringLiteral("连接数据库服务器 %1 失败：%2")
                           .arg(address.shown(), sql::reason(db.lastError())));
    return c;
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

void initYear(const QSqlDatabase &db, int year)
{
    const QString s = schemaName(year);
    const QString doing = QStringLiteral("建立鉴定年份 %1").arg(year);
    QSqlQuery exists = sql::exec(db, QStringLiteral("select to_regnamespace(:s) is not null"),
                                 {{QStringLiteral("s"), s}}, doing);
    if (exists.next() && exists.value(0).toBool())
        throw AppError(QStringLiteral("服务器上已有鉴定年份 %1，没有改动任何内容。").arg(year));
    exists.finish();

    sql::Transaction tx(db);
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
    QStringList statements{
        QStringLiteral("create schema %1").arg(s),
        QStringLiteral("create table %1.lumarel_schema (version integer not null)").arg(s),
        QStringLiteral("insert into %1.lumarel_schema values (%2)").arg(s).arg(SchemaVersion),
        QStringLiteral("create table %1.audit (id bigint generated always as identity primary "
                       "key, tab text not null, op text not null, row_id bigint not null, "
                       "file_no text, changed_by text not null default session_user, "
                       "changed_at timestamptz not null default now(), old_row jsonb)")
            .arg(s),
        QStringLiteral("create index audit_row on %1.audit (tab, row_id)").arg(s),
    };
    statements << tableStatements(s, QStringLiteral("projecttab"), schema::projectTabDecls(), true);
    statements << tableStatements(s, QStringLiteral("calcudata"), schema::calcuDataDecls(), false);
    statements << QStringLiteral("create index calcudata_fileno on %1.calcudata (fileno)").arg(s);
    statements << functionStatements(s, channelName(year)) << grantStatements(s);
    for (const QString &statement : statements)
        run(db, statement, doing);
    tx.commit();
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
            QStringLiteral("服务器上鉴定年份 %1 的数据库结构是第 %2 版，本程序只能使用第 "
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
void copyRows(const QSqlDatabase &from, const QString &fromSelect, const QSqlDatabase &to,
              const QList<schema::ColumnDecl> &decls, const QString &table,
              const std::function<void(const QSqlQuery &, int)> &each)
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
    sql::Statement read(from, fromSelect.arg(names.join(QLatin1Char(','))),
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
              schema::CreateCalcuDataIndex})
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
            copyRows(db, QStringLiteral("select %1 from calcudata order by rowid"), to,
                     schema::calcuDataDecls(), QStringLiteral("CalcuData"), each);
        } catch (const Stop &) {
            return false; // the temporary file is removed
        }
        tx.commit();
    }
    out.commit();
    return true;
}

bool importFile(const QString &path, const QSqlDatabase &db, bool add,
                const std::function<bool(int)> &progress)
{
    const sql::Connection file = sql::Connection::openSqlite(
        path, QStringLiteral("import"), QStringLiteral("QSQLITE_OPEN_READONLY"),
        QStringLiteral("打开报告文件"));
    const QSqlDatabase from = file.database();
    const int reports = countOf(from, QStringLiteral("ProjectTab"));
    const int rows = countOf(from, QStringLiteral("CalcuData"));
    const int total = qMax(1, reports + rows);

    sql::Transaction tx(db);
    if (!add && countOf(db, QStringLiteral("projecttab")) > 0)
        throw AppError(QStringLiteral("服务器上的这个鉴定年份已有报告，没有导入任何内容。"));
    int done = 0;
    const auto step = [&](int) {
        ++done;
        if (progress && !progress(int(qint64(done) * 1000 / total))) throw Stop();
    };
    try {
        try {
            copyRows(from, QStringLiteral("select %1 from ProjectTab order by rowid"), db,
                     schema::projectTabDecls(), QStringLiteral("projecttab"),
                     [&](const QSqlQuery &, int n) { step(n); });
        } catch (const AppError &e) {
            throw AppError(QStringLiteral("第 %1 份报告不能导入：%2").arg(done).arg(e.message()));
        }
        copyRows(from, QStringLiteral("select %1 from CalcuData order by rowid"), db,
                 schema::calcuDataDecls(), QStringLiteral("calcudata"),
                 [&](const QSqlQuery &, int n) { step(n); });
    } catch (const Stop &) {
        return false; // the transaction is rolled back
    }
    tx.commit();
    if (progress) progress(1000);
    return true;
}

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
        entries.append({q.value(0).toString(), q.value(1).toString(),
                        op == QLatin1String("DELETE")   ? QStringLiteral("删除")
                        : op == QLatin1String("UPDATE") ? QStringLiteral("修改")
                                                        : QStringLiteral("新建"),
                        q.value(3).toString()});
    }
    return entries;
}

} // namespace serverdb
