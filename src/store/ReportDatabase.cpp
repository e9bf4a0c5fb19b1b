#include "ReportDatabase.h"

#include "AppError.h"
#include "Dataset.h"
#include "FileReason.h"
#include "MessageDetails.h"
#include "ReportGrading.h"
#include "ReportPhotos.h"
#include "Responsive.h"
#include "SafeFile.h"
#include "Schema.h"
#include "Sql.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <sqlite3.h>
#include <thread>
#include <utility>

namespace reportdb {

namespace {

// SQLite URI for a local path: only the characters that URIs give a meaning need escaping.
QString uriFor(const QString &path, const char *mode)
{
    QString p = QDir::fromNativeSeparators(QFileInfo(path).absoluteFilePath());
    p.replace(QLatin1Char('%'), QLatin1String("%25"));
    p.replace(QLatin1Char('?'), QLatin1String("%3f"));
    p.replace(QLatin1Char('#'), QLatin1String("%23"));
    return QStringLiteral("file:") + p + QStringLiteral("?mode=") + QLatin1String(mode);
}

QString openFailure(const QString &path, const QString &why)
{
    return QStringLiteral("打开数据库 %1 错误:\n%2").arg(QDir::toNativeSeparators(path), why);
}

// How long a statement waits for another connection (window or program) to let go of the file:
// long enough for any save of a report, short enough not to freeze the window.
constexpr int BusyTimeoutMs = 2000;

// A connection owned by the returned object; throws AppError with the reason.
sql::Connection connect(const QString &path, const QString &connectionName, const char *mode)
{
    sql::Connection owner(connectionName);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    db.setDatabaseName(uriFor(path, mode));
    db.setConnectOptions(
        QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(BusyTimeoutMs));
    if (!db.open()) {
        const QString why = sql::reason(db.lastError());
        db = QSqlDatabase();
        throw AppError(openFailure(path, why));
    }
    return owner;
}

// Every commit is on the disk before the save says so. (Set after the checks: it reads the
// schema and would wait a second time for a file another program holds.)
void syncFully(const QSqlDatabase &db)
{
    QSqlQuery(db).exec(QStringLiteral("PRAGMA synchronous=FULL"));
}

// SQLite's type affinity of a declared type.
QString affinity(const QString &declared)
{
    const QString t = declared.toUpper();
    if (t.contains(QLatin1String("INT"))) return QStringLiteral("INTEGER");
    if (t.contains(QLatin1String("CHAR")) || t.contains(QLatin1String("CLOB")) ||
        t.contains(QLatin1String("TEXT")))
        return QStringLiteral("TEXT");
    if (t.contains(QLatin1String("BLOB")) || t.trimmed().isEmpty()) return QStringLiteral("BLOB");
    if (t.contains(QLatin1String("REAL")) || t.contains(QLatin1String("FLOA")) ||
        t.contains(QLatin1String("DOUB")))
        return QStringLiteral("REAL");
    return QStringLiteral("NUMERIC");
}

// Whether a declared type stores and checks values the way ours does.
bool sameType(const QString &declared, const QString &expected)
{
    const Dataset::Column a = Dataset::describeColumn(QString(), declared);
    const Dataset::Column b = Dataset::describeColumn(QString(), expected);
    return a.kind == b.kind && a.maxLength == b.maxLength &&
           affinity(declared) == affinity(expected);
}

QString normalisedSql(QString text)
{
    text = text.toLower();
    text.replace(QLatin1String("if not exists"), QLatin1String(" "));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return text.replace(blanks, QStringLiteral(" ")).trimmed();
}

quint32 bigEndian32(const uchar *p)
{
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

// The file's structure, read as it lies on disk (the caller holds a read lock): the header, the
// number of pages, the free-page list and the first page of every table and index. This finds in
// milliseconds what a truncated or overwritten file shows, where a full check would read the
// whole file (most of a second for 100,000 reports); a damaged page further inside a table
// shows when the reports are read. Empty when sound, else what is wrong.
class StructureCheck
{
public:
    explicit StructureCheck(const QString &path) : m_file(path) {}

    QString header()
    {
        if (!m_file.open(QIODevice::ReadOnly))
            return QStringLiteral("不能读取文件：%1").arg(filereason::ofFile(m_file));
        const QByteArray h = m_file.read(100);
        if (h.size() < 100) return QStringLiteral("文件头不完整");
        const auto *b = reinterpret_cast<const uchar *>(h.constData());
        m_pageSize = (quint32(b[16]) << 8) | b[17];
        if (m_pageSize == 1) m_pageSize = 65536;
        if (m_pageSize < 512 || m_pageSize > 65536 || (m_pageSize & (m_pageSize - 1)) != 0)
            return QStringLiteral("页大小 %1 无效").arg(m_pageSize);
        const qint64 size = m_file.size();
        if (size % m_pageSize != 0) return QStringLiteral("文件长度 %1 不是整页").arg(size);
        m_pages = quint32(size / m_pageSize);
        // In WAL mode the file alone is not the database: its header and pages may lag behind.
        m_wal = b[18] == 2 || b[19] == 2;
        if (m_wal) return {};
        const quint32 counted = bigEndian32(b + 28);
        // The header's page count is valid when its change counter matches (as SQLite reads it).
        if (counted != 0 && bigEndian32(b + 24) == bigEndian32(b + 92) && counted > m_pages)
            return QStringLiteral("文件被截断：应有 %1 页，只有 %2 页").arg(counted).arg(m_pages);
        if (counted != 0 && bigEndian32(b + 24) == bigEndian32(b + 92)) m_pages = counted;
        return freeList(bigEndian32(b + 32), bigEndian32(b + 36));
    }

    // Index roots hold index b-tree pages; table roots table b-tree pages, or index pages for
    // a table without row ids.
    QString root(const QString &name, qint64 page, bool isIndex)
    {
        if (m_wal) return {};
        if (page < 1 || page > m_pages)
            return QStringLiteral("%1 的起始页 %2 不在文件中").arg(name).arg(page);
        const QByteArray kind = readAt((page - 1) * m_pageSize + (page == 1 ? 100 : 0), 1);
        const uchar k = kind.isEmpty() ? 0 : uchar(kind.at(0));
        const bool ok = k == 2 || k == 10 || (!isIndex && (k == 5 || k == 13));
        return ok ? QString() : QStringLiteral("%1 的起始页 %2 已损坏").arg(name).arg(page);
    }

private:
    QByteArray readAt(qint64 offset, qint64 length)
    {
        if (!m_file.seek(offset)) return {};
        return m_file.read(length);
    }

    QString freeList(quint32 trunk, quint32 count)
    {
        if (count >= m_pages) return QStringLiteral("空闲页数 %1 超出文件").arg(count);
        quint32 seen = 0;
        while (trunk != 0) {
            if (trunk > m_pages || seen >= count) return QStringLiteral("空闲页列表已损坏");
            const QByteArray p = readAt(qint64(trunk - 1) * m_pageSize, m_pageSize);
            if (p.size() != qsizetype(m_pageSize)) return QStringLiteral("空闲页列表已损坏");
            const auto *b = reinterpret_cast<const uchar *>(p.constData());
            const quint32 leaves = bigEndian32(b + 4);
            if (leaves > m_pageSize / 4 - 2) return QStringLiteral("空闲页列表已损坏");
            for (quint32 i = 0; i < leaves; ++i) {
                const quint32 leaf = bigEndian32(b + 8 + 4 * i);
                if (leaf < 2 || leaf > m_pages) return QStringLiteral("空闲页列表已损坏");
            }
            seen += 1 + leaves;
            trunk = bigEndian32(b);
        }
        return seen == count ? QString() : QStringLiteral("空闲页列表已损坏");
    }

    QFile m_file;
    quint32 m_pageSize = 0;
    quint32 m_pages = 0;
    bool m_wal = false;
};

// Why the open connection is no report database of ours, or empty when it is one. Reads only.
class Verifier
{
public:
    Verifier(const QSqlDatabase &db, QString path) : m_db(db), m_path(std::move(path)) {}

    QString check()
    {
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        // One read transaction: the file stays as read (no other program commits) until the end.
        if (!q.exec(QStringLiteral("BEGIN"))) return failure(q.lastError());
        const QString why = checkLocked();
        QSqlQuery(m_db).exec(QStringLiteral("COMMIT"));
        return why;
    }

    bool hasIndex() const { return m_hasIndex; }
    bool hasTrigger() const { return m_hasTrigger; }

private:
    QString checkLocked()
    {
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        if (!q.exec(
                QStringLiteral("select type, name, tbl_name, sql, rootpage from sqlite_master")))
            return failure(q.lastError());
        StructureCheck structure(m_path);
        QString damage = structure.header();
        QHash<QString, QString> tableSql; // lower-case table name -> create statement
        QHash<QString, QString> otherKinds;
        while (q.next()) {
            const QString type = q.value(0).toString();
            const QString name = q.value(1).toString();
            const QString table = q.value(2).toString().toLower();
            const QString text = q.value(3).toString();
            if (type == QLatin1String("table"))
                tableSql.insert(name.toLower(), text);
            else
                otherKinds.insert(name.toLower(), type);
            if (type == QLatin1String("trigger") &&
                (table == QLatin1String("projecttab") || table == QLatin1String("calcudata")) &&
                normalisedSql(text) != normalisedSql(schema::CreateProjectTabIdTrigger))
                m_foreignTriggers << name;
            if (type == QLatin1String("index") && name == QLatin1String("CalcuDataFileNo"))
                m_hasIndex = true;
            const qint64 root = q.value(4).toLongLong();
            if (damage.isEmpty() &&
                (type == QLatin1String("table") || type == QLatin1String("index")) && root > 0)
                damage = structure.root(name, root, type == QLatin1String("index"));
        }
        if (q.lastError().isValid()) return failure(q.lastError());
        if (!damage.isEmpty())
            return QStringLiteral("数据库文件已损坏，不能使用（%1）。").arg(damage);
        q.finish();

        for (const QString &table : {QStringLiteral("ProjectTab"), QStringLiteral("CalcuData")}) {
            const QString key = table.toLower();
            if (!tableSql.contains(key)) {
                if (otherKinds.contains(key))
                    return notOurs(QStringLiteral("%1 不是数据表。").arg(table));
                return notOurs(QStringLiteral("数据库中没有鉴定报告数据表 %1。").arg(table));
            }
            const QString create = tableSql.value(key).toLower();
            if (create.startsWith(QLatin1String("create virtual")))
                return notOurs(QStringLiteral("%1 是虚拟表。").arg(table));
            if (create.contains(QLatin1String("without rowid")))
                return notOurs(QStringLiteral("数据表 %1 没有行号（WITHOUT ROWID）。").arg(table));
            const QString why = checkColumns(table, table == QLatin1String("ProjectTab")
                                                        ? schema::projectTabDecls()
                                                        : schema::calcuDataDecls());
            if (!why.isEmpty()) return why;
        }
        // The tables kept beside the reports (how each is graded, its photos), where there are
        // any, must be ours to be read.
        const std::pair<QString, const QList<schema::ColumnDecl> *> beside[] = {
            {QStringLiteral("ReportGrading"), &schema::reportGradingDecls()},
            {QStringLiteral("ReportPhoto"), &schema::reportPhotoDecls()}};
        for (const auto &[table, decls] : beside) {
            const QString key = table.toLower();
            if (tableSql.contains(key)) {
                if (const QString why = checkColumns(table, *decls); !why.isEmpty()) return why;
            } else if (otherKinds.contains(key)) {
                return notOurs(QStringLiteral("%1 不是数据表。").arg(table));
            }
        }
        if (!m_foreignTriggers.isEmpty())
            return notOurs(QStringLiteral("数据库含有不属于本程序的触发器 %1。")
                               .arg(m_foreignTriggers.join(QStringLiteral("、"))));
        m_hasTrigger =
            otherKinds.value(QStringLiteral("projecttabidentity")) == QLatin1String("trigger");
        return {};
    }

    static QString notOurs(const QString &what)
    {
        return QStringLiteral("不是报告数据库：%1").arg(what);
    }

    static QString failure(const QSqlError &error)
    {
        // A file another program holds is not damaged.
        if (sql::isBusy(error)) return sql::reason(error) + QStringLiteral("。");
        const int code = sql::resultCode(error);
        if (code == 11 || code == 26) // SQLITE_CORRUPT, SQLITE_NOTADB
            return QStringLiteral("数据库文件已损坏，不能使用：%1。").arg(sql::reason(error));
        return QStringLiteral("不能读取数据库：%1。").arg(sql::reason(error));
    }

    QString checkColumns(const QString &table, const QList<schema::ColumnDecl> &expected)
    {
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        // table_xinfo also lists generated and hidden columns, which table_info leaves out.
        if (!q.exec(QStringLiteral("PRAGMA table_xinfo(%1)").arg(table)))
            return failure(q.lastError());
        QHash<QString, QString> found; // lower-case name -> declared type
        QStringList hidden, extra, missing, wrongType;
        while (q.next()) {
            const QString name = q.value(1).toString();
            const QString type = q.value(2).toString();
            if (q.value(6).toInt() != 0) hidden << name;
            found.insert(name.toLower(), type);
            bool known = false;
            for (const schema::ColumnDecl &d : expected) {
                if (d.name.compare(name, Qt::CaseInsensitive) == 0) {
                    known = true;
                    if (!sameType(type, d.type))
                        wrongType
                            << QStringLiteral("%1 的类型是“%2”，应为“%3”").arg(name, type, d.type);
                }
            }
            if (!known && q.value(6).toInt() == 0) extra << name;
        }
        if (q.lastError().isValid()) return failure(q.lastError());
        for (const schema::ColumnDecl &d : expected) {
            if (!found.contains(d.name.toLower())) missing << d.name;
        }
        const QString sep = QStringLiteral("、");
        QStringList problems;
        if (!hidden.isEmpty())
            problems << QStringLiteral("含有生成列或隐藏列 %1").arg(hidden.join(sep));
        if (!missing.isEmpty()) problems << QStringLiteral("缺少列 %1").arg(missing.join(sep));
        if (!extra.isEmpty()) problems << QStringLiteral("多出列 %1").arg(extra.join(sep));
        if (!wrongType.isEmpty())
            problems << QStringLiteral("列 %1").arg(wrongType.join(QStringLiteral("；列 ")));
        if (problems.isEmpty()) return {};
        return notOurs(
            QStringLiteral("数据表 %1 %2。").arg(table, problems.join(QStringLiteral("；"))));
    }

    QSqlDatabase m_db;
    QString m_path;
    QStringList m_foreignTriggers;
    bool m_hasIndex = false;
    bool m_hasTrigger = false;
};

// PRAGMA quick_check over the whole file on a thread of its own: it reads every page (seconds
// for a large file, most of a processor), so it starts only once the user begins to edit (or
// at the first write): a file only browsed costs nothing of it. Only the first write waits.
class QuickCheck
{
public:
    explicit QuickCheck(QString path) : m_path(std::move(path)) {}
    ~QuickCheck()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
            if (m_handle) sqlite3_interrupt(m_handle);
        }
        if (m_worker.joinable()) m_worker.join();
    }
    QuickCheck(const QuickCheck &) = delete;
    QuickCheck &operator=(const QuickCheck &) = delete;

