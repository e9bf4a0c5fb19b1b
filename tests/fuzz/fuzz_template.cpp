// The template reader: any bytes as a *.Btp file. Whatever it reads must also survive being
// written and read again, as "save as template" after "replace from template" does.
#include "AppError.h"
#include "FuzzSupport.h"
#include "TemplateFile.h"

#include <QCoreApplication>

#include <cstdint>

namespace {
// Line breaks as a memo holds them after reading.
btp::ReportTemplate normalised(btp::ReportTemplate t)
{
    for (QString &text : t.texts)
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    for (auto &row : t.rows)
        for (QString &cell : row)
            cell.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return t;
}

bool same(const btp::ReportTemplate &a, const btp::ReportTemplate &b)
{
    return a.texts == b.texts && a.rows == b.rows;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    static fuzz::QuietPrompter quiet;
    setPrompter(&quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    btp::ReportTemplate read;
    try {
        read = btp::decode(bytes);
    } catch (const AppError &) {
        return 0; // "文件格式不对...": refused
    }
    QByteArray written;
    try {
        written = btp::encode(read);
    } catch (const AppError &) {
        return 0; // a text that grew past the limit when written in GB18030: refused by name
    }
    try {
        if (!same(btp::decode(written), normalised(read)))
            fuzz::fail("a template read, written and read again differs");
    } catch (const AppError &) {
        fuzz::fail("a template written by the program cannot be read back");
    }
    return 0;
}
