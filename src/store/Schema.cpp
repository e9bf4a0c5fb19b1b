/*
 * Holds the SQL that creates the report table ProjectTab and the calculation table CalcuData, with
 * a numbering trigger and an index, and derives column lists from that same text. Each accessor
 * parses its create statement on first call into name and type pairs held in a function-local
 * static and returned by reference. The name lists are built from those pairs, so each list
 * follows its create statement column by column.
 */
#include "Schema.h"

#include "ReportGrading.h"
#include "ReportPhotos.h"

namespace schema {

const QString CreateProjectTab = QStringLiteral(
    "Create Table ProjectTab (ID INT identity,FileNo varchar(20),"
    "Client varchar(40),TrustDate DATETIME,LinkMan varchar(10),LinkPhone varchar(20),"
    "Address varchar(60),PropertyRightMan varchar(60),BldgPurpose varchar(20),"
    "BuildYear varchar(12),StrucStyle varchar(20),BuildAreaHowff float,BuildAreaTrade float,"
    "BuildAreaGarage float,BuildAreaFactory float,BuildAreaOther float,PlaneShape varchar(20),"
    "Layers varchar(10),PropertyRightAttr varchar(10),PropertyRightCertificate varchar(30),"
    "Memory varchar(60),ApprPurpose varchar(40),DangerCircs TEXT,ApprCircs TEXT,"
    "ShatterReason0 TEXT,ShatterReason TEXT,ApprConclusion TEXT,DisposalAdvi TEXT,"
    "Surveyor varchar(20),ApprUnit varchar(20),Appraiser varchar(20),Assessor varchar(20),"
    "AuthorizedMan varchar(20),ApprDate DATETIME,PageStyle varchar(20),PageWidth int,"
    "PageHeight int,PageOrientation int,TopMargin int,BottomMargin int,LeftMargin int,"
    "RightMargin int,FooterMargin int,CovOffsetRightSpace int,CovOffsetBottomSpace int,"
    "CovRowSpace int,CovPrnSelAppraisor int,CovPrnSelAssessor int,CovPrnSelAuthorizedMan int,"
    "ApprCircsRowCount int,ShatterReasonRowCount int,ApprConclusionRowCount int,"
    "DisposalAdviRowCount int,RowMaxCharCount int,ClientWidth int,PhoneWidth int,"
    "version varchar(20))");

// Every column is varchar(20), the width the store's CalcuTextLimit of 20 characters keeps to;
// rows carry no id of their own, so a report's rows are found by FileNo.
const QString CreateCalcuData = QStringLiteral(
    "Create Table CalcuData (FileNo varchar(20),PartNumber varchar(20),BldgConstitute varchar(20),"
    "ComponentName varchar(20),ComponentStructure varchar(20),ComponentTotal varchar(20),"
    "DangerComponentNumber varchar(20),correspondingFileItem varchar(20))");

// SQLite does not number "INT identity" by itself; the row id does it for us.
const QString CreateProjectTabIdTrigger = QStringLiteral(
    "Create Trigger IF NOT EXISTS ProjectTabIdentity After Insert On ProjectTab "
    "When new.ID Is Null Begin Update ProjectTab Set ID = new.rowid Where rowid = new.rowid; End");

// IF NOT EXISTS lets this run again on a database that already has the index without failing.
const QString CreateCalcuDataIndex =
    QStringLiteral("Create Index IF NOT EXISTS CalcuDataFileNo On CalcuData (FileNo)");

namespace {

// "Create Table T (a t1,b t2(n),...)" -> [(a, t1), (b, t2(n)), ...]; no type holds a comma.
QList<ColumnDecl> parseDecls(const QString &create)
{
    // Only the first '(' and the last ')' bound the column list, so parentheses inside a type such
    // as varchar(20) stay in the type.
    const qsizetype open = create.indexOf(QLatin1Char('('));
    const qsizetype close = create.lastIndexOf(QLatin1Char(')'));
    QList<ColumnDecl> decls;
    // For "Create Table T (a int,b varchar(20))" the inner text "a int,b varchar(20)" splits into
    // "a int" and "b varchar(20)".
    const QStringList parts = create.mid(open + 1, close - open - 1).split(QLatin1Char(','));
    for (const QString &part : parts) {
        const QString p = part.trimmed();
        // The name runs up to the first space and the rest, trimmed, is the type: "b varchar(20)"
        // gives ("b", "varchar(20)").
        const qsizetype blank = p.indexOf(QLatin1Char(' '));
        decls.append({p.left(blank), p.mid(blank + 1).trimmed()});
    }
    return decls;
}

QStringList namesOf(const QList<ColumnDecl> &decls)
{
    QStringList names;
    for (const ColumnDecl &d : decls)
        names << d.name;
    return names;
}

} // namespace

const QList<ColumnDecl> &projectTabDecls()
{
    // The initializer runs once, even when threads call together, and every later call returns the
    // same list.
    static const QList<ColumnDecl> decls = parseDecls(CreateProjectTab);
    return decls;
}

const QList<ColumnDecl> &reportGradingDecls()
{
    static const QList<ColumnDecl> decls = parseDecls(reportgrading::CreateTable);
    return decls;
}

const QList<ColumnDecl> &reportPhotoDecls()
{
    static const QList<ColumnDecl> decls = parseDecls(reportphotos::CreateTable);
    return decls;
}

const QList<ColumnDecl> &calcuDataDecls()
{
    static const QList<ColumnDecl> decls = parseDecls(CreateCalcuData);
    return decls;
}

const QStringList &projectTabColumns()
{
    // Names keep the order of the create statement, e.g. ID, FileNo, Client first.
    static const QStringList cols = namesOf(projectTabDecls());
    return cols;
}

const QStringList &calcuDataColumns()
{
    static const QStringList cols = namesOf(calcuDataDecls());
    return cols;
}

} // namespace schema