    // Starts the check unless it runs already.
    void start()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_worker.joinable()) m_worker = std::thread([this] { run(m_path); });
    }

    // What is wrong with the file, empty when it is sound. Waits for the check, letting the
    // windows paint meanwhile.
    QString damage()
    {
        start();
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_done) {
            m_changed.wait_for(lock, std::chrono::milliseconds(responsive::TickMs));
            lock.unlock();
            responsive::tick();
            lock.lock();
        }
        return m_damage;
    }

private:
    void run(const QString &path)
    {
        responsive::yieldToWindows();
        QString damage;
        const QString name = uniqueConnectionName(QStringLiteral("quickcheck"));
        try {
            const sql::Connection owner = connect(path, name, "ro");
            const QSqlDatabase db = owner.database();
            {
                const std::lock_guard<std::mutex> lock(m_mutex);
                const QVariant v = db.driver()->handle();
                if (qstrcmp(v.typeName(), "sqlite3*") == 0)
                    m_handle = *static_cast<sqlite3 *const *>(v.constData());
                if (m_stop) return;
            }
            QSqlQuery q(db);
            q.setForwardOnly(true);
            if (!q.exec(QStringLiteral("PRAGMA quick_check(5)"))) {
                damage = sql::reason(q.lastError());
            } else {
                QStringList problems;
                while (q.next()) {
                    const QString line = q.value(0).toString();
                    if (line != QLatin1String("ok")) problems << line;
                }
                if (q.lastError().isValid()) problems << sql::reason(q.lastError());
                damage = problems.join(QStringLiteral("；"));
            }
            q.finish();
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_handle = nullptr;
        } catch (const AppError &e) {
            damage = e.message();
        }
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_handle = nullptr;
        m_damage = damage;
        m_done = true;
        m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    sqlite3 *m_handle = nullptr;
    bool m_stop = false;
    bool m_done = false;
    QString m_damage;
    QString m_path;
    std::thread m_worker;
};

