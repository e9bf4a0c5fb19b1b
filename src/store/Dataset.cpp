#include "Dataset.h"

#include "AppError.h"
#include "DateText.h"
#include "Responsive.h"
#include "Sql.h"

#include <QAtomicInteger>
#include <QFile>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <sqlite3.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <system_error>

namespace {

// The row ids of a file's statement, read on a connection of its own. No waiting for another
// program's lock and no error told: the dataset's own connection then reads them, as before.
std::optional<QVector<qint64>> readRowIds(const QByteArray &path, const QByteArray &statement,
                                          const std::function<bool()> &stillSame)
{
    std::optional<QVector<qint64>> ids;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                        nullptr) == SQLITE_OK) {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, statement.constData(), -1, &st, nullptr) == SQLITE_OK) {
            QVector<qint64> list;
            int rc = SQLITE_OK;
            while ((rc = sqlite3_step(st)) == SQLITE_ROW)
                list.append(sqlite3_column_int64(st, 0));
            if (rc == SQLITE_DONE && stillSame()) ids = std::move(list);
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return ids;
}

// A table a dataset reads: a plain name, safe to put into statements as it is.
bool isTableName(const QString &name)
{
    static const QRegularExpression form(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return form.match(name).hasMatch();
}

int currentYear()
{
    return QDate::currentDate().year();
}

// Same stored value: equal storage class and equal content (NULL only equals NULL).
bool sameValue(const QVariant &a, const QVariant &b)
{
    if (a.isNull() || b.isNull()) return a.isNull() == b.isNull();
    return a.typeId() == b.typeId() && a == b;
}

QString conflictText(ConflictError::Kind kind, bool deleting)
{
    if (deleting)
        return QStringLiteral("这份报告在显示之后已被另一个窗口或程序修改或删除，没有删除任何内容。"
                              "请重新载入，查看数据库中现在的内容。");
    return kind == ConflictError::Kind::Deleted
               ? QStringLiteral("这份报告在显示之后已被另一个窗口或程序删除，本次修改没有保存。"
                                "您的修改仍留在窗口中；请重新载入，查看数据库中现在的内容。")
               : QStringLiteral(
                     "这份报告在显示之后已被另一个窗口或程序修改（或删除后换成了另一份报告），"
                     "为了不覆盖别人保存的内容，本次修改没有保存。"
                     "您的修改仍留在窗口中；请重新载入，查看数据库中现在的内容。");
}

} // namespace

Dataset::Column Dataset::describeColumn(const QString &name, const QString &declared)
{
    Dataset::Column c;
    c.name = name;
    c.declaredType = declared;
    c.sqlName = sql::quoted(name);
    const QString t = declared.toLower();
    static const QRegularExpression varchar(
        QStringLiteral("^\\s*(?:n?var)?char\\s*\\(\\s*(\\d+)\\s*\\)"));
    const auto m = varchar.match(t);
    if (m.hasMatch()) {
        c.kind = Dataset::Kind::Text;
        c.maxLength = m.captured(1).toInt();
    } else if (t.contains(QLatin1String("char")) || t.contains(QLatin1String("text")) ||
               t.contains(QLatin1String("memo"))) {
        c.kind = Dataset::Kind::Text;
    } else if (t.contains(QLatin1String("int"))) {
        c.kind = Dataset::Kind::Integer;
    } else if (t.contains(QLatin1String("float")) || t.contains(QLatin1String("real")) ||
               t.contains(QLatin1String("double"))) {
        c.kind = Dataset::Kind::Float;
    } else if (t.contains(QLatin1String("date")) || t.contains(QLatin1String("time"))) {
        c.kind = Dataset::Kind::DateTime;
    }
    return c;
}

Dataset::Dataset(QString connectionName) : m_connection(std::move(connectionName)) {}

QSqlDatabase Dataset::database() const
{
    return QSqlDatabase::database(m_connection, false);
}

void Dataset::setSelection(sql::Selection rows)
{
    if (isOpen()) close();
    m_selection = std::move(rows);
}

