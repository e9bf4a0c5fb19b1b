#pragma once

#include <QMainWindow>
#include <QUrl>

class QAction;
class QLabel;
class QLineEdit;
class QTextBrowser;
class QSplitter;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

// The manual in a window of the program's own, so that help opens also where the desktop has no
// web browser: the text with its pictures, its contents on the left, printing and finding. The
// browser stays one button away.
class HelpWindow : public QMainWindow
{
    Q_OBJECT

public:
    // path: the manual's HTML file (it exists).
    explicit HelpWindow(const QString &path, QWidget *parent = nullptr);

    QTextBrowser *text() const { return m_text; }
    QTreeWidget *contents() const { return m_contents; }
    QLineEdit *findField() const { return m_findField; }
    QLabel *findStatus() const { return m_findStatus; }

    // Finds the text of the find field after (or before) the cursor, from the start (end) again
    // when it is not found there. False when the manual does not hold it.
    bool findNext(bool backward = false);
    void printManual();
    void printToPdf(const QString &file);
    void openInBrowser();

private:
    QSplitter *buildPanes();
    void buildFindBar();
    void buildToolBar();
    void buildContents();
    void showSection(QTreeWidgetItem *item);
    void showFindBar();

    QString m_path;
    QUrl m_contentsOf; // the document the contents were made from
    QTextBrowser *m_text = nullptr;
    QTreeWidget *m_contents = nullptr;
    QWidget *m_findBar = nullptr;
    QLineEdit *m_findField = nullptr;
    QLabel *m_findStatus = nullptr;
};
