#pragma once

#include "Assessment2016.h"

#include <QHash>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTableWidgetItem;

// The report's grading by the 2016 method on the page "鉴定和计算": the ground (stage 1), the
// members' totals layer by layer and the dangerous members one a line (stage 2), or the direct
// method for a small house. Every edit grades the house again at once; the controls keep what
// the user typed, errors included, and mark the cell an error is in.
class Grading2016Panel : public QWidget
{
    Q_OBJECT

public:
    explicit Grading2016Panel(QWidget *parent = nullptr);
    // Where a layer table's cell keeps its typed total (its text shows more).
    static constexpr int TotalRole = Qt::UserRole + 1;

    // Shows the report's data (no edit is told).
    void setAssessment(const grading2016::Assessment &a);
    const grading2016::Assessment &assessment() const { return m_data; }
    const grading2016::Evaluation &evaluation() const { return m_eval; }
    // The report's building area, taken by the direct method when none is typed; and its
    // storeys (层数), which a report with no totals typed yet follows.
    void setReportArea(const QString &areaSum);
    void setReportLayers(const QString &layers);
    void setReadOnly(bool readOnly);
    // How many photos show each member, by its key (grading2016::memberKey): the member list's
    // column 照片.
    void setPhotoCounts(const QHash<QString, int> &counts);

    // Stage 1.
    QComboBox *cbbGround = nullptr;
    QLineEdit *labedtHeight = nullptr;
    QLineEdit *labedtGroundNote = nullptr;
    QListWidget *lstGroundSigns = nullptr;
    // Stage 2.
    QSpinBox *spnStoreys = nullptr;
    QSpinBox *spnBasements = nullptr;
    QTableWidget *tblLayers = nullptr;
    QTableWidget *tblDangerMembers = nullptr;
    QListWidget *lstMemberSigns = nullptr;
    QPushButton *btnMemberAdd = nullptr;
    QPushButton *btnMemberDel = nullptr;
    // The direct method.
    QCheckBox *chkDirect = nullptr;
    QLineEdit *labedtAffectedArea = nullptr;
    QLineEdit *labedtDirectArea = nullptr;
    QLabel *lblProblem = nullptr;

signals:
    // The user changed something: the report counts as modified.
    void edited();
    // The grade was worked out again (after every edit and every setAssessment).
    void evaluated();

private:
    QWidget *buildGround();
    QWidget *buildLayers();
    QWidget *buildMembers();
    QWidget *buildDirect();
    void connectEdits();

    // Controls → data, then grade and show.
    void takeEdit();
    void readControls();
    grading2016::ListedMember memberOfRow(int row) const;
    grading2016::ListedMember memberOfRow(int row, const QHash<QString, int> &layers) const;
    QHash<QString, int> layerNumbers() const; // a layer's name → its number
    void evaluateAndShow();
    void fillGroundSigns();
    void fillLayerTable();
    void fillMemberTable();
    void showLayerCounts();
    void showCarried();
    void fillMemberSigns();
    void memberSignToggled(QListWidgetItem *item);
    void addMember();
    void deleteMember();
    void markProblem();
    QString photoCountText(const QString &key) const;
    void showPhotoCounts();

    grading2016::Assessment m_data;
    QList<grading2016::CarriedRow> m_shownCarried; // what the member list shows below its lines
    QList<QTableWidgetItem *> m_marked;            // cells marked as where the error is
    grading2016::Evaluation m_eval;
    QString m_areaSum;
    QHash<QString, int> m_photoCounts;
    bool m_filling = false;
    bool m_readOnly = false;
};
