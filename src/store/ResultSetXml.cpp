#include "ResultSetXml.h"

#include "AppError.h"
#include "FileReason.h"
#include "RawSqlite.h"
#include "Responsive.h"
#include "SafeFile.h"
#include "Sql.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QXmlStreamWriter>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <sqlite3.h>
#include <string>
#include <sys/statvfs.h>
#include <vector>

namespace {

// Bytes free for an ordinary user on the disk of the folder, and the disk's size; -1 when unknown.
std::pair<qint64, qint64> diskSpace(const QString &folder)
{
    struct statvfs st = {};
    if (::statvfs(QFile::encodeName(folder).constData(), &st) != 0) return {-1, -1};
    return {qint64(st.f_bavail) * qint64(st.f_frsize), qint64(st.f_blocks) * qint64(st.f_frsize)};
}

void checkRoom(const QString &path, qint64 keepFree)
{
    if (keepFree <= 0) return;
    const qint64 free = diskSpace(QFileInfo(path).absolutePath()).first;
    if (free >= 0 && free < keepFree)
        throw NoRoomError(QStringLiteral("磁盘剩余空间不足（还剩 %1 MB，须留出 %2 MB），"
                                         "没有写入查询结果文件 %3。")
                              .arg(free >> 20)
                              .arg(keepFree >> 20)
                              .arg(QDir::toNativeSeparators(path)));
}

// Rows written between two looks at the free space, and read under one transaction.
constexpr int RowsPerRoomCheck = 256;

} // namespace

qint64 resultSetKeepFree(const QString &path)
{
    constexpr qint64 OneGigabyte = qint64(1) << 30;
    const qint64 size = diskSpace(QFileInfo(path).absolutePath()).second;
    return std::max(OneGigabyte, size > 0 ? size / 10 : 0);
}

ResultSetSource resultSetOf(const Dataset &ds, const QString &databasePath)
{
    return {databasePath, ds.tableName(), ds.columns(), ds.rowIds()};
}

namespace {

// Memory that starts on a block of the disk, so that whole blocks of it can be written past
// the page cache.
template <typename T> struct BlockAligned
{
    using value_type = T;
    BlockAligned() = default;
    template <typename U> explicit BlockAligned(const BlockAligned<U> &) {}
    static T *allocate(size_t n)
    {
        return static_cast<T *>(
            ::operator new(n * sizeof(T), std::align_val_t(SafeFile::DirectAlignment)));
    }
    static void deallocate(T *p, size_t)
    {
        ::operator delete(p, std::align_val_t(SafeFile::DirectAlignment));
    }
    bool operator==(const BlockAligned &) const { return true; }
    bool operator!=(const BlockAligned &) const { return false; }
};

// The XML of the rows, written as QXmlStreamWriter with auto-formatting writes it, byte for
// byte, but straight from SQLite's UTF-8 into one buffer that is reused: a result set of a
// gigabyte is written at the speed of the disk. A value the quick way cannot vouch for (a
// control character, bytes that are no UTF-8) goes through QXmlStreamWriter itself.
class RowWriter
{
public:
    explicit RowWriter(SafeFile &file) : m_file(file)
    {
        m_out.reserve(BufferSize + 65536);
        // Nothing reads the file soon; a gigabyte of it must not wait for the page cache.
        m_file.bypassCache();
    }

    void append(const char *data, size_t size)
    {
        m_out.append(data, size);
        if (m_out.size() < BufferSize) return;
        // Whole blocks only; the rest stays for the next.
        const size_t whole = m_out.size() - m_out.size() % SafeFile::DirectAlignment;
        m_file.write(m_out.data(), qint64(whole));
        m_out.erase(0, whole);
    }
    void append(const QByteArray &bytes) { append(bytes.constData(), size_t(bytes.size())); }
    void flush()
    {
        if (m_out.empty()) return;
        m_file.write(m_out.data(), qint64(m_out.size()));
        m_out.clear();
    }

