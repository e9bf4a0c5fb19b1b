/*
 * Wraps Qt SQL for both SQLite files and a database server. It turns errors into user-facing
 * messages, runs prepared statements that throw AppError on failure, and scopes transactions and
 * savepoints that roll back unless they are committed or released. Beginning a transaction or
 * savepoint runs that connection's write gate, registered by connection name in a mutex-guarded
 * table, and drops the gate once it has passed. Connection owns one named QSqlDatabase
 * registration and clears its gate and registration on reset or reassignment. Error codes reach
 * the messages through resultCode, which tells a five-character SQLSTATE from an SQLite number.
 */
#include "Sql.h"

#include <QAtomicInt>
#include <QHash>
#include <QMutex>
#include <QSqlDriver>
#include <QSqlError>

#include <memory>

namespace sql {

namespace {

// SQLite's primary result codes, said the way a user understands them.
const char *chineseFor(int code)
{
    // Any code not listed, including 1 and the -1 that resultCode gives for a SQLSTATE, returns
    // null, so reason() goes on to the SQLSTATE table and then to the text.
    switch (code) {
    case 2:
        return "数据库引擎内部出错";
    case 3:
        return "没有访问数据库文件的权限";
    case 4:
        return "数据库操作被中止";
    case 5: // SQLITE_BUSY
    case 6: // SQLITE_LOCKED
        return "数据库正被其他窗口或程序使用，请稍后再试";
    case 7:
        return "内存不足";
    case 8:
        return "数据库文件是只读的，没有写入权限";
    case 9:
        return "数据库操作被中断";
    case 10:
        return "读写磁盘出错";
    case 11:
        return "数据库文件已损坏";
    case 13:
        return "磁盘已满";
    case 14:
        return "不能打开数据库文件";
    case 15:
        return "数据库文件的锁定出错";
    case 17:
        return "数据库结构在操作中被改变";
    case 18:
        return "数据太大，数据库不能保存";
    case 19:
        return "数据不符合数据库的约束";
    case 20:
        return "数据类型不符";
    case 21:
        return "数据库使用不当";
    case 22:
        return "系统不支持这么大的文件";
    case 23:
        return "没有授权";
    case 25:
        return "参数序号超出范围";
    case 26:
        return "文件不是数据库";
    default:
        return nullptr;
    }
}

} // namespace

namespace {

// A database server gives a five-character SQLSTATE where SQLite gives a number.
bool isSqlState(const QString &code)
{
    // Only the length is tested; SQLite codes are handled as numbers by resultCode once this
    // returns false.
    return code.size() == 5;
}

// What a database server's SQLSTATE says, for the cases a user meets.
const char *chineseForState(const QString &state)
{
    // Entries are prefixes of two, four or five characters, tried in order with the first match
    // winning: "08006" matches the "08" entry, "57P01" the "57P0" one.
    static const struct
    {
        const char *prefix;
        const char *chinese;
    } states[] = {
        {"42501", "没有权限：服务器上的这个用户只能查看，不能修改"},
        {"57P0", "数据库服务器已关闭或正在重启"},
        {"57014", "数据库服务器在规定的时间内没有完成这项操作（可能有别的用户正在修改同一份报告），"
                  "请稍后再试"},
        {"08", "与数据库服务器的连接已断开"},
        {"28", "服务器拒绝登录：用户名或密码不对"},
        {"3D000", "服务器上没有这个数据库"},
        {"3F000", "服务器上没有这个鉴定年份"},
        {"42P01", "数据库中缺少所需的数据表"},
        {"42703", "数据库中缺少所需的列"},
        {"40", "与其他用户同时进行的操作冲突，请再试一次"},
        {"53", "数据库服务器资源不足（磁盘或内存已满）"},
        {"23", "数据不符合数据库的约束"},
        {"22", "数据不符合列的类型"},
    };
    for (const auto &s : states) {
        if (state.startsWith(QLatin1String(s.prefix))) return s.chinese;
    }
    return nullptr;
}

// The client's words for a server it cannot reach (no SQLSTATE then).
const char *const LostConnectionTexts[] = {
    "server closed the connection", "no connection to the server", "could not connect",
    "connection refused",           "connection to server",        "terminating connection",
};

// A server state of class 08 or 57P0 settles it; otherwise any listed phrase found
// case-insensitively in the database and driver texts, joined by a space, counts as lost.
bool lostByWords(const QSqlError &error)
{
    const QString state = error.nativeErrorCode();
    if (isSqlState(state) &&
        (state.startsWith(QLatin1String("08")) || state.startsWith(QLatin1String("57P0"))))
        return true;
    const QString text = error.databaseText() + QLatin1Char(' ') + error.driverText();
    for (const char *t : LostConnectionTexts) {
        if (text.contains(QLatin1String(t), Qt::CaseInsensitive)) return true;
    }
    return false;
}

} // namespace

// Returns -1 for a SQLSTATE, an empty code or one that is not a number; otherwise the low byte, so
// an extended code such as 261 gives 261 & 0xff = 5 and counts as busy.
int resultCode(const QSqlError &error)
{
    if (isSqlState(error.nativeErrorCode())) return -1;
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok ? (code & 0xff) : -1;
}

// Tries in order the SQLite table, the SQLSTATE table, keywords in the text, the lost-connection
// check, then a generic message that differs only for code 1. The text follows the message in
// full-width parentheses, or the message stands alone when there is no text.
QString reason(const QSqlError &error)
{
    QString text = error.databaseText().trimmed();
    // text() joins the database and driver texts, so a driver-only failure still gives words.
    if (text.isEmpty()) text = error.text().trimmed();
    const int code = resultCode(error);
    const char *chinese = chineseFor(code);
    if (!chinese && isSqlState(error.nativeErrorCode()))
        chinese = chineseForState(error.nativeErrorCode());
    if (!chinese) {
        // No code, or the generic SQLITE_ERROR: the text tells more.
        static const struct
        {
            const char *key;
            const char *chinese;
        } known[] = {
            {"readonly database", "数据库文件是只读的，没有写入权限"},
            {"database is locked", "数据库正被其他窗口或程序使用，请稍后再试"},
            {"malformed", "数据库文件已损坏"},
            {"not a database", "文件不是数据库"},
            {"disk is full", "磁盘已满"},
            {"disk I/O error", "读写磁盘出错"},
            {"unable to open database", "不能打开数据库文件"},
            {"no such table", "数据库中缺少所需的数据表"},
            {"no such column", "数据库中缺少所需的列"},
            {"constraint", "数据不符合数据库的约束"},
            {"Driver not loaded", "没有找到 SQLite 数据库驱动"},
        };
        for (const auto &k : known) {
            if (text.contains(QLatin1String(k.key), Qt::CaseInsensitive)) {
                chinese = k.chinese;
                break;
            }
        }
    }
    // Only a server's words (an SQLite failure to open is a connection error too).
    if (!chinese && lostByWords(error)) chinese = "不能连接数据库服务器，或连接已断开";
    if (!chinese) chinese = code == 1 ? "数据库语句执行出错" : "数据库出错";
    if (text.isEmpty()) return QString::fromUtf8(chinese);
    return QStringLiteral("%1（%2）").arg(QString::fromUtf8(chinese), text);
}

// Busy means low byte 5 or 6, or, with no numeric code, the lock message in the database text.
bool isBusy(const QSqlError &error)
{
    const int code = resultCode(error);
    if (code == 5 || code == 6) return true;
    return code < 0 &&
           error.databaseText().contains(QLatin1String("database is locked"), Qt::CaseInsensitive);
}

// Counts code points: a high surrogate followed by a low one counts once, a lone surrogate once as
// well. For "a" plus an emoji, size() is 3 and this returns 2.
int textLength(const QString &text)
{
    int n = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i, ++n) {
        if (text.at(i).isHighSurrogate() && i + 1 < size && text.at(i + 1).isLowSurrogate()) ++i;
    }
    return n;
}

