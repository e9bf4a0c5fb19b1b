/*
 * Reads and edits an INI file kept as a list of raw GBK byte lines, decoding only what a lookup
 * needs. load splits the file into lines that point into one buffer. index builds the section
 * table lazily, and findKey builds each section's key table the first time one of its keys is
 * looked up. Any edit clears m_indexed, so the tables are rebuilt from the current lines. Writers
 * reload the file, apply setKey for each pair, and save through SafeFile, reloading once more if
 * the save throws.
 */
#include "IniFile.h"

#include "AppError.h"
#include "Gbk.h"
#include "SafeFile.h"

#include <QFile>

#include <cstring>
#include <limits>

namespace {

// Names are trimmed and case-folded, so " Name " and "NAME" find the same section or key.
QString folded(const QString &name)
{
    return name.trimmed().toCaseFolded();
}

// Section name of a header line "[name]", or a null string.
QString headerName(const QString &line)
{
    const QString t = line.trimmed();
    if (!t.startsWith(QLatin1Char('['))) return {};
    const int close = t.indexOf(QLatin1Char(']'));
    // A header without ']' takes the rest of the line as its name, and text after ']' is ignored,
    // so "[ Main ] x" gives "Main".
    return close < 0 ? t.mid(1).trimmed() : t.mid(1, close - 1).trimmed();
}

bool isAsciiBlank(char c)
{
    // The range '\t' to '\r' covers tab, line feed, vertical tab, form feed and carriage return.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// folded(headerName(...)) of an ASCII header line whose '[' is at `open`, without decoding: in
// ASCII, trimming drops only these blanks and case folding only lowers A-Z. Runaway files have
// hundreds of thousands of headers.
QString asciiHeaderId(const QByteArray &raw, qsizetype open)
{
    // Trailing blanks are dropped first, then the name is cut at the first ']' before that end,
    // then blanks are trimmed on both sides. fromLatin1 gives exact characters here because the
    // line is pure ASCII.
    qsizetype end = raw.size();
    while (end > open && isAsciiBlank(raw.at(end - 1)))
        --end;
    qsizetype from = open + 1;
    const qsizetype close = raw.indexOf(']', from);
    if (close >= 0 && close < end) end = close;
    while (from < end && isAsciiBlank(raw.at(from)))
        ++from;
    while (end > from && isAsciiBlank(raw.at(end - 1)))
        --end;
    QString id = QString::fromLatin1(raw.constData() + from, end - from);
    for (QChar &c : id) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) c = QChar(c.unicode() + 32);
    }
    return id;
}

} // namespace

IniFile::IniFile(QString path) : m_path(std::move(path))
{
    load();
}

void IniFile::load()
{
    m_lines.clear();
    m_data.clear();
    m_indexed = false;
    // A pipe or a device in place of the file would never end: it counts as missing.
    QFile file;
    // A non-empty result means the file could not be opened as a regular file, which leaves no
    // lines, so every read returns its default.
    if (!SafeFile::openRegular(file, m_path).isEmpty()) return;
    m_data = file.readAll();
    if (m_data.isEmpty()) return;
    // Lines are views into m_data: a runaway file of millions of lines costs no allocation per
    // line. A line replaced later holds its own bytes.
    qsizetype start = 0;
    for (;;) {
        const qsizetype newline = m_data.indexOf('\n', start);
        const qsizetype end = newline < 0 ? m_data.size() : newline;
        qsizetype length = end - start;
        // A CR before the LF is dropped, so CRLF and LF files give the same lines. save always
        // writes CRLF.
        if (length > 0 && m_data.at(end - 1) == '\r') --length;
        // fromRawData does not copy, so these lines depend on m_data staying unchanged. load
        // clears m_lines before m_data, so no view outlives its bytes.
        m_lines.append(QByteArray::fromRawData(m_data.constData() + start, length));
        if (newline < 0) break;
        start = newline + 1;
    }
    // A file ending in a newline leaves an empty last piece. It is dropped so that save does not
    // add a blank line each time. Because m_data is non-empty here, m_lines always has an entry.
    if (m_lines.last().isEmpty()) m_lines.removeLast();
}

void IniFile::index() const
{
    if (m_indexed) return;
    m_sections.clear();
    m_sectionEnds.clear();
    m_keys.clear();
    int open = -1; // the first header of its name whose section is still running
    for (int i = 0; i < m_lines.size(); ++i) {
        const QByteArray &raw = m_lines.at(i);
        // Only header lines are decoded here: a line whose first non-blank byte is '['.
        qsizetype at = 0;
        // std::strchr also matches the string's terminating NUL, so the extra test keeps NUL bytes
        // from counting as blanks.
        while (at < raw.size() && std::strchr(" \t\v\f\r", raw.at(at)) && raw.at(at) != '\0')
            ++at;
        if (at >= raw.size() || raw.at(at) != '[') continue;
        // Any header, even a duplicate, ends the running section. A duplicate header gets no entry
        // and leaves open at -1, so its lines belong to no indexed section and are never read.
        if (open >= 0) m_sectionEnds.insert(open, i);
        open = -1;
        const QString id =
            gbk::isAscii(raw) ? asciiHeaderId(raw, at) : folded(headerName(gbk::decode(raw)));
        if (!m_sections.contains(id)) {
            m_sections.insert(id, i);
            open = i;
        }
    }
    // The last first-of-its-name section runs to the end of the file.
    if (open >= 0) m_sectionEnds.insert(open, m_lines.size());
    m_indexed = true;
}

int IniFile::findSection(const QString &section) const
{
    index();
    return m_sections.value(folded(section), -1);
}