    // One value as element text; false when it is not plain UTF-8 the quick way writes alike.
    bool escaped(const unsigned char *p, int size)
    {
        const unsigned char *const end = p + size;
        const unsigned char *run = p;
        const size_t before = m_out.size();
        const auto refuse = [&] {
            m_out.resize(before);
            return false;
        };
        const auto keep = [&](const unsigned char *upTo) {
            m_out.append(reinterpret_cast<const char *>(run), size_t(upTo - run));
        };
        while (p < end) {
            const unsigned char b = *p;
            if (b >= 0x80) {
                // Most characters: runs of three bytes led by E1..EC or EE, which can be
                // neither overlong, nor a surrogate, nor U+FFFE or U+FFFF.
                const unsigned char *q = p;
                while (end - q >= 3 && (unsigned(q[0] - 0xE1) <= 0xEC - 0xE1 || q[0] == 0xEE) &&
                       (q[1] & 0xC0) == 0x80 && (q[2] & 0xC0) == 0x80)
                    q += 3;
                if (q != p) {
                    p = q;
                    continue;
                }
                const int n = utf8Length(p, end);
                if (n == 0) return refuse();
                p += n;
                continue;
            }
            if (b >= 0x20 && b != '<' && b != '>' && b != '&' && b != '"') {
                ++p;
                continue;
            }
            if (b < 0x20 && b != '\t' && b != '\n') return refuse();
            keep(p);
            switch (b) {
            case '<':
                m_out.append("&lt;");
                break;
            case '>':
                m_out.append("&gt;");
                break;
            case '&':
                m_out.append("&amp;");
                break;
            case '"':
                m_out.append("&quot;");
                break;
            default:
                m_out.push_back(char(b));
                break;
            }
            run = ++p;
        }
        keep(end);
        return true;
    }

private:
    // Bytes of a well-formed UTF-8 character at p (no overlong forms, no surrogates, no
    // U+FFFE/U+FFFF), else 0.
    static int utf8Length(const unsigned char *p, const unsigned char *end)
    {
        const unsigned char b = *p;
        const auto cont = [&](int i) { return p + i < end && (p[i] & 0xC0) == 0x80; };
        if (b >= 0xC2 && b <= 0xDF) return cont(1) ? 2 : 0;
        if (b >= 0xE0 && b <= 0xEF) {
            if (!cont(1) || !cont(2)) return 0;
            const unsigned cp =
                (unsigned(b & 0x0F) << 12) | (unsigned(p[1] & 0x3F) << 6) | unsigned(p[2] & 0x3F);
            if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF) || cp >= 0xFFFE) return 0;
            return 3;
        }
        if (b >= 0xF0 && b <= 0xF4) {
            if (!cont(1) || !cont(2) || !cont(3)) return 0;
            const unsigned cp = (unsigned(b & 0x07) << 18) | (unsigned(p[1] & 0x3F) << 12) |
                                (unsigned(p[2] & 0x3F) << 6) | unsigned(p[3] & 0x3F);
            if (cp < 0x10000 || cp > 0x10FFFF) return 0;
            return 4;
        }
        return 0;
    }

    static constexpr size_t BufferSize = size_t(1) << 20;
    SafeFile &m_file;
    std::basic_string<char, std::char_traits<char>, BlockAligned<char>> m_out;
};

// What QXmlStreamWriter writes for a text, for the values the quick way leaves to it.
QByteArray escapedByQt(const QString &text)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter xml(&buffer);
    xml.writeStartElement(QStringLiteral("v"));
    xml.writeCharacters(QString());
    const qsizetype start = bytes.size();
    xml.writeCharacters(text);
    return bytes.mid(start);
}

// A value as the Qt SQLite driver hands it over, as text (what QVariant::toString gives).
QString valueText(sqlite3_stmt *s, int i)
{
    switch (sqlite3_column_type(s, i)) {
    case SQLITE_INTEGER:
        return QString::number(sqlite3_column_int64(s, i));
    case SQLITE_FLOAT:
        return QString::number(sqlite3_column_double(s, i), 'g', QLocale::FloatingPointShortest);
    case SQLITE_BLOB:
        return QString::fromUtf8(static_cast<const char *>(sqlite3_column_blob(s, i)),
                                 sqlite3_column_bytes(s, i));
    default:
        return QString(static_cast<const QChar *>(sqlite3_column_text16(s, i)),
                       sqlite3_column_bytes16(s, i) / 2);
    }
}

// Room for a double in its shortest form, fixed or with an exponent.
constexpr int NumberRoom = 400;

