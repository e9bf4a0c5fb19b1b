#pragma once

#include <QString>
#include <QStringList>

// The 22 page-layout values of one report (lengths in millimetres). The field order is the
// column order of the report table and the key order of [PageSetup] in config.ini.
struct PageSettings
{
    QString PageStyle = QStringLiteral("A4");
    int PageWidth = 210;
    int PageHeight = 297;
    int PageOrientation = 0; // 0 portrait, 1 landscape
    int TopMargin = 18;
    int BottomMargin = 25;
    int LeftMargin = 15;
    int RightMargin = 15;
    int FooterMargin = 18;
    int CovOffsetRightSpace = 0;
    int CovOffsetBottomSpace = 0;
    int CovRowSpace = 0;
    int CovPrnSelAppraisor = 1;
    int CovPrnSelAssessor = 1;
    int CovPrnSelAuthorizedMan = 1;
    int ApprCircsRowCount = 88;
    int ShatterReasonRowCount = 20;
    int ApprConclusionRowCount = 20;
    int DisposalAdviRowCount = 20;
    int RowMaxCharCount = 49;
    int ClientWidth = 68;
    int PhoneWidth = 28;

    // Column names in field order (the config.ini keys, except "Orientation" for field 4).
    static const QStringList &columnNames();
    static const QStringList &iniKeys();
    // Integer field i (1..21 of the 21 integer fields, i.e. field order without PageStyle).
    int &intField(int i);
    int intField(int i) const;

    // What the page setup dialog lets an integer field hold (i as for intField). A report row or
    // config.ini written by other software may hold anything; what is read from them is brought
    // into these ranges, so the layout's arithmetic stays far from overflow.
    struct Range
    {
        int minimum;
        int maximum;
        bool isSwitch; // 0 or 1; any other non-zero value means 1, as the dialog shows it
    };
    static const Range &range(int i);
    // Every integer field into its range: a switch's non-zero value becomes 1, any other value
    // outside its range becomes the initial value, as the dialog sets a refused value back.
    // Returns whether a value changed.
    bool bringIntoRange();

    bool operator==(const PageSettings &o) const;
    bool operator!=(const PageSettings &o) const { return !(*this == o); }
};

// [PageSetup] of AppDir/config.ini, the settings of a new report; anything missing or malformed
// gives the initial value, a value out of range as bringIntoRange() says. Never fails.
PageSettings LoadPageDefaults();
// The settings into [PageSetup] of config.ini, in field order. Throws AppError on failure.
void SavePageDefaults(const PageSettings &settings);

// How many site photos a page of the appendix holds, 2 or 4: a choice of page setup kept in
// [PageSetup] of config.ini as PhotosPerPage, not with a report (a report row has exactly its 22
// page columns). 2 when it is missing or anything else. Never fails.
int LoadPhotosPerPage();
// Writes the choice (2 or 4; anything else counts as 2). Throws AppError on failure.
void SavePhotosPerPage(int photosPerPage);
// The page defaults and the choice together, in one replacement of config.ini.
void SavePageDefaults(const PageSettings &settings, int photosPerPage);
// How often this program has written the choice: a copy read before a later write is out of
// date, one read since is not (config.ini need not be read at every page drawn).
int photosPerPageWrites();