QString quoted(const QString &identifier)
{
    // Doubling each embedded quote keeps the name a single identifier: a"b becomes "a""b".
    QString q = identifier;
    q.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

// Each clause brings its own leading space so it can be appended directly; with both parts empty
// the result is empty.
QString Selection::clauses() const
{
    QString text;
    if (!condition.isEmpty()) text += QStringLiteral(" where ") + condition;
    if (!order.isEmpty()) text += QStringLiteral(" order by ") + order;
    return text;
}

QString Selection::statement(const QString &columns) const
{
    return QStringLiteral("select %1 from %2").arg(columns, table) + clauses();
}

// Every failure message of this statement uses the label in m_doing, with a generic one for an
// empty label. A failed prepare throws here, so a constructed Statement always holds a prepared
// query.
Statement::Statement(const QSqlDatabase &db, const QString &text, QString doing)
    : m_query(db), m_doing(doing.isEmpty() ? QStringLiteral("数据库操作") : std::move(doing))
{
    m_query.setForwardOnly(true);
    if (!m_query.prepare(text)) fail();
}

QSqlQuery &Statement::run(const QVariantMap &params)
{
    // Keys are given without the colon: {"id", 3} binds :id.
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        m_query.bindValue(QLatin1Char(':') + it.key(), it.value());
    if (!m_query.exec()) fail();
    return m_query;
}

// An error met while stepping through rows shows only in lastError, so callers check after
// reading.
void Statement::checkRead()
{
    if (m_query.lastError().isValid()) fail();
}

void Statement::fail() const
{
    throw AppError(QStringLiteral("%1失败：%2").arg(m_doing, reason(m_query.lastError())));
}

// On a server connection the remaining rows are read to the end before finish(); SQLite queries
// are finished directly.
void finish(QSqlQuery &q)
{
    if (q.isActive() && q.driver() && q.driver()->dbmsType() == QSqlDriver::PostgreSQL) {
        while (q.next()) {
        }
    }
    q.finish();
}

QSqlQuery exec(const QSqlDatabase &db, const QString &statement, const QVariantMap &params,
               const QString &doing)
{
    Statement s(db, statement, doing);
    s.run(params);
    // The query is handed back already executed and positioned before its first row.
    return std::move(s.query());
}

namespace {

using WriteGate = std::shared_ptr<const std::function<void(const QSqlDatabase &)>>;

// Gates are keyed by connection name and held by shared_ptr, so one can run outside the lock while
// another thread replaces or clears it.
struct WriteGates
{
    QMutex mutex;
    QHash<QString, WriteGate> byConnection;
};

WriteGates &writeGates()
{
    static WriteGates gates;
    return gates;
}

// Runs the connection's gate, if it has one, and lets it go once it has passed.
void passWriteGate(const QSqlDatabase &db)
{
    WriteGates &gates = writeGates();
    WriteGate gate;
    {
        const QMutexLocker lock(&gates.mutex);
        gate = gates.byConnection.value(db.connectionName());
    }
    if (!gate) return;
    (*gate)(db);
    const QMutexLocker lock(&gates.mutex);
    // Removed only if it is still the same gate, so a gate set while this one ran stays; a gate
    // that throws is never removed and runs again at the next attempt.
    if (gates.byConnection.value(db.connectionName()) == gate)
        gates.byConnection.remove(db.connectionName());
}

} // namespace

// Replaces any gate already set for the name.
void setWriteGate(const QString &connectionName, std::function<void(const QSqlDatabase &)> gate)
{
    WriteGates &gates = writeGates();
    const QMutexLocker lock(&gates.mutex);
    gates.byConnection.insert(
        connectionName,
        std::make_shared<const std::function<void(const QSqlDatabase &)>>(std::move(gate)));
}

void clearWriteGate(const QString &connectionName)
{
    WriteGate gone; // released outside the lock: it may wait for work of its own
    WriteGates &gates = writeGates();
    const QMutexLocker lock(&gates.mutex);
    // Locals are destroyed in reverse order, so the locker releases the mutex before gone drops
    // what may be the last reference to the gate.
    gone = gates.byConnection.take(connectionName);
}

namespace {

// Transaction control, which a server does not prepare: run as it stands there.
void control(const QSqlDatabase &db, const QString &statement)
{
    // SQLite goes through a prepared Statement; on the server the statement is sent unprepared.
    if (db.driverName() != QLatin1String("QPSQL")) {
        exec(db, statement);
        return;
    }
    QSqlQuery q(db);
    if (!q.exec(statement))
        throw AppError(QStringLiteral("数据库操作失败：%1").arg(reason(q.lastError())));
}

} // namespace

void execUnprepared(const QSqlDatabase &db, const QString &statement, const QString &doing)
{
    QSqlQuery q(db);
    if (!q.exec(statement))
        throw AppError(QStringLiteral("%1失败：%2")
                           .arg(doing.isEmpty() ? QStringLiteral("数据库操作") : doing,
                                reason(q.lastError())));
}

Transaction::Transaction(const QSqlDatabase &db) : m_db(db)
{
    // Taken at once, so no other connection can commit between our check and our write. A
    // server has no such lock on the whole database: rows are locked as they are checked.
    if (m_db.driverName() == QLatin1String("QPSQL"))
        control(m_db, QStringLiteral("BEGIN"));
    else
        exec(m_db, QStringLiteral("BEGIN IMMEDIATE"));
    try {
        passWriteGate(m_db);
    } catch (...) {
        // A constructor that throws runs no destructor, so the rollback must happen here before
        // rethrowing.
        QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
        throw;
    }
}

Transaction::~Transaction()
{
    // The result is ignored: a destructor cannot throw, and a failed rollback has nowhere to be
    // reported.
    if (!m_done) QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
}

void Transaction::commit()
{
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("COMMIT"))) {
        // The reason is taken before the rollback, which would replace lastError. m_done is set so
        // the destructor does not roll back a second time.
        const QString why = reason(q.lastError());
        q.exec(QStringLiteral("ROLLBACK"));
        m_done = true;
        throw AppError(QStringLiteral("数据库操作失败：%1").arg(why));
    }
    m_done = true;
}