// A double as QString::number(v, 'g', QLocale::FloatingPointShortest) writes it: the fewest
// digits that read back as the same number, in fixed or exponent form, whichever is shorter
// (fixed when both are as long). Returns the length written to out (2 * NumberRoom bytes),
// 0 when it cannot.
int shortestNumber(double v, char *out)
{
    char *const sci = out + NumberRoom;
    const auto e = std::to_chars(sci, sci + NumberRoom, v, std::chars_format::scientific);
    if (e.ec != std::errc()) return 0;
    const int sciLength = int(e.ptr - sci);
    // The digits and the exponent of "-d.ddde+XX", written again without the exponent.
    const char *p = sci;
    const bool negative = *p == '-';
    if (negative) ++p;
    const char *const mark = static_cast<const char *>(std::memchr(p, 'e', size_t(e.ptr - p)));
    if (!mark) return 0; // inf
    char digits[32];
    int count = 0;
    for (const char *d = p; d < mark && count < int(sizeof digits); ++d) {
        if (*d != '.') digits[count++] = *d;
    }
    int exponent = 0;
    if (std::from_chars(mark + (mark[1] == '+' ? 2 : 1), e.ptr, exponent).ec != std::errc())
        return 0;
    if (exponent > NumberRoom / 2 || exponent < -NumberRoom / 2) {
        std::memmove(out, sci, size_t(sciLength));
        return sciLength;
    }
    char *f = out;
    if (negative) *f++ = '-';
    if (exponent < 0) {
        *f++ = '0';
        *f++ = '.';
        for (int i = -1; i > exponent; --i)
            *f++ = '0';
        std::memcpy(f, digits, size_t(count));
        f += count;
    } else {
        for (int i = 0; i <= std::max(exponent, count - 1); ++i) {
            if (i == exponent + 1) *f++ = '.';
            *f++ = i < count ? digits[i] : '0';
        }
    }
    const int fixedLength = int(f - out);
    if (fixedLength <= sciLength) return fixedLength;
    std::memmove(out, sci, size_t(sciLength));
    return sciLength;
}

} // namespace

namespace {

// Up to the rows, as the stream writer writes it.
QByteArray headOf(const ResultSetSource &source)
{
    QByteArray head;
    QBuffer buffer(&head);
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter xml(&buffer);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("recordset"));
    xml.writeAttribute(QStringLiteral("table"), source.table);
    xml.writeAttribute(QStringLiteral("count"), QString::number(source.rowIds.size()));
    xml.writeStartElement(QStringLiteral("fields"));
    for (const Dataset::Column &c : source.columns) {
        xml.writeStartElement(QStringLiteral("field"));
        xml.writeAttribute(QStringLiteral("name"), c.name);
        xml.writeAttribute(QStringLiteral("type"), c.declaredType);
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeStartElement(QStringLiteral("rows"));
    return head;
}

// Each column's element tags, made once.
struct RowTags
{
    std::vector<QByteArray> opening;
    std::vector<QByteArray> closing;
};

// The values of the row the statement stands on, after its "<row": the elements, or "/>" for a
// row of nulls only.
void writeRow(RowWriter &out, sqlite3_stmt *s, const RowTags &tags)
{
    char number[2 * NumberRoom];
    bool anyValue = false;
    for (size_t i = 0; i < tags.opening.size(); ++i) {
        const int c = int(i);
        const int type = sqlite3_column_type(s, c);
        // A missing element is a null value; so is infinity or NaN, which no reader of the
        // format takes for a number.
        if (type == SQLITE_NULL ||
            (type == SQLITE_FLOAT && !std::isfinite(sqlite3_column_double(s, c))))
            continue;
        out.append(anyValue ? "" : ">");
        anyValue = true;
        out.append(tags.opening[i]);
        bool done = false;
        if (type == SQLITE_TEXT) {
            const unsigned char *text = sqlite3_column_text(s, c);
            done = out.escaped(text, sqlite3_column_bytes(s, c));
        } else if (type == SQLITE_INTEGER) {
            const auto r =
                std::to_chars(number, number + sizeof number, sqlite3_column_int64(s, c));
            out.append(number, size_t(r.ptr - number));
            done = true;
        } else if (type == SQLITE_FLOAT) {
            const int n = shortestNumber(sqlite3_column_double(s, c), number);
            out.append(number, size_t(n));
            done = n > 0;
        }
        if (!done) out.append(escapedByQt(valueText(s, c)));
        out.append(tags.closing[i]);
    }
    out.append(anyValue ? "\n        </row>" : "/>");
}

// Rows are read in batches, each under one read transaction: taking the file's lock and giving it
// back for every row cost a third of the writing, and a batch is short enough that a report
// stored meanwhile waits for it only a few milliseconds. Within a transaction of the caller's
// BEGIN fails, and the rows are read within that.
class ReadBatch
{
public:
    explicit ReadBatch(sqlite3 *db) : m_db(db) {}
    ~ReadBatch() { end(); }
    ReadBatch(const ReadBatch &) = delete;
    ReadBatch &operator=(const ReadBatch &) = delete;

