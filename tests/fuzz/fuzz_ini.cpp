// The config.ini reader: any bytes as AppDir/config.ini. Reading never fails and the page
// defaults always come out within the page setup's ranges; writing one key changes that key
// and nothing else the program reads.
#include "AppState.h"
#include "FuzzSupport.h"
#include "IniFile.h"
#include "PageSettings.h"

#include <QCoreApplication>

#include <cstdint>

namespace {
QString g_path;

struct Key
{
    const char *section;
    const char *key;
};

// What the program reads besides [PageSetup].
const Key ProgramKeys[] = {{"Commond", "AutoSaveTime"},
                           {"Commond", "AutoOpenItem"},
                           {"Commond", "OpenFileName"},
                           {"Misc", "IsPrintSoftMess"},
                           {"commond", "openfilename"}};

QStringList everythingRead(const IniFile &ini)
{
    QStringList out;
    for (const Key &k : ProgramKeys) {
        const QString section = QString::fromLatin1(k.section);
        const QString key = QString::fromLatin1(k.key);
        out << ini.readString(section, key, QStringLiteral("<none>"))
            << QString::number(ini.readInteger(section, key, -7))
            << QString::number(ini.readBool(section, key, true));
    }
    for (const QString &key : PageSettings::iniKeys())
        out << ini.readString(QStringLiteral("PageSetup"), key, QStringLiteral("<none>"));
    return out;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    static fuzz::QuietPrompter quiet;
    setPrompter(&quiet);
    appState().appDir = fuzz::workFolder();
    g_path = appState().configPath();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::writeFile(g_path, data, size);

    const PageSettings live = LoadPageDefaults();
    for (int i = 1; i <= 21; ++i) {
        const PageSettings::Range &r = PageSettings::range(i);
        if (live.intField(i) < r.minimum || live.intField(i) > r.maximum)
            fuzz::fail("a page default outside the page setup's range");
    }

    QStringList before = everythingRead(IniFile(g_path));
    // The database closed last, as closing a report window remembers it.
    const QString remembered = QStringLiteral("/home/鉴定科/数据/2024 年 报告.had");
    IniFile(g_path).writeString(QStringLiteral("Commond"), QStringLiteral("OpenFileName"),
                                remembered);
    const IniFile after(g_path);
    if (after.readString(QStringLiteral("Commond"), QStringLiteral("OpenFileName"), QString()) !=
        remembered)
        fuzz::fail("a key written does not read back");
    QStringList now = everythingRead(after);
    // The remembered file's own entries (both spellings of it) are the only ones to change.
    for (int i = 0; i < int(std::size(ProgramKeys)); ++i) {
        if (QString::fromLatin1(ProgramKeys[i].key)
                .compare(QLatin1String("OpenFileName"), Qt::CaseInsensitive) == 0) {
            for (int j = 0; j < 3; ++j)
                before[i * 3 + j] = now[i * 3 + j] = QString();
        }
    }
    if (before != now) fuzz::fail("writing one key changed another");
    return 0;
}