void Dataset::setParameter(const QString &name, const QVariant &value)
{
    m_params.insert(name, value);
}

void Dataset::open()
{
    open(QString(), {});
}

void Dataset::open(const QString &alsoColumns,
                   const std::function<void(const QSqlQuery &)> &eachRow)
{
    close();
    const QString table = m_selection.table;
    if (!isTableName(table)) throw AppError(QStringLiteral("不支持的数据表名：%1").arg(table));
    const QSqlDatabase db = database();
    if (!db.isOpen()) throw AppError(QStringLiteral("数据库没有打开。"));

    // table_xinfo names the generated and hidden columns too, which are not ours to write.
    QVector<Column> columns;
    QStringList select;
    bool anyColumn = false;
    const bool server = db.driverName() == QLatin1String("QPSQL");
    m_versionColumn = false;
    if (server) {
        columns = serverColumns(db, table, &select);
        anyColumn = !columns.isEmpty();
    } else {
        QSqlQuery info = sql::exec(db, QStringLiteral("PRAGMA table_xinfo(%1)").arg(table));
        while (info.next()) {
            anyColumn = true;
            if (info.value(6).toInt() != 0) continue;
            columns.append(describeColumn(info.value(1).toString(), info.value(2).toString()));
            select << sql::quoted(columns.last().name);
        }
    }
    if (!anyColumn) throw AppError(QStringLiteral("数据库中没有数据表 %1。").arg(table));

    // Only the parameters the condition names are bound.
    QVariantMap params;
    for (auto it = m_params.cbegin(); it != m_params.cend(); ++it) {
        if (m_selection.condition.contains(QLatin1Char(':') + it.key()))
            params.insert(it.key(), it.value());
    }
    const QString what =
        alsoColumns.isEmpty() ? QStringLiteral("rowid") : QStringLiteral("rowid, ") + alsoColumns;
    const QString statement = m_selection.statement(what);
    qint64 versionBefore = -1;
    std::optional<QVector<qint64>> ahead = takeIdsAhead(statement, &versionBefore);
    if (eachRow || !params.isEmpty()) ahead.reset();
    QVector<qint64> list;
    if (ahead) {
        list = std::move(*ahead);
    } else {
        QSqlQuery ids = sql::exec(db, statement, params, QStringLiteral("读取记录"));
        while (ids.next()) {
            list.append(ids.value(0).toLongLong());
            if (eachRow) eachRow(ids);
            // Reading the clock for every row cost the opening of a year a few per cent.
            if (list.size() % 64 == 0) responsive::tick();
        }
        // Rows that stop early (a damaged page) must not pass for all of them.
        if (ids.lastError().isValid())
            throw AppError(QStringLiteral("读取记录失败：%1").arg(sql::reason(ids.lastError())));
        ids.finish();
    }

    m_server = server;
    m_table = table;
    m_clauses = m_selection.clauses();
    m_boundParams = params;
    m_columns = columns;
    m_selectList = select.join(QLatin1Char(','));
    m_ids = list;
    m_state = State::Browse;
    // Read ahead, the ids may be newer than the version they were read after; a change in
    // between is then told as a change made elsewhere, never missed.
    m_dataVersion = ahead ? versionBefore : dataVersion();
    m_readSerial = nextSerial();
    setPosition(m_ids.isEmpty() ? -1 : 0);
}

void Dataset::readRowIdsAhead(const QString &path, std::function<bool()> stillSame)
{
    m_ahead.reset();
    if (!isTableName(m_selection.table) || m_selection.condition.contains(QLatin1Char(':')) ||
        database().driverName() != QLatin1String("QSQLITE"))
        return;
    IdsAhead ahead;
    ahead.statement = m_selection.statement(QStringLiteral("rowid"));
    ahead.dataVersion = dataVersion();
    if (ahead.dataVersion < 0) return;
    try {
        ahead.ids = std::async(std::launch::async, readRowIds, QFile::encodeName(path),
                               ahead.statement.toUtf8(), std::move(stillSame));
    } catch (const std::system_error &) {
        return; // no thread: open() reads them
    }
    m_ahead = std::move(ahead);
}

