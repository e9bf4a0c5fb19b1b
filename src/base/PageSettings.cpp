/*
 * Loads, checks and saves a PageSettings record in the PageSetup section of the config file.
 * Fields are addressed by number: 0 is the PageStyle string, and 1 to 21 are the integer fields
 * reached through intField. columnNames, iniKeys, intField and range all list them in the same
 * order. bringIntoRange replaces bad values with those of a default-constructed record. The
 * photos-per-page choice is stored in the same section, limited to 2 or 4, and every attempt to
 * write it is counted.
 */
#include "PageSettings.h"

#include "AppState.h"
#include "IniFile.h"

#include <atomic>

namespace {
const QString Section = QStringLiteral("PageSetup");
const QString PhotosKey = QStringLiteral("PhotosPerPage");
// Atomic, so it can be read and raised from any thread.
std::atomic<int> photosWrites{0}; // SavePhotosPerPage and SavePageDefaults with the choice
} // namespace

const QStringList &PageSettings::columnNames()
{
    // Index 0 is PageStyle, and indexes 1 to 21 match intField and range. Reordering any one of
    // these lists breaks the others.
    static const QStringList names = {QStringLiteral("PageStyle"),
                                      QStringLiteral("PageWidth"),
                                      QStringLiteral("PageHeight"),
                                      QStringLiteral("PageOrientation"),
                                      QStringLiteral("TopMargin"),
                                      QStringLiteral("BottomMargin"),
                                      QStringLiteral("LeftMargin"),
                                      QStringLiteral("RightMargin"),
                                      QStringLiteral("FooterMargin"),
                                      QStringLiteral("CovOffsetRightSpace"),
                                      QStringLiteral("CovOffsetBottomSpace"),
                                      QStringLiteral("CovRowSpace"),
                                      QStringLiteral("CovPrnSelAppraisor"),
                                      QStringLiteral("CovPrnSelAssessor"),
                                      QStringLiteral("CovPrnSelAuthorizedMan"),
                                      QStringLiteral("ApprCircsRowCount"),
                                      QStringLiteral("ShatterReasonRowCount"),
                                      QStringLiteral("ApprConclusionRowCount"),
                                      QStringLiteral("DisposalAdviRowCount"),
                                      QStringLiteral("RowMaxCharCount"),
                                      QStringLiteral("ClientWidth"),
                                      QStringLiteral("PhoneWidth")};
    return names;
}

const QStringList &PageSettings::iniKeys()
{
    static const QStringList keys = [] {
        QStringList k = columnNames();
        // Only index 3 differs: the INI key is "Orientation", while the column name is
        // "PageOrientation".
        k[3] = QStringLiteral("Orientation");
        return k;
    }();
    return keys;
}

int &PageSettings::intField(int i)
{
    // The pointer table is rebuilt on each call. Name index i maps to fields[i - 1], so 1 is
    // PageWidth and 21 is PhoneWidth, and i must lie between 1 and 21.
    int *fields[] = {&PageWidth,
                     &PageHeight,
                     &PageOrientation,
                     &TopMargin,
                     &BottomMargin,
                     &LeftMargin,
                     &RightMargin,
                     &FooterMargin,
                     &CovOffsetRightSpace,
                     &CovOffsetBottomSpace,
                     &CovRowSpace,
                     &CovPrnSelAppraisor,
                     &CovPrnSelAssessor,
                     &CovPrnSelAuthorizedMan,
                     &ApprCircsRowCount,
                     &ShatterReasonRowCount,
                     &ApprConclusionRowCount,
                     &DisposalAdviRowCount,
                     &RowMaxCharCount,
                     &ClientWidth,
                     &PhoneWidth};
    Q_ASSERT(i >= 1 && i <= 21);
    return *fields[i - 1];
}

int PageSettings::intField(int i) const
{
    // The non-const overload is reused, and only read through here.
    return const_cast<PageSettings *>(this)->intField(i);
}

