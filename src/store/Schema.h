#pragma once

#include <QString>
#include <QStringList>

// The on-disk form of a report database: the two tables, created by these exact statements
// (except that long texts are declared TEXT: SQLite would give the type name "Memo" numeric
// affinity and turn a memo "00123" into 123), plus a trigger that numbers ID and an index for
// the per-report look-up.
namespace schema {

extern const QString CreateProjectTab;
extern const QString CreateCalcuData;
extern const QString CreateProjectTabIdTrigger;
extern const QString CreateCalcuDataIndex;

// Column names in create order.
const QStringList &projectTabColumns();
const QStringList &calcuDataColumns();

// A column as the create statement declares it.
struct ColumnDecl
{
    QString name;
    QString type; // as written, e.g. "varchar(20)", "INT identity"
};
const QList<ColumnDecl> &projectTabDecls();
// How reports are graded (reportgrading::CreateTable), as the file declares it.
const QList<ColumnDecl> &reportGradingDecls();
// A report's site photos (reportphotos::CreateTable), as the file declares them.
const QList<ColumnDecl> &reportPhotoDecls();
const QList<ColumnDecl> &calcuDataDecls();

} // namespace schema