std::optional<QVector<qint64>> Dataset::takeIdsAhead(const QString &statement, qint64 *dataVersion)
{
    if (!m_ahead) return std::nullopt;
    IdsAhead ahead = std::move(*m_ahead);
    m_ahead.reset();
    // The windows get their turn as they would while the ids were read here.
    while (ahead.ids.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        responsive::tick();
    std::optional<QVector<qint64>> ids = ahead.ids.get();
    if (!ids || ahead.statement != statement) return std::nullopt;
    *dataVersion = ahead.dataVersion;
    return ids;
}

QVector<Dataset::Column> Dataset::serverColumns(const QSqlDatabase &db, const QString &table,
                                                QStringList *select)
{
    // Only plain names, which the server keeps in lower case.
    static const QRegularExpression plain(QStringLiteral("^[a-z_][a-z0-9_]*$"));
    static const QRegularExpression decl(QStringLiteral("^([A-Za-z_][A-Za-z0-9_]*) (.+)$"));
    QVector<Column> columns;
    QSqlQuery info =
        sql::exec(db,
                  QStringLiteral("select a.attname, col_description(a.attrelid, a.attnum) "
                                 "from pg_attribute a where a.attrelid = to_regclass(:t) "
                                 "and a.attnum > 0 and not a.attisdropped order by a.attnum"),
                  {{QStringLiteral("t"), table.toLower()}}, QStringLiteral("读取数据表结构"));
    while (info.next()) {
        const QString name = info.value(0).toString();
        const auto d = decl.match(info.value(1).toString());
        if (!d.hasMatch() || !plain.match(name).hasMatch() || d.captured(1).toLower() != name) {
            if (name == QLatin1String("row_version")) m_versionColumn = true;
            continue;
        }
        columns.append(describeColumn(d.captured(1), d.captured(2)));
        columns.last().sqlName = name;
        *select << name;
    }
    if (m_versionColumn) *select << QStringLiteral("row_version");
    return columns;
}

QSqlQuery Dataset::selectColumns(const QString &columns) const
{
    if (!isOpen()) throw AppError(QStringLiteral("数据集没有打开。"));
    return sql::exec(database(),
                     QStringLiteral("select rowid, %1 from %2%3").arg(columns, m_table, m_clauses),
                     m_boundParams);
}

void Dataset::forgetStatements()
{
    m_rowSelect.reset();
    m_lockSelect.reset();
    m_update.reset();
    m_updateColumns.clear();
}

void Dataset::close()
{
    m_rowSelect.reset();
    m_lockSelect.reset();
    m_update.reset();
    m_updateColumns.clear();
    m_state = State::Inactive;
    m_ids.clear();
    m_buffer.clear();
    m_loaded.clear();
    m_changed.clear();
    m_rowMissing = false;
    m_pos = -1;
    m_bof = m_eof = true;
}

int Dataset::recNo() const
{
    if (m_state == State::Insert) return m_insertPos + 1;
    return m_pos < 0 ? 0 : m_pos + 1;
}

int Dataset::indexOf(const QString &name) const
{
    for (int i = 0; i < m_columns.size(); ++i) {
        if (m_columns.at(i).name.compare(name, Qt::CaseInsensitive) == 0) return i;
    }
    return -1;
}

int Dataset::columnIndex(const QString &name) const
{
    if (!isOpen()) throw AppError(QStringLiteral("数据集没有打开。"));
    const int i = indexOf(name);
    if (i < 0) throw AppError(QStringLiteral("数据表 %1 中没有列 %2。").arg(m_table, name));
    return i;
}

quint64 Dataset::nextSerial()
{
    static QAtomicInteger<quint64> serial;
    return ++serial;
}

void Dataset::setPosition(int index)
{
    m_loadSerial = nextSerial();
    m_pos = index;
    loadCurrent(true);
}

QString Dataset::rowSelect() const
{
    return QStringLiteral("select %1 from %2 where rowid = :rid").arg(m_selectList, m_table);
}

QVector<QVariant> Dataset::readRow(qint64 rowId, bool *found, bool lock) const
{
    // On a server the row's version follows the columns: it is compared as one of them.
    const int width = rowWidth();
    QVector<QVariant> row(width);
    std::optional<sql::Statement> &statement = lock && m_server ? m_lockSelect : m_rowSelect;
    if (!statement)
        statement.emplace(database(),
                          rowSelect() +
                              (lock && m_server ? QStringLiteral(" for update") : QString()),
                          QStringLiteral("读取记录"));
    QSqlQuery &q = statement->run({{QStringLiteral("rid"), rowId}});
    // An unfinished read would hold the file against other windows' saves.
    const struct Finish
    {
        QSqlQuery &q;
        ~Finish() { sql::finish(q); }
    } finish{q};
    *found = q.next();
    statement->checkRead();
    if (*found) {
        for (int i = 0; i < width; ++i)
            row[i] = q.value(i);
    }
    return row;
}

void Dataset::loadCurrent(bool positioned)
{
    m_changed = QVector<bool>(m_columns.size(), false);
    m_rowMissing = false;
    const qint64 rowId = m_pos < 0 ? -1 : m_ids.at(m_pos);
    std::optional<SuppliedRow> supplied =
        m_supplier && positioned ? m_supplier(rowId) : std::nullopt;
    if (m_pos < 0) {
        m_buffer = m_loaded = QVector<QVariant>(rowWidth());
        return;
    }
    if (supplied && supplied->values.size() == rowWidth()) {
        m_buffer = m_loaded = std::move(supplied->values);
        m_rowMissing = !supplied->found;
        return;
    }
    bool found = false;
    m_buffer = m_loaded = readRow(m_ids.at(m_pos), &found);
    m_rowMissing = !found; // removed by someone else meanwhile: shows as an empty row
}

void Dataset::checkUnchanged(bool deleting) const
{
    bool found = false;
    const QVector<QVariant> now = readRow(m_ids.at(m_pos), &found, true);
    if (!found)
        throw ConflictError(ConflictError::Kind::Deleted,
                            conflictText(ConflictError::Kind::Deleted, deleting));
    bool same = !m_rowMissing;
    for (int i = 0; same && i < now.size(); ++i)
        same = sameValue(now.at(i), m_loaded.at(i));
    if (!same)
        throw ConflictError(ConflictError::Kind::Changed,
                            conflictText(ConflictError::Kind::Changed, deleting));
}

qint64 Dataset::dataVersion() const
{
    if (m_server) return -1; // the server tells its changes itself
    QSqlQuery q(database());
    if (!q.exec(QStringLiteral("PRAGMA data_version")) || !q.next()) return -1;
    return q.value(0).toLongLong();
}

bool Dataset::changedElsewhere() const
{
    if (!isOpen() || m_dataVersion < 0) return false;
    const qint64 now = dataVersion();
    return now >= 0 && now != m_dataVersion;
}

qint64 Dataset::currentRowId() const
{
    if (m_state == State::Insert || m_pos < 0) return -1;
    return m_ids.at(m_pos);
}

Dataset::RowStatus Dataset::refresh()
{
    if (!isOpen()) throw AppError(QStringLiteral("数据集没有打开。"));
    const qint64 wasId = m_state == State::Insert ? -1 : currentRowId();
    const int wasPos = m_state == State::Insert ? m_returnPos : m_pos;
    const QVector<QVariant> wasLoaded = m_loaded;
    const bool wasMissing = m_rowMissing;

    QSqlQuery ids =
        sql::exec(database(), QStringLiteral("select rowid from %1%2").arg(m_table, m_clauses),
                  m_boundParams, QStringLiteral("读取记录"));
    QVector<qint64> list;
    while (ids.next()) {
        list.append(ids.value(0).toLongLong());
        if (list.size() % 64 == 0) responsive::tick();
    }
    if (ids.lastError().isValid())
        throw AppError(QStringLiteral("读取记录失败：%1").arg(sql::reason(ids.lastError())));
    ids.finish();

    m_ids = list;
    m_state = State::Browse;
    m_insertPos = m_returnPos = -1;
    m_dataVersion = dataVersion();
    m_readSerial = nextSerial();
    int pos = wasId < 0 ? -1 : int(m_ids.indexOf(wasId));
    if (pos < 0) pos = m_ids.isEmpty() ? -1 : qBound(0, wasPos, int(m_ids.size()) - 1);
    m_bof = pos <= 0;
    m_eof = pos >= m_ids.size() - 1;
    setPosition(pos);

    if (wasId < 0) return RowStatus::Unchanged;
    if (m_pos < 0 || m_ids.at(m_pos) != wasId || m_rowMissing) return RowStatus::Gone;
    bool same = !wasMissing;
    for (int i = 0; same && i < m_loaded.size(); ++i)
        same = sameValue(m_loaded.at(i), wasLoaded.at(i));
    return same ? RowStatus::Unchanged : RowStatus::Changed;
}

void Dataset::storePending()
{
    if (m_state == State::Edit || m_state == State::Insert) post();
}

void Dataset::first()
{
    storePending();
    m_bof = true;
    m_eof = m_ids.isEmpty();
    setPosition(m_ids.isEmpty() ? -1 : 0);
}

void Dataset::last()
{
    storePending();
    m_eof = true;
    m_bof = m_ids.isEmpty();
    setPosition(m_ids.size() - 1);
}

void Dataset::next()
{
    storePending();
    if (m_pos + 1 >= m_ids.size()) {
        m_eof = true;
        return;
    }
    m_bof = false;
    m_eof = false;
    setPosition(m_pos + 1);
}

void Dataset::prior()
{
    storePending();
    if (m_pos <= 0) {
        m_bof = true;
        return;
    }
    m_bof = false;
    m_eof = false;
    setPosition(m_pos - 1);
}

void Dataset::moveTo(int index)
{
    storePending();
    if (m_ids.isEmpty()) {
        m_bof = m_eof = true;
        setPosition(-1);
        return;
    }
    const int target = qBound(0, index, m_ids.size() - 1);
    m_bof = target == 0 && index <= 0;
    m_eof = index > m_ids.size() - 1; // past the last row, as a forward move would run
    setPosition(target);
}

void Dataset::moveBy(int delta)
{
    if (m_pos < 0) return;
    moveTo(m_pos + delta);
}

void Dataset::append()
{
    storePending();
    m_returnPos = m_pos;
    m_insertPos = m_ids.size();
    m_state = State::Insert;
    m_buffer = QVector<QVariant>(m_columns.size());
    m_changed = QVector<bool>(m_columns.size(), false);
}

void Dataset::insert()
{
    storePending();
    m_returnPos = m_pos;
    m_insertPos = m_pos < 0 ? 0 : m_pos;
    m_state = State::Insert;
    m_buffer = QVector<QVariant>(m_columns.size());
    m_changed = QVector<bool>(m_columns.size(), false);
}

void Dataset::edit()
{
    if (!isOpen()) throw AppError(QStringLiteral("数据集没有打开。"));
    if (m_state != State::Browse) return;
    if (m_pos < 0) throw AppError(QStringLiteral("数据表已空，没有可以修改的记录。"));
    m_state = State::Edit;
}

QVariant Dataset::storageValue(const Column &c, const QVariant &v) const
{
    if (v.isNull()) return {};
    const auto refuse = [&](const QString &why) {
        return AppError(QStringLiteral("不能保存“%1”：%2").arg(c.name, why));
    };
    switch (c.kind) {
    case Kind::Text: {
        const QString s =
            v.typeId() == QMetaType::QDateTime ? datetext::toStorage(v.toDateTime()) : v.toString();
        if (c.maxLength > 0) {
            const int chars = sql::textLength(s);
            if (chars > c.maxLength)
                throw refuse(QStringLiteral("内容有 %1 个字符，最多只能有 %2 个字符。")
                                 .arg(chars)
                                 .arg(c.maxLength));
        }
        return s;
    }
    case Kind::Float: {
        if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Int ||
            v.typeId() == QMetaType::LongLong)
            return v.toDouble();
        const QString s = v.toString().trimmed();
        if (s.isEmpty()) return {};
        bool ok = false;
        const double d = s.toDouble(&ok);
        if (!ok || !std::isfinite(d))
            throw refuse(QStringLiteral("“%1”不是数字。").arg(v.toString()));
        return d;
    }
    case Kind::Integer: {
        if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong)
            return v.toLongLong();
        const QString s = v.toString().trimmed();
        if (s.isEmpty()) return {};
        bool ok = false;
        const qlonglong i = s.toLongLong(&ok);
        if (!ok || i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max())
            throw refuse(QStringLiteral("“%1”不是整数。").arg(v.toString()));
        return i;
    }
    case Kind::DateTime: {
        if (v.typeId() == QMetaType::QDateTime || v.typeId() == QMetaType::QDate) {
            const QDateTime dt = v.toDateTime();
            if (!dt.isValid()) throw refuse(QStringLiteral("日期无效。"));
            return datetext::toStorage(dt);
        }
        const QString s = v.toString().trimmed();
        if (s.isEmpty()) return {};
        const auto dt = datetext::parse(s, currentYear());
        if (!dt) throw refuse(QStringLiteral("“%1”不是日期。").arg(v.toString()));
        return datetext::toStorage(*dt);
    }
    case Kind::Other:
        break;
    }
    return v;
}