const PageSettings::Range &PageSettings::range(int i)
{
    // Lengths in mm. Paper up to 3000 mm is what a printer's device mode can describe (tenths of
    // a millimetre in 16 bits); the other lengths stay within a third of that.
    static const Range ranges[] = {
        {50, 3000, false},    // PageWidth
        {85, 3000, false},    // PageHeight
        {0, 1, true},         // PageOrientation
        {0, 1000, false},     // TopMargin
        {0, 1000, false},     // BottomMargin
        {0, 1000, false},     // LeftMargin
        {0, 1000, false},     // RightMargin
        {0, 1000, false},     // FooterMargin
        {-1000, 1000, false}, // CovOffsetRightSpace
        {-1000, 1000, false}, // CovOffsetBottomSpace
        {-1000, 1000, false}, // CovRowSpace
        {0, 1, true},         // CovPrnSelAppraisor
        {0, 1, true},         // CovPrnSelAssessor
        {0, 1, true},         // CovPrnSelAuthorizedMan
        {10, 3000, false},    // ApprCircsRowCount
        {0, 3000, false},     // ShatterReasonRowCount
        {0, 3000, false},     // ApprConclusionRowCount
        {0, 3000, false},     // DisposalAdviRowCount
        {20, 1000, false},    // RowMaxCharCount
        {0, 1000, false},     // ClientWidth
        {0, 1000, false},     // PhoneWidth
    };
    // Fixes the table at 21 entries at compile time, matching the loops that run from 1 to 21.
    static_assert(sizeof(ranges) / sizeof(ranges[0]) == 21);
    Q_ASSERT(i >= 1 && i <= 21);
    return ranges[i - 1];
}

bool PageSettings::bringIntoRange()
{
    // Built once, its values come from PageSettings' own defaults and serve as replacements.
    static const PageSettings initial;
    bool changed = false;
    for (int i = 1; i <= 21; ++i) {
        const Range &r = range(i);
        int &v = intField(i);
        int bounded = v;
        // A switch with any non-zero value becomes 1, so 5 becomes 1 and is not reset. Any other
        // field outside its bounds gets its default whole, not clamped: a PageWidth of 10 against
        // a minimum of 50 becomes the default width, not 50. The function returns true if any
        // field changed.
        if (r.isSwitch)
            bounded = v != 0 ? 1 : 0;
        else if (v < r.minimum || v > r.maximum)
            bounded = initial.intField(i);
        changed = changed || bounded != v;
        v = bounded;
    }
    return changed;
}

bool PageSettings::operator==(const PageSettings &o) const
{
    // Compares PageStyle and all 21 integer fields.
    if (PageStyle != o.PageStyle) return false;
    for (int i = 1; i <= 21; ++i) {
        if (intField(i) != o.intField(i)) return false;
    }
    return true;
}

PageSettings LoadPageDefaults()
{
    // Missing or malformed keys take the defaults of a fresh record, and the result is then
    // brought into range. PageStyle is read as it stands, without any check.
    const IniFile ini(appState().configPath());
    const PageSettings initial;
    PageSettings loaded;
    const QStringList &keys = PageSettings::iniKeys();
    loaded.PageStyle = ini.readString(Section, keys.at(0), initial.PageStyle);
    for (int i = 1; i <= 21; ++i)
        loaded.intField(i) = ini.readInteger(Section, keys.at(i), initial.intField(i));
    loaded.bringIntoRange();
    return loaded;
}

namespace {

QList<QPair<QString, QString>> defaultValues(const PageSettings &settings)
{
    const QStringList &keys = PageSettings::iniKeys();
    QList<QPair<QString, QString>> values;
    // The order is PageStyle first, then the 21 integers, and all 22 keys go out in one file
    // replacement.
    values.append({keys.at(0), settings.PageStyle});
    for (int i = 1; i <= 21; ++i)
        values.append({keys.at(i), QString::number(settings.intField(i))});
    return values;
}

} // namespace

void SavePageDefaults(const PageSettings &settings)
{
    IniFile(appState().configPath()).writeStrings(Section, defaultValues(settings));
}

void SavePageDefaults(const PageSettings &settings, int photosPerPage)
{
    QList<QPair<QString, QString>> values = defaultValues(settings);
    // Any value other than 4 is saved as 2.
    values.append({PhotosKey, QString::number(photosPerPage == 4 ? 4 : 2)});
    // Counted also when the write fails: a half-known file is read again.
    ++photosWrites;
    IniFile(appState().configPath()).writeStrings(Section, values);
}

int LoadPhotosPerPage()
{
    const IniFile ini(appState().configPath());
    // The same rule applies on reading: anything but 4, a missing key included, gives 2.
    return ini.readInteger(Section, PhotosKey, 2) == 4 ? 4 : 2;
}

void SavePhotosPerPage(int photosPerPage)
{
    ++photosWrites;
    IniFile(appState().configPath()).writeInteger(Section, PhotosKey, photosPerPage == 4 ? 4 : 2);
}

int photosPerPageWrites()
{
    // Two readings that differ mean at least one photos-per-page write was attempted between them.
    return photosWrites.load();
}