Savepoint::Savepoint(const QSqlDatabase &db, QString name) : m_db(db), m_name(std::move(name))
{
    // The name is pasted into the statement unquoted.
    control(m_db, QStringLiteral("SAVEPOINT ") + m_name);
    try {
        passWriteGate(m_db);
    } catch (...) {
        QSqlQuery undo(m_db);
        undo.exec(QStringLiteral("ROLLBACK TO ") + m_name);
        // ROLLBACK TO keeps the savepoint, so RELEASE follows to remove it.
        undo.exec(QStringLiteral("RELEASE ") + m_name);
        throw;
    }
}

Savepoint::~Savepoint()
{
    if (m_done) return;
    // Undo this work only; an enclosing transaction stays the caller's to end.
    QSqlQuery undo(m_db);
    undo.exec(QStringLiteral("ROLLBACK TO ") + m_name);
    undo.exec(QStringLiteral("RELEASE ") + m_name);
}

void Savepoint::release()
{
    control(m_db, QStringLiteral("RELEASE ") + m_name);
    m_done = true;
}

Connection &Connection::operator=(Connection &&other) noexcept
{
    if (this != &other) {
        // The current registration is released first; other is left with an empty name, so its own
        // reset does nothing.
        reset();
        m_name = std::exchange(other.m_name, QString());
    }
    return *this;
}

