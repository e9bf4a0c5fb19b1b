#pragma once

#include <QAbstractTableModel>
#include <QCache>
#include <QFont>
#include <QHash>
#include <QRect>
#include <QScrollBar>
#include <QSqlQuery>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTextLayout>
#include <QVector>

#include <array>
#include <optional>

class Dataset;

// The report list: one entry per row of the report dataset, in its order, with the report
// number, address, owner and client; the entry of the report shown is drawn white on green
// whatever the selection. Only the row ids are kept for every entry: the texts are read by row
// id a page at a time when they come into view, and only a few pages are kept, so a file of a
// million reports costs the list a few megabytes. What was typed into the shown report and the
// entries added here are kept apart and shown until the list is filled again.
class ReportListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column
    {
        FileNo,
        Address,
        PropertyRightMan,
        Client,
        ColumnCount
    };
    enum Role
    {
        ShownRole = Qt::UserRole + 1
    }; // true for the entry of the report shown

    // Rows read by one statement, and how many rows' texts are kept at most besides a page.
    static constexpr int PageRows = 32;
    static constexpr int KeptRows = 4096;

    explicit ReportListModel(Dataset &dataset, QObject *parent = nullptr);

    // Takes the dataset's rows as they are now; texts are read again from the file.
    void fill();
    // Opens the dataset and fills the list. Throws AppError like Dataset::open, leaving the list
    // empty.
    void openAndFill();
    // The dataset's current row was just added at `row`, or the row at `row` was just deleted:
    // the list follows without reading every row again.
    void entryInserted(int row);
    void entryRemoved(int row);
    // Rewrites one text of the entry at row (the live update while typing).
    void setEntryText(int row, Column column, const QString &text);
    // The shown report changed: repaint the old and the new highlight.
    void shownRowChanged();
    // Who else is editing which report (by row id): their entries say so.
    void setEditors(const QHash<qint64, QString> &editors);
    // How many entries' texts read from the file are held now.
    int textsKept() const { return int(m_pages.size() + m_unread.size()); }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    using Entry = std::array<QString, ColumnCount>;
    const Entry &entryAt(int row) const;
    void readPage(int page) const;
    // Reads the texts of rows first..last into their entries; why not, empty when they were.
    QString readTexts(int first, int last) const;
    void forgetTexts();

    Dataset &m_dataset;
    QVector<qint64> m_ids;      // the dataset's row ids, shared with it until either changes
    QHash<qint64, Entry> m_own; // typed or added here, by row id
    mutable QHash<qint64, Entry> m_pages;    // read from the file, a few pages of rows
    mutable QHash<qint64, Entry> m_unread;   // rows whose page could not be read: why
    mutable std::optional<QSqlQuery> m_read; // the page statement, prepared once per fill
    int m_highlighted = -1;
    QHash<qint64, QString> m_editors;
};

// Draws the entry of the shown report white on green also when it is selected.
class ReportListDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Draws what the style draws for the entry, but an entry's text is laid out (shaped,
    // elided, placed) once and kept: a move repaints two or three rows of texts already laid
    // out, and the style laid each one out three or four times on every paint.
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

private:
    struct LaidKey
    {
        QString text;
        QFont font;
        QSize size;
        int alignment;
        int elideMode;
        int direction;
        bool operator==(const LaidKey &o) const
        {
            return text == o.text && size == o.size && alignment == o.alignment &&
                   elideMode == o.elideMode && direction == o.direction && font == o.font;
        }
        friend size_t qHash(const LaidKey &k, size_t seed = 0)
        {
            return qHashMulti(seed, k.text, k.size.width(), k.size.height(), k.alignment);
        }
    };
    struct Laid
    {
        QTextLayout layout;
        QPointF offset; // from the top left of the text's rectangle
    };
    const Laid &laidOut(const QStyleOptionViewItem &option, const QSize &textSize) const;
    mutable QCache<LaidKey, Laid> m_laid{4 * 256};
};

// The list's scroll bar. Moving to the next report scrolls the list by one entry, which in a
// long list leaves the slider where it was drawn; QScrollBar repaints itself all the same, and
// that cost a move about half as much as painting the entries. It is repainted when what it
// draws changes: the slider's place and size (only around the slider, old and new), or the
// value reaching an end (all of it).
class ListScrollBar : public QScrollBar
{
    Q_OBJECT

public:
    using QScrollBar::QScrollBar;

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent *event) override;

private:
    struct Look
    {
        QRect slider;
        bool atMinimum = false;
        bool atMaximum = false;
        bool operator==(const Look &o) const
        {
            return slider == o.slider && atMinimum == o.atMinimum && atMaximum == o.atMaximum;
        }
    };
    Look look() const;
    std::optional<Look> m_painted; // as the last paint drew it
};

// The report list's view: a table of whole rows, one selected at a time, without grid or row
// headers. Not a QTreeView: laying out a million reports, it made an item of its own for
// every row, 40 MB written at once, and the window froze for 80 to 270 ms when the list was
// filled. Its rows all have one height and are never edited in place, so a changed entry needs
// a repaint only.
//
// Its four columns always fit the panel: 140, 150 and 100 pixels and the rest for the client
// where there is room, all narrowed in those proportions where there is not. Long texts end in
// "…" and show whole in their tooltip.
class ReportListView : public QTableView
{
    Q_OBJECT

public:
    explicit ReportListView(QWidget *parent = nullptr);

    void setModel(QAbstractItemModel *model) override;
    void setSelectionModel(QItemSelectionModel *selectionModel) override;
    // Gives the columns the width of the list again.
    void fitColumns();
    // The part of the viewport that shows rows first..last (empty when none is in view), from
    // the row header's places, which it keeps.
    QRect rowsInView(int first, int last) const;
    // Whether the row is wholly in view.
    bool wholeInView(int row) const;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;

protected:
    void initViewItemOption(QStyleOptionViewItem *option) const override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void changeEvent(QEvent *event) override;
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QList<int> &roles = QList<int>()) override;
    bool viewportEvent(QEvent *event) override;

private:
    void fitRowHeight();
};