int IniFile::sectionEnd(int sectionLine) const
{
    index();
    // A line that is not a first header falls back to the line count.
    return m_sectionEnds.value(sectionLine, m_lines.size());
}

int IniFile::findKey(int sectionLine, const QString &key, QString *value) const
{
    index();
    auto keys = m_keys.find(sectionLine);
    if (keys == m_keys.end()) {
        // Comment lines starting with ';' are skipped, as are lines with no '=' or with '=' first.
        // The first of several equal keys wins.
        keys = m_keys.insert(sectionLine, {});
        const int end = sectionEnd(sectionLine);
        for (int i = sectionLine + 1; i < end; ++i) {
            const QString line = gbk::decode(m_lines.at(i));
            if (line.trimmed().startsWith(QLatin1Char(';'))) continue;
            const int eq = line.indexOf(QLatin1Char('='));
            if (eq <= 0) continue;
            const QString id = folded(line.left(eq));
            if (!keys->contains(id)) keys->insert(id, i);
        }
    }
    const int i = keys->value(folded(key), -1);
    if (i < 0 || !value) return i;
    const QString line = gbk::decode(m_lines.at(i));
    // The value is the trimmed text after the first '=', with one pair of surrounding double
    // quotes removed, so `Name = "a b" ` gives a b.
    QString v = line.mid(line.indexOf(QLatin1Char('=')) + 1).trimmed();
    if (v.size() >= 2 && v.startsWith(QLatin1Char('"')) && v.endsWith(QLatin1Char('"')))
        v = v.mid(1, v.size() - 2);
    *value = v;
    return i;
}

QString IniFile::readString(const QString &section, const QString &key, const QString &def) const
{
    const int s = findSection(section);
    if (s < 0) return def;
    QString value;
    return findKey(s, key, &value) < 0 ? def : value;
}

bool IniFile::hasKey(const QString &section, const QString &key) const
{
    const int s = findSection(section);
    return s >= 0 && findKey(s, key, nullptr) >= 0;
}

bool IniFile::parseInteger(const QString &text, int *value)
{
    QString t = text.trimmed();
    bool negative = false;
    // As an example, "-$1F" gives -31. "0x" alone leaves nothing and fails. The digit check means
    // toLongLong sees no sign or blanks. Digit strings too long for 64 bits make toLongLong fail,
    // and the range check below still accepts "-2147483648".
    if (t.startsWith(QLatin1Char('+')) || t.startsWith(QLatin1Char('-'))) {
        negative = t.startsWith(QLatin1Char('-'));
        t = t.mid(1);
    }
    int base = 10;
    if (t.startsWith(QLatin1Char('$'))) {
        base = 16;
        t = t.mid(1);
    } else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        t = t.mid(2);
    }
    if (t.isEmpty()) return false;
    for (QChar c : t) {
        const bool ok = base == 10 ? (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                                   : QStringLiteral("0123456789abcdefABCDEF").contains(c);
        if (!ok) return false;
    }
    bool ok = false;
    const qlonglong magnitude = t.toLongLong(&ok, base);
    if (!ok) return false;
    const qlonglong v = negative ? -magnitude : magnitude;
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return false;
    *value = static_cast<int>(v);
    return true;
}

int IniFile::readInteger(const QString &section, const QString &key, int def) const
{
    int v = def;
    return parseInteger(readString(section, key, QString()), &v) ? v : def;
}

bool IniFile::readBool(const QString &section, const QString &key, bool def) const
{
    // Any non-zero integer reads as true, and a value that is not a number gives def.
    return readInteger(section, key, def ? 1 : 0) != 0;
}

void IniFile::setKey(const QString &section, const QString &key, const QString &value)
{
    const QByteArray line = gbk::encode(key + QLatin1Char('=') + value);
    const int s = findSection(section);
    m_indexed = false;
    if (s < 0) {
        // A missing section is appended at the end of the file, together with its key.
        m_lines.append(gbk::encode(QLatin1Char('[') + section + QLatin1Char(']')));
        m_lines.append(line);
        return;
    }
    const int k = findKey(s, key, nullptr);
    m_indexed = false;
    if (k >= 0) {
        // The whole line is replaced, so the old spacing, quotes or text after the value are gone,
        // and the new value is written without quotes. Every other line stays byte for byte.
        m_lines[k] = line;
        return;
    }
    // After the section's last non-blank line, so blank separators stay between sections.
    int at = sectionEnd(s);
    m_indexed = false;
    // For lines [S], a=1, a blank line and then the next header, sectionEnd gives the header's
    // index. The blank line is skipped, so the new key goes right after a=1.
    while (at - 1 > s && m_lines.at(at - 1).trimmed().isEmpty())
        --at;
    m_lines.insert(at, line);
}

void IniFile::save() const
{
    QByteArray data;
    for (const QByteArray &line : m_lines) {
        data += line;
        // Every line, the last included, ends in CRLF.
        data += "\r\n";
    }
    SafeFile::writeWhole(m_path, data);
}

void IniFile::writeStrings(const QString &section, const QList<QPair<QString, QString>> &values)
{
    // Reloading first picks up changes from other writers. Edits are then made on that fresh copy,
    // and the catch below drops them again if saving fails.
    load(); // another writer may have changed the file since we read it
    for (const auto &kv : values)
        setKey(section, kv.first, kv.second);
    try {
        save();
    } catch (...) {
        load(); // keep memory in line with the file that was not replaced
        throw;
    }
}

void IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    writeStrings(section, {{key, value}});
}

void IniFile::writeInteger(const QString &section, const QString &key, int value)
{
    writeString(section, key, QString::number(value));
}

void IniFile::writeBool(const QString &section, const QString &key, bool value)
{
    writeInteger(section, key, value ? 1 : 0);
}