Connection Connection::openSqlite(const QString &fileName, const QString &prefix,
                                  const QString &options, const QString &doing)
{
    Connection c(uniqueConnectionName(prefix));
    // c exists before the registration, so a throw below destroys c and its reset removes the
    // registration; db is emptied first so no handle to it remains.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), c.name());
    db.setDatabaseName(fileName);
    db.setConnectOptions(options);
    if (!db.open()) {
        const QString why = reason(db.lastError());
        db = QSqlDatabase();
        throw AppError(QStringLiteral("%1失败：%2")
                           .arg(doing.isEmpty() ? QStringLiteral("打开数据库") : doing, why));
    }
    return c;
}

QSqlDatabase Connection::database() const
{
    return QSqlDatabase::database(m_name, false);
}

void Connection::reset()
{
    if (m_name.isEmpty()) return;
    clearWriteGate(m_name);
    if (QSqlDatabase::contains(m_name)) {
        {
            // The handle goes out of scope before removeDatabase, which expects no copies of the
            // connection to be in use.
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    m_name.clear();
}

QString uniqueConnectionName(const QString &prefix)
{
    static QAtomicInt counter;
    // The counter is shared by all prefixes and starts at 1, giving names such as "prefix-1",
    // "prefix-2"; a relaxed increment is enough since only uniqueness matters.
    return QStringLiteral("%1-%2").arg(prefix).arg(counter.fetchAndAddRelaxed(1) + 1);
}

} // namespace sql