// The checks that wait for a connection's first write, by connection name.
std::mutex pendingChecksMutex;
QHash<QString, std::weak_ptr<QuickCheck>> pendingChecks;

// A file of ours from an older version lacks the ID trigger and the CalcuData index. They are
// added by the first store, in its own transaction, once the whole file is known to be sound:
// nothing is written into a file whose damage only a full read would find.
void addMissingOnFirstWrite(const QString &path, const QString &connectionName, bool index,
                            bool trigger)
{
    auto check = std::make_shared<QuickCheck>(path);
    {
        const std::lock_guard<std::mutex> lock(pendingChecksMutex);
        pendingChecks.removeIf([](const auto &entry) { return entry.value().expired(); });
        pendingChecks.insert(connectionName, check);
    }
    sql::setWriteGate(connectionName, [check, path, index, trigger](const QSqlDatabase &db) {
        const QString damage = check->damage();
        if (!damage.isEmpty())
            throw AppError(messagedetails::withDetails(
                QStringLiteral("数据库文件 %1 已损坏，不能写入：为免损坏更多内容，没有写入任何"
                               "修改。")
                    .arg(QDir::toNativeSeparators(path)),
                QStringLiteral("SQLite 完整性检查的结果：\n") + damage));
        if (index) sql::exec(db, schema::CreateCalcuDataIndex);
        if (trigger) sql::exec(db, schema::CreateProjectTabIdTrigger);
    });
}

} // namespace

