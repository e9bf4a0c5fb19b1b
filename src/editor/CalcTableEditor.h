#pragma once

#include "CalcuTable.h"

#include <QAbstractItemView>
#include <QObject>

class QAction;
class QPlainTextEdit;
class QTableWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
struct ReportControls;

// The danger calculation table of the report window: the grid, the chooser beside it, the row
// actions and the grade result box.
class CalcTableEditor : public QObject
{
    Q_OBJECT

public:
    // gradeCommand: the program's grade command, offered in the grid's menu and as a button.
    CalcTableEditor(const ReportControls &controls, QAction *gradeCommand,
                    QObject *parent = nullptr);

    assess::CalcuRows rows() const;
    void setRows(const assess::CalcuRows &rows, int current = -1);

    // Computes the danger grade into the result box and announces it.
    void computeDangerGrade();
    void FillChooser();
    // A user who may only look: nothing in the table can be changed.
    void setReadOnly(bool readOnly);

    QAction *addRowAction() const { return m_add; }
    QAction *insertRowAction() const { return m_insert; }
    QAction *deleteRowAction() const { return m_delete; }

signals:
    // The table was entered or a cell edited: the report counts as modified.
    void edited();
    // A row action changed the table (marks the report like any other change handler).
    void changed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Writes the chooser's entry into the current cell, as its column shows it.
    void choose(const QTreeWidgetItem *item);
    // Moves the focus to the chooser, filled for the current cell, at the cell's entry.
    void goToChooser();
    void updateChooserHighlight();
    QAction *rowAction(const char *name, const char *caption, QToolButton *button,
                       int (*op)(assess::CalcuRows &, int));

    QTableWidget *m_grid;
    QTreeWidget *m_chooser;
    QPlainTextEdit *m_result;
    QAction *m_add = nullptr;
    QAction *m_insert = nullptr;
    QAction *m_delete = nullptr;
    bool m_readOnly = false;
    QAbstractItemView::EditTriggers m_editTriggers = QAbstractItemView::NoEditTriggers;
};