// Writes the changed columns of the current row; on a server gives back the row as stored.
std::optional<QVector<QVariant>> Dataset::updateRow(const QStringList &names,
                                                    const QStringList &marks, QVariantMap values)
{
    // A Save sets every column, so the statement of the last store usually fits.
    const QString columns = names.join(QLatin1Char(','));
    const bool versioned = m_server && m_versionColumn;
    if (!m_update || m_updateColumns != columns) {
        QStringList sets;
        for (int k = 0; k < names.size(); ++k)
            sets << names.at(k) + QLatin1Char('=') + marks.at(k);
        // Nothing of its own changed: the server's trigger raises the version all the same.
        if (sets.isEmpty()) sets << QStringLiteral("row_version = row_version");
        m_update.reset();
        // A server writes the row only in the version that was loaded, and hands it back as
        // stored (its version raised), which saves reading it before and after.
        m_update.emplace(database(),
                         QStringLiteral("update %1 set %2 where rowid = :rid")
                                 .arg(m_table, sets.join(QLatin1Char(','))) +
                             (versioned ? QStringLiteral(" and row_version = :ver") : QString()) +
                             (m_server ? QStringLiteral(" returning ") + m_selectList : QString()),
                         QStringLiteral("保存记录"));
        m_updateColumns = columns;
    }
    values.insert(QStringLiteral("rid"), m_ids.at(m_pos));
    if (versioned) values.insert(QStringLiteral("ver"), m_loaded.at(m_columns.size()));
    QSqlQuery &q = m_update->run(values);
    std::optional<QVector<QVariant>> stored;
    if (m_server && q.next()) {
        stored.emplace(q.record().count());
        for (int i = 0; i < stored->size(); ++i)
            (*stored)[i] = q.value(i);
    }
    sql::finish(q);
    return stored;
}