QString uniqueConnectionName(const QString &prefix)
{
    return sql::uniqueConnectionName(prefix);
}

QSqlDatabase open(const QString &path, const QString &connectionName)
{
    const QFileInfo info(path);
    if (!info.exists()) throw AppError(openFailure(path, QStringLiteral("文件不存在。")));
    if (info.isDir())
        throw AppError(openFailure(path, QStringLiteral("这是一个文件夹，不是数据库文件。")));
    // A pipe or a device would block the window for good: only a regular file is opened.
    QFile file;
    const QString unreadable = SafeFile::openRegular(file, path);
    if (!unreadable.isEmpty())
        throw AppError(openFailure(path, QStringLiteral("不能读取文件：%1。").arg(unreadable)));
    const QByteArray header = file.read(16);
    file.close();
    if (header.isEmpty())
        throw AppError(openFailure(path, QStringLiteral("文件是空的，不是报告数据库。")));
    if (header != QByteArray("SQLite format 3\0", 16))
        throw AppError(openFailure(path, QStringLiteral("文件格式不对，不是报告数据库。")));

    sql::Connection owner = connect(path, connectionName, "rw");
    QSqlDatabase db = owner.database();
    Verifier verifier(db, path);
    const QString why = verifier.check();
    if (!why.isEmpty()) {
        db = QSqlDatabase();
        throw AppError(openFailure(path, why)); // the owner closes and removes the connection
    }
    syncFully(db);
    if (!verifier.hasIndex() || !verifier.hasTrigger())
        addMissingOnFirstWrite(path, connectionName, !verifier.hasIndex(), !verifier.hasTrigger());
    owner.release();
    return db;
}