    void begin()
    {
        if (!m_open) m_open = sqlite3_exec(m_db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    void end()
    {
        if (m_open) sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
        m_open = false;
    }

private:
    sqlite3 *m_db;
    bool m_open = false;
};

} // namespace

bool writeResultSetXml(const ResultSetSource &source, const QSqlDatabase &db, const QString &path,
                       const std::atomic_bool *cancelled, qint64 keepFree)
{
    checkRoom(path, keepFree);
    sqlite3 *handle = rawsqlite::handleOf(db);
    if (!handle) throw AppError(QStringLiteral("读取查询结果失败：不是 SQLite 数据库连接。"));
    SafeFile file(path);
    file.open();
    RowWriter out(file);
    out.append(headOf(source));
    QStringList names;
    RowTags tags;
    for (const Dataset::Column &c : source.columns) {
        names << sql::quoted(c.name);
        tags.opening.push_back("\n            <" + c.name.toUtf8() + '>');
        tags.closing.push_back("</" + c.name.toUtf8() + '>');
    }
    const rawsqlite::Statement row(handle,
                                   QStringLiteral("select %1 from %2 where rowid = ?1")
                                       .arg(names.join(QLatin1Char(',')), source.table),
                                   QStringLiteral("读取查询结果失败"));
    sqlite3_stmt *s = row.get();
    bool anyRow = false;
    int written = 0;
    ReadBatch batch(handle);
    batch.begin();
    for (const qint64 id : source.rowIds) {
        if (cancelled && *cancelled) {
            file.cancel();
            return false;
        }
        if (++written % RowsPerRoomCheck == 0) {
            batch.end(); // the file is not held while the disk is looked at
            checkRoom(path, keepFree);
            batch.begin();
        }

        sqlite3_bind_int64(s, 1, id);
        const int rc = sqlite3_step(s);
        if (rc == SQLITE_ROW) { // a report deleted meanwhile is left out
            out.append(anyRow ? "\n        <row" : ">\n        <row");
            anyRow = true;
            writeRow(out, s, tags);
        } else if (rc != SQLITE_DONE) {
            sqlite3_reset(s);
            row.fail();
        }
        sqlite3_reset(s);
    }
    batch.end();
    out.append(anyRow ? "\n    </rows>\n</recordset>\n" : "/>\n</recordset>\n");
    out.flush();
    file.commit(); // a failed write of the stream is thrown here with its reason
    return true;
}

ResultSetWriter::~ResultSetWriter()
{
    cancel();
    wait();
}

void ResultSetWriter::cancel()
{
    if (m_cancelled) *m_cancelled = true;
}

void ResultSetWriter::wait()
{
    if (m_thread.joinable()) m_thread.join();
}

void ResultSetWriter::start(ResultSetSource source, const QString &path,
                            std::function<void(const QString &)> failed,
                            std::function<void(const QString &)> skipped, qint64 keepFree)
{
    cancel();
    wait();
    m_cancelled = std::make_shared<std::atomic_bool>(false);
    m_thread = std::thread([source = std::move(source), path, failed = std::move(failed),
                            skipped = std::move(skipped), keepFree, cancelled = m_cancelled] {
        responsive::yieldToWindows();
        QString why;
        try {
            // Read-only and on this thread only: Qt's connections belong to the thread that
            // opens them.
            const sql::Connection conn = sql::Connection::openSqlite(
                source.databasePath, QStringLiteral("resultset"),
                QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000"),
                QStringLiteral("读取查询结果"));
            writeResultSetXml(source, conn.database(), path, cancelled.get(),
                              keepFree >= 0 ? keepFree : resultSetKeepFree(path));
        } catch (const NoRoomError &e) {
            if (!*cancelled && skipped) skipped(e.message());
            return;
        } catch (const std::exception &e) {
            why = filereason::ofException(e);
        }
        if (!why.isEmpty() && !*cancelled && failed) failed(why);
    });
}