qint64 Dataset::insertRow(const QStringList &names, const QStringList &marks,
                          const QVariantMap &values)
{
    const QString doing = QStringLiteral("保存记录");
    const QString statement =
        names.isEmpty()
            ? QStringLiteral("insert into %1 default values").arg(m_table)
            : QStringLiteral("insert into %1 (%2) values (%3)")
                  .arg(m_table, names.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
    if (m_server) {
        // The server hands back the new row's id only when asked.
        QSqlQuery q =
            sql::exec(database(), statement + QStringLiteral(" returning rowid"), values, doing);
        return q.next() ? q.value(0).toLongLong() : -1;
    }
    return sql::exec(database(), statement, values, doing).lastInsertId().toLongLong();
}

void Dataset::runAlongside(const std::function<void()> &alsoDo, qint64 newId)
{
    m_postingId = m_state == State::Insert ? newId : m_pos >= 0 ? m_ids.at(m_pos) : -1;
    const struct Done
    {
        qint64 &id;
        ~Done() { id = -1; }
    } done{m_postingId};
    alsoDo();
}

void Dataset::post(const std::function<void()> &alsoDo, Write writeRow)
{
    if (!isOpen()) throw AppError(QStringLiteral("数据集没有打开。"));
    const bool pending = m_state == State::Edit || m_state == State::Insert;
    if (!pending && !alsoDo) return;

    // Check every value before anything is written.
    QStringList names, marks;
    QVariantMap values;
    for (int i = 0; i < m_columns.size(); ++i) {
        const bool write = m_state == State::Insert ? !m_buffer.at(i).isNull() : m_changed.at(i);
        if (pending && write) {
            const QString key = QStringLiteral("v%1").arg(i);
            names << m_columns.at(i).sqlName;
            marks << QLatin1Char(':') + key;
            values.insert(key, storageValue(m_columns.at(i), m_buffer.at(i)));
        }
    }
    const QSqlDatabase db = database();
    // On a server the insert, or the update that asks for the loaded version, is one statement
    // and atomic by itself: a transaction around it would only add two round trips. Anything
    // else (a row checked and then written, rows of other tables) goes in one.
    const bool single =
        m_server && !alsoDo && (m_state == State::Insert || (m_versionColumn && !m_rowMissing));
    std::optional<sql::Transaction> tx;
    if (!single) tx.emplace(db);
    // The server's audit keeps the rows of other tables with the entry of a store that changes
    // them.
    if (writeRow == Write::Always && m_server)
        sql::execUnprepared(db,
                            QStringLiteral("select set_config('lumarel.with_rows', 'on', true)"),
                            QStringLiteral("保存记录"));
    qint64 newId = -1;
    std::optional<QVector<QVariant>> stored; // the row as the server's update left it
    if (m_state == State::Insert) {
        newId = insertRow(names, marks, values);
    } else if (m_pos >= 0) {
        // The row (and the work that belongs to it) must still be the one that was loaded. On a
        // server the update itself asks for the loaded version; only when it finds none is
        // the row read to tell what became of it.
        // A server's row is also written for rows of other tables that belong to it: that
        // locks it, raises its version and records the change once, with those rows.
        const bool touch = writeRow == Write::Always && m_server && m_versionColumn;
        const bool write = (m_state == State::Edit && !names.isEmpty()) || touch;
        if (write && m_server && m_versionColumn && !m_rowMissing) {
            stored = updateRow(names, marks, values);
            if (!stored) {
                checkUnchanged(false);
                throw ConflictError(ConflictError::Kind::Changed,
                                    conflictText(ConflictError::Kind::Changed, false));
            }
        } else {
            checkUnchanged(false);
            if (write) stored = updateRow(names, marks, values);
        }
    }
    if (alsoDo) runAlongside(alsoDo, newId); // rows of other tables: the row stays as stored
    if (tx) tx->commit();

    if (m_state == State::Insert) {
        m_ids.insert(m_insertPos, newId);
        m_pos = m_insertPos;
        m_bof = m_eof = false;
    }
    m_state = State::Browse;
    m_insertPos = m_returnPos = -1;
    if (stored) {
        m_changed = QVector<bool>(m_columns.size(), false);
        m_rowMissing = false;
        m_buffer = m_loaded = *stored;
    } else {
        loadCurrent(); // what the table now holds (dates and numbers in stored form)
    }
}

void Dataset::cancel()
{
    if (m_state == State::Insert) {
        m_state = State::Browse;
        setPosition(m_returnPos);
    } else if (m_state == State::Edit) {
        m_state = State::Browse;
        loadCurrent();
    }
    m_insertPos = m_returnPos = -1;
}

void Dataset::remove(const std::function<void()> &alsoDo)
{
    if (!isOpen()) throw AppError(QStringLiteral("数据集没有打开。"));
    if (m_state == State::Insert) {
        cancel();
        return;
    }
    if (m_pos < 0) throw AppError(QStringLiteral("数据表已空，不能删除!"));
    {
        sql::Transaction tx(database());
        checkUnchanged(true); // never delete a row that is not the one shown
        sql::exec(database(), QStringLiteral("delete from %1 where rowid = :rid").arg(m_table),
                  {{QStringLiteral("rid"), m_ids.at(m_pos)}}, QStringLiteral("删除记录"));
        if (alsoDo) runAlongside(alsoDo, -1);
        tx.commit();
    }
    m_ids.removeAt(m_pos);
    m_state = State::Browse;
    const int next = qMin(m_pos, m_ids.size() - 1);
    m_bof = next <= 0;
    m_eof = next >= m_ids.size() - 1;
    setPosition(next);
}

bool Dataset::isNull(const QString &name) const
{
    return m_buffer.value(columnIndex(name)).isNull();
}

QVariant Dataset::value(const QString &name) const
{
    return m_buffer.value(columnIndex(name));
}

QString Dataset::text(const QString &name) const
{
    const QVariant v = value(name);
    if (v.isNull()) return {};
    if (v.typeId() == QMetaType::QDateTime) return datetext::toStorage(v.toDateTime());
    if (v.typeId() == QMetaType::Double) {
        // Shortest form that reads back to the same number.
        return QString::number(v.toDouble(), 'f', QLocale::FloatingPointShortest);
    }
    return v.toString();
}

std::optional<QDateTime> Dataset::dateTime(const QString &name) const
{
    const QVariant v = value(name);
    if (v.isNull()) return std::nullopt;
    if (v.typeId() == QMetaType::QDateTime || v.typeId() == QMetaType::QDate) {
        const QDateTime dt = v.toDateTime();
        return dt.isValid() ? std::optional<QDateTime>(dt) : std::nullopt;
    }
    return datetext::parse(v.toString(), currentYear());
}

double Dataset::number(const QString &name) const
{
    const QVariant v = value(name);
    bool ok = false;
    const double d = v.toString().trimmed().toDouble(&ok);
    return ok ? d : 0.0;
}

int Dataset::integer(const QString &name) const
{
    const QVariant v = value(name);
    bool ok = false;
    const QString s = v.toString().trimmed();
    const qlonglong i = s.toLongLong(&ok);
    if (ok)
        return static_cast<int>(qBound(qlonglong(std::numeric_limits<int>::min()), i,
                                       qlonglong(std::numeric_limits<int>::max())));
    // A number in another form ("1e300", "inf") is held to the same bounds; no number gives 0.
    const double d = s.toDouble(&ok);
    if (!ok || std::isnan(d)) return 0;
    return static_cast<int>(qBound(double(std::numeric_limits<int>::min()), d,
                                   double(std::numeric_limits<int>::max())));
}

void Dataset::setValue(const QString &name, const QVariant &v)
{
    const int i = columnIndex(name);
    if (m_state == State::Browse) edit();
    m_buffer[i] = v;
    // Setting what was read leaves the column alone: a value another program stored in a form
    // this program would not write (a floor area "12,5") stays as it is unless it is edited.
    // A null text is shown as the empty text: setting that back is no edit either.
    const bool shownNull = i < m_loaded.size() && m_loaded.at(i).isNull() &&
                           v.typeId() == QMetaType::QString && v.toString().isEmpty();
    m_changed[i] = m_state == State::Insert || i >= m_loaded.size() ||
                   (!sameValue(v, m_loaded.at(i)) && !shownNull);
}