sql::Connection openConnection(const QString &path, const QString &prefix)
{
    const QString name = uniqueConnectionName(prefix);
    open(path, name);
    return sql::Connection(name);
}

void prepareWrites(const QString &connectionName)
{
    std::shared_ptr<QuickCheck> check;
    {
        const std::lock_guard<std::mutex> lock(pendingChecksMutex);
        check = pendingChecks.value(connectionName).lock();
        if (!check) pendingChecks.remove(connectionName);
    }
    if (check) check->start();
}

void close(const QString &connectionName)
{
    sql::Connection(connectionName).reset();
}

void create(const QString &path)
{
    const QFileInfo info(path);
    if (info.exists())
        throw AppError(QStringLiteral("创建数据库 %1 错误:\n文件已存在。")
                           .arg(QDir::toNativeSeparators(path)));
    // Built in a temporary file beside the target, then renamed: no half-made file is left,
    // not even after a kill (SafeFile removes such leftovers at its next write here).
    QString why;
    try {
        SafeFile out(path);
        out.open();
        {
            sql::Connection owner =
                connect(out.tempPath(), uniqueConnectionName(QStringLiteral("create")), "rwc");
            const QSqlDatabase db = owner.database();
            syncFully(db);
            sql::exec(db, schema::CreateProjectTab);
            sql::exec(db, schema::CreateCalcuData);
            sql::exec(db, schema::CreateProjectTabIdTrigger);
            sql::exec(db, schema::CreateCalcuDataIndex);
            sql::exec(db, reportgrading::CreateTable);
            sql::exec(db, reportphotos::CreateTable);
            sql::exec(db, reportphotos::CreateIndex);
        }
        out.commit();
    } catch (const AppError &e) {
        why = e.message();
    }
    if (!why.isEmpty())
        throw AppError(
            QStringLiteral("创建数据库 %1 错误:\n%2").arg(QDir::toNativeSeparators(path), why));
}

} // namespace reportdb
