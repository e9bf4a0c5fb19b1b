#include "AppState.h"
#include "Dataset.h"
#include "FixedClock.h"
#include "GuiDriver.h"
#include "MainWindow.h"
#include "ProcessState.h"
#include "ReportDatabase.h"
#include "ReportListModel.h"
#include "ReportWindow.h"
#include "ScriptedPrompter.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QButtonGroup>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <functional>
#include <random>

namespace {

// What the style itself draws for an entry of the report list.
class StyleDrawn : public ReportListDelegate
{
public:
    using ReportListDelegate::ReportListDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        opt.widget->style()->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
    }
};

// Gives the 60 reports of a fixture random list texts: cut with "…", several lines, right to
// left, characters outside the BMP, the separator some styles take alternatives at.
std::function<void(QSqlQuery &)> randomEntries(unsigned seed)
{
    return [seed](QSqlQuery &q) {
        std::mt19937 random(seed);
        const QStringList pieces = {QStringLiteral("南京市玄武区"),
                                    QStringLiteral("中山路18号"),
                                    QStringLiteral("A"),
                                    QStringLiteral("Wide text with Latin letters"),
                                    QStringLiteral(" "),
                                    QStringLiteral("\n"),
                                    QStringLiteral("\t"),
                                    QStringLiteral("…"),
                                    QStringLiteral("한국어"),
                                    QStringLiteral("العربية"),
                                    QStringLiteral("𠀀𠀁"),
                                    QStringLiteral("😀"),
                                    QString(QChar(0x9c)),
                                    QStringLiteral("  "),
                                    QStringLiteral("房屋安全鉴定"),
                                    QStringLiteral("ｉｊ（１）"),
                                    QString(QChar(0x2028)),
                                    QStringLiteral("0123456789"),
                                    QStringLiteral("e\u0301"),
                                    QStringLiteral("Ä")};
        const auto anyText = [&] {
            QString text;
            for (int n = int(random() % 9); n > 0; --n)
                text += pieces.at(int(random() % unsigned(pieces.size())));
            return text;
        };
        q.prepare(QStringLiteral("update ProjectTab set FileNo = ?, Address = ?, "
                                 "PropertyRightMan = ?, Client = ? where rowid = ?"));
        for (int row = 1; row <= 60; ++row) {
            for (int column = 0; column < 4; ++column)
                q.addBindValue(anyText());
            q.addBindValue(row);
            if (!q.exec()) QFAIL("the fixture's texts were not stored");
        }
    };
}

} // namespace

class TestReportList : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<ScriptedPrompter> m_prompter;
    // Reports without dates are shown with the clock's time: runs compared must see one time.
    std::unique_ptr<FixedClock> m_clock;
    std::unique_ptr<MainWindow> m_form;
    ReportWindow *m_child = nullptr;
    QString m_path;

    // A window on a database with `reports` reports numbered R1.., each with one calculation row;
    // `more` may change the rows before the window opens.
    void openFixture(int reports, const std::function<void(QSqlQuery &)> &more = {})
    {
        m_path = m_dir.filePath(QStringLiteral("list.had"));
        QFile::remove(m_path);
        reportdb::create(m_path);
        {
            QSqlDatabase db = reportdb::open(m_path, QStringLiteral("fixture"));
            QSqlQuery q(db);
            db.transaction();
            for (int i = 1; i <= reports; ++i) {
                q.exec(QStringLiteral(
                           "insert into ProjectTab (FileNo, Client, Address, PropertyRightMan) "
                           "values ('R%1', '委托人%1', '地址%1', '产权人%1')")
                           .arg(i));
                q.exec(QStringLiteral("insert into CalcuData values "
                                      "('R%1','1','承重结构','墙','砌体','2%1','1','')")
                           .arg(i));
            }
            if (more) more(q);
            db.commit();
        }
        reportdb::close(QStringLiteral("fixture"));
        m_form = std::make_unique<MainWindow>(m_dir.path());
        m_child = m_form->OpenDatabaseWindow(m_path);
        m_child->setResultSetKeepFree(0); // these tests look at the result set on any disk
        new QAbstractItemModelTester(
            m_child->reportList(), QAbstractItemModelTester::FailureReportingMode::QtTest, m_child);
    }
    ReportListModel *list() const { return m_child->reportList(); }
    QString entry(int row, int column) const
    {
        return list()->index(row, column).data().toString();
    }
    QString fileNo() const { return m_child->controls().labedtFileNo->text(); }
    [[nodiscard]] bool trigger(const char *name) { return gui::trigger(m_form.get(), name); }
    int shownEntry() const
    {
        for (int r = 0; r < list()->rowCount(); ++r)
            if (list()->index(r, 0).data(ReportListModel::ShownRole).toBool()) return r;
        return -1;
    }

private slots:
    void init()
    {
        resetProcessState();
        m_prompter = std::make_unique<ScriptedPrompter>();
        m_clock = std::make_unique<FixedClock>(QDateTime(QDate(2024, 5, 7), QTime(8, 0)));
    }
    void cleanup()
    {
        m_child = nullptr;
        m_form.reset();
        m_prompter.reset();
        m_clock.reset();
    }

    void listShowsEveryReportAndTheShownOneInGreen()
    {
        openFixture(3);
        QCOMPARE(list()->rowCount(), 3);
        QCOMPARE(entry(2, ReportListModel::FileNo), QStringLiteral("R3"));
        QCOMPARE(entry(2, ReportListModel::Client), QStringLiteral("委托人3"));
        QCOMPARE(list()->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(),
                 QStringLiteral("地址"));
        QCOMPARE(shownEntry(), 0);
        QCOMPARE(list()->index(0, 1).data(Qt::BackgroundRole).value<QBrush>().color(),
                 QColor(0, 128, 0));

        // Selecting another entry without going there leaves the highlight on the shown report.
        m_child->controls().reportListView->setCurrentIndex(list()->index(2, 0));
        QCOMPARE(shownEntry(), 0);
        QVERIFY(trigger("Actn_RecordLast"));
        QCOMPARE(shownEntry(), 2);
        QCOMPARE(m_child->controls().reportListView->currentIndex().row(), 2);
        QCOMPARE(fileNo(), QStringLiteral("R3"));

        // Any key released on the list goes to the selected entry's report.
        m_child->controls().reportListView->setCurrentIndex(list()->index(1, 0));
        QTest::keyRelease(m_child->controls().reportListView, Qt::Key_Up);
        QCOMPARE(fileNo(), QStringLiteral("R2"));
        QCOMPARE(shownEntry(), 1);

        // On the entry already shown, a key release still stores what was typed.
        m_child->controls().labedtLinkMan->setText(QStringLiteral("联系人改"));
        QVERIFY(m_child->isModified());
        QTest::keyRelease(m_child->controls().reportListView, Qt::Key_Control);
        QVERIFY(!m_child->isModified());
        QSqlQuery stored(m_child->ReportQuery().database());
        QVERIFY(stored.exec(QStringLiteral("select LinkMan from ProjectTab where FileNo = 'R2'")));
        QVERIFY(stored.next());
        QCOMPARE(stored.value(0).toString(), QStringLiteral("联系人改"));
    }

    // The four columns fit the list at any width, with no horizontal scroll bar; where there is
    // room they have their usual widths. Long texts are cut with "…" and shown whole as a tip.
    // The list's keys are a list's: a key pressed and released moves to a report, Home and End
    // to the first and the last, left and right stay on the report.
    void listKeysMoveByReport_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("to");
        QTest::newRow("down") << 3 << 0 << int(Qt::Key_Down) << 4;
        QTest::newRow("up") << 3 << 0 << int(Qt::Key_Up) << 2;
        QTest::newRow("end") << 3 << 0 << int(Qt::Key_End) << 29;
        QTest::newRow("home") << 3 << 0 << int(Qt::Key_Home) << 0;
        QTest::newRow("page down") << 0 << 0 << int(Qt::Key_PageDown) << -1;
        QTest::newRow("right") << 3 << 0 << int(Qt::Key_Right) << 3;
        QTest::newRow("left") << 3 << 1 << int(Qt::Key_Left) << 3;
    }
    void listKeysMoveByReport()
    {
        QFETCH(int, from);
        QFETCH(int, column);
        QFETCH(int, key);
        QFETCH(int, to);
        openFixture(30);
        m_form->resize(1000, 600);
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
        ReportListView *view = m_child->controls().reportListView;
        view->setCurrentIndex(list()->index(from, column)); // as clicked
        QTest::keyRelease(view, Qt::Key_Control);
        QCOMPARE(shownEntry(), from);
        view->setFocus();
        QTRY_VERIFY(view->hasFocus());
        QTest::keyClick(view, Qt::Key(key));
        const int row = view->currentIndex().row();
        if (to < 0) // a page on: somewhere below, wholly in view
            QVERIFY(row > from + 3 && view->wholeInView(row));
        else
            QCOMPARE(row, to);
        QCOMPARE(view->currentIndex().column(), column);
        QCOMPARE(shownEntry(), row);
        QCOMPARE(fileNo(), QStringLiteral("R%1").arg(row + 1));
        QCOMPARE(view->selectionModel()->selectedRows().size(), 1);
        // Tab leaves the list.
        QTest::keyClick(view, Qt::Key_Tab);
        QVERIFY(!view->hasFocus());
    }

    void listColumnsFitThePanel_data()
    {
        QTest::addColumn<int>("panel");
        QTest::newRow("usual width") << 330;
        QTest::newRow("narrow") << 200;
        QTest::newRow("wide") << 700;
    }
    void listColumnsFitThePanel()
    {
        QFETCH(int, panel);
        openFixture(40);
        m_form->resize(1366, 700);
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
        auto *split = m_child->findChild<QSplitter *>(QStringLiteral("Splitter3"));
        QVERIFY(split);
        split->setSizes({panel, 1000});
        ReportListView *view = m_child->controls().reportListView;
        QTRY_COMPARE(view->horizontalScrollBar()->isVisible(), false);
        QHeaderView *header = view->horizontalHeader();
        const int room = view->viewport()->width();
        int right = 0;
        for (int column = 0; column < ReportListModel::ColumnCount; ++column) {
            QVERIFY2(header->sectionSize(column) >= qMin(room / 6, 60),
                     qPrintable(QString::number(column)));
            right = header->sectionViewportPosition(column) + header->sectionSize(column);
        }
        QCOMPARE(right, room);
        if (room >= 490) {
            QCOMPARE(header->sectionSize(ReportListModel::FileNo), 140);
            QCOMPARE(header->sectionSize(ReportListModel::Address), 150);
            QCOMPARE(header->sectionSize(ReportListModel::PropertyRightMan), 100);
        }
        QCOMPARE(view->textElideMode(), Qt::ElideRight);
        QCOMPARE(list()->index(3, ReportListModel::Address).data(Qt::ToolTipRole).toString(),
                 QStringLiteral("地址4"));
    }

    // The query page keeps its controls together at the top, each label beside its field,
    // however tall the window is.
    void queryPageIsCompact()
    {
        openFixture(1);
        m_form->resize(1366, 900);
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
        QVERIFY(trigger("actnEditFind"));
        const ReportControls &c = m_child->controls();
        QTRY_VERIFY(c.queryFrom->isVisible());
        QWidget *page = c.queryResult->parentWidget();
        const auto rect = [page](QWidget *w) { return QRect(w->mapTo(page, QPoint()), w->size()); };
        for (QWidget *field :
             {static_cast<QWidget *>(c.queryFrom), static_cast<QWidget *>(c.queryTo),
              static_cast<QWidget *>(c.queryText)}) {
            QWidget *label = nullptr;
            for (auto *l : page->findChildren<QLabel *>())
                if (l->buddy() == field) label = l;
            QVERIFY(label);
            const QRect f = rect(field);
            const QRect l = rect(label);
            QVERIFY2(l.center().y() >= f.top() && l.center().y() <= f.bottom() &&
                         l.right() <= f.left(),
                     qPrintable(field->objectName()));
        }
        // No gaps: each control follows the one above within two rows.
        const int row = c.queryFrom->height();
        auto *group = page->findChild<QWidget *>(QStringLiteral("RadioGroup1"));
        int bottom = rect(group).bottom();
        for (QWidget *w :
             {static_cast<QWidget *>(c.queryFrom), static_cast<QWidget *>(c.queryTo),
              static_cast<QWidget *>(c.queryText), static_cast<QWidget *>(c.queryButton),
              static_cast<QWidget *>(c.queryResult)}) {
            QVERIFY2(rect(w).top() - bottom < 2 * row, qPrintable(w->objectName()));
            bottom = rect(w).bottom();
        }
        QVERIFY(bottom < page->height() / 2);
    }

    // Every editable combo box names its text field (which a screen reader reads) as its label.
    void comboTextFieldsHaveTheirLabelsName()
    {
        openFixture(1);
        int combos = 0;
        for (QComboBox *combo : m_child->findChildren<QComboBox *>()) {
            if (!combo->lineEdit()) continue;
            ++combos;
            QVERIFY2(!combo->accessibleName().isEmpty(), qPrintable(combo->objectName()));
            QCOMPARE(combo->lineEdit()->accessibleName(), combo->accessibleName());
        }
        QCOMPARE(combos, 5);
        QCOMPARE(m_child->controls().cbbStrucStyle->lineEdit()->accessibleName(),
                 QStringLiteral("结构类型"));
    }

    void typingUpdatesTheEntryAtOnce()
    {
        openFixture(2);
        QLineEdit *client = m_child->controls().labedtClient1;
        client->setText(QStringLiteral("王"));
        QCOMPARE(entry(0, ReportListModel::Client), QStringLiteral("王"));
        client->setText(QStringLiteral("王五"));
        QCOMPARE(entry(0, ReportListModel::Client), QStringLiteral("王五"));
        m_child->controls().labedtFileNo->setText(QStringLiteral("N1"));
        QCOMPARE(entry(0, ReportListModel::FileNo), QStringLiteral("N1"));
        QCOMPARE(entry(1, ReportListModel::Client), QStringLiteral("委托人2"));
    }

    void clickingTheShownEntryStoresAndReloads()
    {
        openFixture(2);
        m_child->controls().labedtLinkMan->setText(QStringLiteral("联系人甲"));
        QVERIFY(m_child->isModified());
        m_child->GoToReport(0);
        QVERIFY(!m_child->isModified());
        QCOMPARE(m_child->controls().labedtLinkMan->text(), QStringLiteral("联系人甲"));
        m_child->GoToReport(1);
        QCOMPARE(fileNo(), QStringLiteral("R2"));
        QCOMPARE(m_child->controls().calcGrid->item(0, 4)->text(), QStringLiteral("22"));
        QVERIFY(!m_child->isModified());
        QVERIFY(m_prompter->calls.isEmpty());
    }

    // A move stores the whole report, the calculation table too (it used to store the form
    // and lose the table's edits); Next past the last report stays where it is.
    void movesStoreTheTableNextOnLastStays()
    {
        openFixture(2);
        const auto cell = [this] { return m_child->controls().calcGrid->item(0, 4); };
        QVERIFY(trigger("Actn_RecordLast"));
        cell()->setText(QStringLiteral("99"));
        QVERIFY(m_child->isModified());
        QVERIFY(trigger("Actn_RecordNext"));
        QCOMPARE(fileNo(), QStringLiteral("R2"));
        QCOMPARE(cell()->text(), QStringLiteral("99"));
        QVERIFY(!m_child->isModified());
        QVERIFY(trigger("Actn_RecordFirst"));
        QCOMPARE(cell()->text(), QStringLiteral("21"));
        cell()->setText(QStringLiteral("98"));
        QVERIFY(trigger("Actn_RecordPrior"));
        QCOMPARE(fileNo(), QStringLiteral("R1"));
        QCOMPARE(cell()->text(), QStringLiteral("98"));
        QVERIFY(trigger("Actn_RecordNext"));
        QCOMPARE(cell()->text(), QStringLiteral("99"));
        QVERIFY(m_prompter->calls.isEmpty());
    }

    void formEditsTravelWithTheMove()
    {
        openFixture(2);
        m_child->controls().labedtMemory->setText(QStringLiteral("备注甲"));
        QVERIFY(trigger("Actn_RecordNext"));
        QCOMPARE(fileNo(), QStringLiteral("R2"));
        // The report the move shows is as stored: nothing to store on the next move or at close.
        QVERIFY(!m_child->isModified());
        QVERIFY(trigger("Actn_RecordPrior"));
        QCOMPARE(m_child->controls().labedtMemory->text(), QStringLiteral("备注甲"));
        QVERIFY(!m_child->isModified());
        QVERIFY(trigger("Actn_RecordDelete"));
        QVERIFY(!m_child->isModified());
        QVERIFY(m_prompter->calls.isEmpty());
    }

    void appendTwiceGivesTwoBlankReports()
    {
        openFixture(1);
        QVERIFY(trigger("Actn_RecordAppend"));
        QVERIFY(trigger("Actn_RecordAppend"));
        QCOMPARE(m_child->ReportQuery().recordCount(), 3);
        QCOMPARE(list()->rowCount(), 3);
        QCOMPARE(shownEntry(), 2);
        QCOMPARE(m_child->controls().reportListView->currentIndex().row(), 2);
        QCOMPARE(fileNo(), QString());
        QCOMPARE(m_child->controls().calcGrid->rowCount(), 10);
        QCOMPARE(entry(1, ReportListModel::FileNo), QString());
        QVERIFY(!m_child->isModified());
        QVERIFY(m_prompter->calls.isEmpty());
        {
            QSqlQuery q(m_child->ReportQuery().database());
            QVERIFY(q.exec(QStringLiteral("select count(*) from ProjectTab where FileNo = ''")) &&
                    q.next());
            QCOMPARE(q.value(0).toInt(), 2);
            QVERIFY(q.exec(QStringLiteral("select count(*) from CalcuData where FileNo = ''")) &&
                    q.next());
            // A report without a number keeps no table: under the empty number it would be
            // every such report's.
            QCOMPARE(q.value(0).toInt(), 0);
        }
    }

    // A file files tables under report numbers: a report taking a number another report has
    // asks first (No by default, naming the other report), and No stores nothing.
    void takingAnotherReportsNumberAsks()
    {
        openFixture(2);
        QVERIFY(trigger("Actn_RecordAppend"));
        m_child->controls().labedtFileNo->setText(QStringLiteral("R1"));
        m_child->controls().calcGrid->item(0, 2)->setText(QStringLiteral("柱"));
        const auto stored = [&](const QString &statement) {
            QSqlQuery q(m_child->ReportQuery().database());
            return q.exec(statement) && q.next() ? q.value(0).toString() : QString();
        };
        const QString r1Rows = QStringLiteral(
            "select group_concat(ComponentName) from CalcuData where FileNo = 'R1' and "
            "ComponentName <> ''");
        m_prompter->answers << Prompter::No;
        QVERIFY(trigger("Actn_FileSave"));
        QCOMPARE(m_prompter->calls.size(), 1);
        QVERIFY2(m_prompter->calls.first().text.contains(
                     QStringLiteral("编号“R1”已被另一份报告（委托人 委托人1）使用")),
                 qPrintable(m_prompter->calls.first().text));
        QCOMPARE(m_prompter->calls.first().defaultButton, Prompter::No);
        QVERIFY(m_child->isModified());
        QCOMPARE(stored(r1Rows), QStringLiteral("墙"));
        QCOMPARE(stored(QStringLiteral("select count(*) from ProjectTab where FileNo = 'R1'")),
                 QStringLiteral("1"));

        m_prompter->clear();
        m_prompter->answers << Prompter::Yes;
        QVERIFY(trigger("Actn_FileSave"));
        QCOMPARE(m_prompter->calls.size(), 1);
        QVERIFY(!m_child->isModified());
        QCOMPARE(stored(r1Rows), QStringLiteral("柱"));
        // Asked once: the report keeps the number it was stored with.
        m_prompter->clear();
        m_child->controls().labedtClient1->setText(QStringLiteral("又改"));
        QVERIFY(trigger("Actn_FileSave"));
        QVERIFY(m_prompter->calls.isEmpty());
    }

    void listLinesUpWithChangesFromAnotherWindow()
    {
        openFixture(4);
        ReportWindow *first = m_child;
        ReportWindow *other = m_form->OpenDatabaseWindow(m_path);
        QCOMPARE(m_form->activeChild(), other);
        // The other window moves report 3 to another address and deletes report 1.
        other->GoToReport(2);
        other->controls().labedtAddress1->setText(QStringLiteral("新地址3"));
        QVERIFY(trigger("Actn_FileSave"));
        other->GoToReport(0);
        m_prompter->answers << Prompter::Yes;
        QVERIFY(trigger("Actn_RecordDelete"));
        QCOMPARE(other->reportList()->rowCount(), 3);

        first->FillReportList();
        ReportListModel *model = first->reportList();
        QCOMPARE(model->rowCount(), 4); // the rows this window has, by their ids
        const auto at = [&](int row, int column) {
            return model->index(row, column).data().toString();
        };
        QCOMPARE(at(1, ReportListModel::FileNo), QStringLiteral("R2"));
        QCOMPARE(at(2, ReportListModel::FileNo), QStringLiteral("R3"));
        QCOMPARE(at(2, ReportListModel::Address), QStringLiteral("新地址3"));
        QCOMPARE(at(3, ReportListModel::FileNo), QStringLiteral("R4"));
        QCOMPARE(at(3, ReportListModel::Client), QStringLiteral("委托人4"));
    }

    void queryByDateRangeAndText_data()
    {
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        QTest::addColumn<int>("item");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("found");
        const QDate d4(2004, 3, 4), d5(2004, 3, 5), d6(2004, 3, 6);
        QTest::newRow("one day: only its midnight")
            << d5 << d5 << 0 << QStringLiteral("") << QStringList{QStringLiteral("R1")};
        QTest::newRow("earlier days whatever the time")
            << d4 << d5 << 0 << QStringLiteral("")
            << QStringList{QStringLiteral("R1"), QStringLiteral("R3")};
        QTest::newRow("whole range")
            << QDate(2004, 1, 1) << d6 << 0 << QStringLiteral("")
            << QStringList{QStringLiteral("R1"), QStringLiteral("R2"), QStringLiteral("R3"),
                           QStringLiteral("R4"), QStringLiteral("R5")};
        QTest::newRow("from after to") << d6 << d4 << 0 << QStringLiteral("") << QStringList{};
        QTest::newRow("address contains") << QDate(2004, 1, 1) << d6 << 1 << QStringLiteral("址3")
                                          << QStringList{QStringLiteral("R3")};
        QTest::newRow("number, letters in any case")
            << QDate(2004, 1, 1) << d6 << 0 << QStringLiteral("r2")
            << QStringList{QStringLiteral("R2")};
        QTest::newRow("percent is a plain character")
            << QDate(2004, 1, 1) << d6 << 3 << QStringLiteral("%")
            << QStringList{QStringLiteral("R5")};
        QTest::newRow("underscore matches itself only")
            << QDate(2004, 1, 1) << d6 << 3 << QStringLiteral("_")
            << QStringList{QStringLiteral("R4")};
    }
    void queryByDateRangeAndText()
    {
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        QFETCH(int, item);
        QFETCH(QString, text);
        QFETCH(QStringList, found);
        openFixture(5);
        {
            QSqlDatabase db = reportdb::open(m_path, QStringLiteral("dates"));
            QSqlQuery q(db);
            const char *const dates[] = {"2004-03-05 00:00:00", "2004-03-05 10:00:00",
                                         "2004-03-04 15:00:00", "2004-03-06 00:00:00",
                                         "2004-02-01 08:00:00"};
            for (int i = 0; i < 5; ++i)
                QVERIFY(
                    q.exec(QStringLiteral("update ProjectTab set ApprDate='%1' where FileNo='R%2'")
                               .arg(QLatin1String(dates[i]))
                               .arg(i + 1)));
            QVERIFY(q.exec(
                QStringLiteral("update ProjectTab set Client='100%委托' where FileNo='R5'")));
            QVERIFY(
                q.exec(QStringLiteral("update ProjectTab set Client='甲_乙' where FileNo='R4'")));
        }
        reportdb::close(QStringLiteral("dates"));
        m_child->showAllReports(); // see what was just stored
        m_child->controls().labedtMemory->setText(QStringLiteral("查询前的改动"));

        const ReportControls &c = m_child->controls();
        QVERIFY(trigger("actnEditFind"));
        c.queryFrom->setDate(from);
        c.queryTo->setDate(to);
        c.queryItem->button(item)->setChecked(true);
        c.queryText->setEditText(text);
        QTest::mouseClick(c.queryButton, Qt::LeftButton);

        QStringList listed;
        for (int r = 0; r < list()->rowCount(); ++r)
            listed << entry(r, ReportListModel::FileNo);
        QCOMPARE(listed, found);
        QCOMPARE(c.queryResult->toPlainText(),
                 QStringLiteral("查出符合条件的鉴定报告共有 %1 份").arg(found.size()));
        QCOMPARE(fileNo(), found.value(0)); // the first report found, or a blank form
        QVERIFY(m_child->isFiltered());
        QVERIFY(c.btnShowAll->isEnabled());
        QVERIFY(!c.busyIndicator->isVisible());
        QVERIFY(m_prompter->calls.isEmpty());
        m_child->waitForResultSet();
        QFile xml(m_dir.filePath(QStringLiteral("Temp/main.txt")));
        QVERIFY(xml.open(QIODevice::ReadOnly));
        QVERIFY(xml.readAll().contains(QStringLiteral("count=\"%1\"").arg(found.size()).toUtf8()));

        // The edit made before the query was stored first.
        QSqlDatabase db = reportdb::open(m_path, QStringLiteral("check"));
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("select Memory from ProjectTab where FileNo='R1'")) &&
                q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("查询前的改动"));
        q = QSqlQuery();
        db = QSqlDatabase();
        reportdb::close(QStringLiteral("check"));

        // The record commands work on what was found; "显示全部" brings every report back.
        if (found.size() > 1) {
            QVERIFY(trigger("Actn_RecordNext"));
            QCOMPARE(fileNo(), found.at(1));
        }
        QTest::mouseClick(c.btnShowAll, Qt::LeftButton);
        QCOMPARE(list()->rowCount(), 5);
        QVERIFY(!m_child->isFiltered());
        if (found.size() > 1) QCOMPARE(fileNo(), found.at(1)); // still the report shown
    }

    // A text longer than the column holds is refused in the users' words before any query.
    void queryTextBeyondTheColumnIsRefused_data()
    {
        QTest::addColumn<int>("item");
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("message");
        QTest::newRow("address, one too many")
            << 1 << 61
            << "查询的文字有 61 个字符，而“房屋地址”最多只有 60 个字符，请缩短查询的文字。";
        QTest::newRow("number")
            << 0 << 21 << "查询的文字有 21 个字符，而“文号”最多只有 20 个字符，请缩短查询的文字。";
        QTest::newRow("far beyond the engine's pattern limit")
            << 3 << 60000
            << "查询的文字有 60000 个字符，而“委托人”最多只有 40 个字符，请缩短查询的文字。";
    }
    void queryTextBeyondTheColumnIsRefused()
    {
        QFETCH(int, item);
        QFETCH(int, length);
        QFETCH(QString, message);
        openFixture(3);
        m_child->runQuery(QDate(2000, 1, 1), QDate(2100, 1, 1), item,
                          QString(length, QChar(u'房')));
        QCOMPARE(m_prompter->messageTexts(), QStringList{message});
        QCOMPARE(m_prompter->calls.at(0).icon, Prompter::Icon::Warning);
        QVERIFY(!m_child->isFiltered());
        QCOMPARE(list()->rowCount(), 3);
        // As long as the column holds is a query like any other.
        m_prompter->calls.clear();
        m_child->runQuery(QDate(2000, 1, 1), QDate(2100, 1, 1), 1, QString(60, QChar(u'房')));
        QCOMPARE(m_prompter->messageTexts(), QStringList());
        QVERIFY(m_child->isFiltered());
        QCOMPARE(m_child->controls().queryText->lineEdit()->maxLength(), 60);
    }

    // A query never adds, changes or deletes a report: one the user did not edit is not stored,
    // after browsing, after a query that found nothing, nor after changing the query itself.
    void queryNeverStoresAnUntouchedReport()
    {
        openFixture(3); // Memory is null in every report
        {
            QSqlDatabase db = reportdb::open(m_path, QStringLiteral("dated"));
            QVERIFY(QSqlQuery(db).exec(
                QStringLiteral("update ProjectTab set ApprDate='2004-03-05 09:00:00'")));
        }
        reportdb::close(QStringLiteral("dated"));
        m_child->showAllReports();
        const auto fileBytes = [this] {
            QFile f(m_path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        const QByteArray before = fileBytes();
        const ReportControls &c = m_child->controls();
        QVERIFY(trigger("Actn_RecordNext"));
        QVERIFY(trigger("actnEditFind"));
        c.queryFrom->setDate(QDate(2030, 1, 1));
        c.queryTo->setDate(QDate(2030, 1, 2));
        QTest::mouseClick(c.queryButton, Qt::LeftButton);
        QCOMPARE(list()->rowCount(), 0);
        QVERIFY(!m_child->isModified());                  // the close question would ask nothing
        QTest::mouseClick(c.queryButton, Qt::LeftButton); // the same query again
        c.queryFrom->setDate(QDate(2000, 1, 1));
        c.queryTo->setDate(QDate(2100, 1, 1));
        QVERIFY(!m_child->isModified());
        QTest::mouseClick(c.queryButton, Qt::LeftButton);
        QCOMPARE(list()->rowCount(), 3);
        QVERIFY(trigger("Actn_RecordNext"));
        QVERIFY(trigger("Actn_RecordNext"));
        QTest::mouseClick(c.queryButton, Qt::LeftButton);
        QTest::mouseClick(c.btnShowAll, Qt::LeftButton);
        QCOMPARE(c.queryResult->toPlainText(), QString()); // no count of a query no longer shown
        m_child->waitForResultSet();
        QCOMPARE(m_child->ReportQuery().recordCount(), 3);
        QVERIFY(fileBytes() == before);
        QVERIFY(m_prompter->calls.isEmpty());
    }

    // The result set is written after the reports found are shown; when it cannot be, the
    // window says why (once, on its own thread) and keeps what it found.
    void resultSetThatCannotBeWrittenIsTold()
    {
        openFixture(3);
        const QString xml = m_dir.filePath(QStringLiteral("Temp/main.txt"));
        QFile::remove(xml);
        QVERIFY(QDir().mkpath(xml)); // a folder where the file should go
        {
            QSqlDatabase db = reportdb::open(m_path, QStringLiteral("dated"));
            QVERIFY(QSqlQuery(db).exec(
                QStringLiteral("update ProjectTab set ApprDate='2004-03-05 09:00:00'")));
        }
        reportdb::close(QStringLiteral("dated"));
        m_child->runQuery(QDate(2000, 1, 1), QDate(2100, 1, 1), 0, QString());
        QCOMPARE(list()->rowCount(), 3);
        m_child->waitForResultSet();
        QTRY_COMPARE(m_prompter->calls.size(), 1);
        QVERIFY2(m_prompter->calls.at(0).text.contains(QDir::toNativeSeparators(xml)),
                 qPrintable(m_prompter->calls.at(0).text));
        QVERIFY2(m_prompter->calls.at(0).text.contains(QStringLiteral("这是一个文件夹")),
                 qPrintable(m_prompter->calls.at(0).text));
        QCOMPARE(list()->rowCount(), 3);
        QVERIFY(QDir(xml).removeRecursively());
    }

    // Without the room a result set must leave on the disk it is not written, and the main
    // window says so in its status bar, not in a message box.
    void resultSetWithoutRoomIsSaidInPassing()
    {
        openFixture(3);
        const QString xml = m_dir.filePath(QStringLiteral("Temp/main.txt"));
        QFile::remove(xml);
        m_child->setResultSetKeepFree(std::numeric_limits<qint64>::max());
        m_child->runQuery(QDate(2000, 1, 1), QDate(2100, 1, 1), 0, QString());
        m_child->waitForResultSet();
        QTRY_VERIFY(
            m_form->statusBar()->currentMessage().startsWith(QStringLiteral("磁盘剩余空间不足")));
        QVERIFY(m_prompter->calls.isEmpty());
        QVERIFY(!QFile::exists(xml));
    }

    void deletingAReportInTheMiddle()
    {
        openFixture(3);
        m_child->GoToReport(1);
        QVERIFY(trigger("Actn_RecordDelete"));
        QCOMPARE(list()->rowCount(), 2);
        QCOMPARE(entry(0, ReportListModel::FileNo), QStringLiteral("R1"));
        QCOMPARE(entry(1, ReportListModel::FileNo), QStringLiteral("R3"));
        QCOMPARE(entry(1, ReportListModel::Client), QStringLiteral("委托人3"));
        QCOMPARE(fileNo(), QStringLiteral("R3"));
        QCOMPARE(shownEntry(), 1);
        QVERIFY(!m_child->isModified());
    }

    void deletingTheOnlyReport()
    {
        openFixture(1);
        QVERIFY(trigger("Actn_RecordDelete"));
        QCOMPARE(list()->rowCount(), 0);
        QCOMPARE(fileNo(), QStringLiteral("R1")); // the form still shows it
        QVERIFY(m_prompter->calls.isEmpty());

        QVERIFY(trigger("Actn_RecordNext"));
        QVERIFY(trigger("Actn_RecordDelete"));
        QCOMPARE(m_prompter->messageTexts(),
                 (QStringList{QStringLiteral("数据表已空，不能移动记录"),
                              QStringLiteral("数据表已空，不能删除!")}));
        QCOMPARE(m_prompter->calls.at(0).icon, Prompter::Icon::Error);

        // Storing the form now makes a new report from it.
        m_child->controls().labedtLinkMan->setText(QStringLiteral("又来"));
        QVERIFY(trigger("Actn_FileSave"));
        QCOMPARE(m_child->ReportQuery().recordCount(), 1);
        QCOMPARE(m_child->ReportQuery().text(QStringLiteral("FileNo")), QStringLiteral("R1"));
    }

    // A move repaints only the entries that changed. What the window system was given (the
    // window's backing store) must still be what a full repaint of the list draws: the green
    // highlight gone from the old entry and on the new one, typed texts in their entry.
    void listAfterMovesLooksAsIfPaintedWhole_data()
    {
        QTest::addColumn<int>("reports");
        QTest::newRow("slider moves with each entry") << 120;
        QTest::newRow("slider stays over many entries") << 6000;
    }
    void listAfterMovesLooksAsIfPaintedWhole()
    {
        QFETCH(int, reports);
        openFixture(reports);
        m_form->resize(1000, 600);
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
        ReportListView *view = m_child->controls().reportListView;
        const auto settle = [] {
            for (int i = 0; i < 3; ++i)
                QCoreApplication::processEvents();
        };
        // The entries and the scroll bar beside them, as the window system has them and as a
        // whole repaint draws them.
        QScrollBar *bar = view->verticalScrollBar();
        const auto shown = [&](QWidget *part) {
            QWidget *top = view->window();
            const QImage all = top->screen()->grabWindow(top->winId()).toImage();
            return all.copy(QRect(part->mapTo(top, QPoint(0, 0)), part->size()))
                .convertToFormat(QImage::Format_RGB32);
        };
        const auto whole = [&](QWidget *part) {
            return part->grab().toImage().convertToFormat(QImage::Format_RGB32);
        };
        settle();
        bool moved = false; // a record command ran: its entry must be in view
        const auto move = [&](const char *command) {
            return [this, &moved, command] {
                QVERIFY(trigger(command));
                moved = true;
            };
        };
        const std::function<void()> steps[] = {
            move("Actn_RecordNext"),
            move("Actn_RecordNext"),
            move("Actn_RecordPrior"),
            [&] { m_child->GoToReport(7); },
            [&] { m_child->controls().labedtAddress1->setText(QStringLiteral("新的地址")); },
            [&] { m_child->GoToReport(2); }, // stores the typed address on the way
            [&] { view->verticalScrollBar()->setValue(3); },
            move("Actn_RecordNext"),
            [&] { m_child->GoToReport(60); }, // the highlight leaves the view
            move("Actn_RecordLast"),
            move("Actn_RecordPrior"),
            move("Actn_RecordFirst"),
        };
        // Next past the bottom of the list's view, a row at a time.
        std::vector<std::function<void()>> all(std::begin(steps), std::end(steps));
        for (int i = 0; i < 40; ++i)
            all.emplace_back(move("Actn_RecordNext"));
        int n = 0;
        for (const auto &step : all) {
            moved = false;
            step();
            settle();
            if (shown(view->viewport()) != whole(view->viewport()))
                QFAIL(qPrintable(QStringLiteral("step %1 left stale rows").arg(n)));
            if (bar->isVisible() && shown(bar) != whole(bar))
                QFAIL(qPrintable(QStringLiteral("step %1 left a stale scroll bar").arg(n)));
            // The selected entry is scrolled into view whole (a shortcut skips rows in view).
            const QRect current = view->visualRect(view->currentIndex());
            if (moved && !view->viewport()->rect().contains(current))
                QFAIL(qPrintable(QStringLiteral("step %1 left the entry out of view").arg(n)));
            ++n;
        }
        QCOMPARE(entry(7, ReportListModel::Address), QStringLiteral("新的地址"));
        QCOMPARE(shownEntry(), 40);
    }

    // Entries are drawn from text laid out once and kept. What the user sees must be what the
    // style draws for the same entry: random texts (cut with "…", several lines, right to
    // left, characters outside the BMP), at several widths, selected, shown and focused, drawn
    // twice so that the second drawing comes from the kept layouts.
    void entriesLookAsTheStyleDrawsThem_data()
    {
        QTest::addColumn<unsigned>("seed");
        QTest::addColumn<int>("panel");
        QTest::addColumn<bool>("focused");
        QTest::addColumn<int>("current");
        QTest::newRow("usual width") << 1U << 330 << false << 5;
        QTest::newRow("usual width, focused") << 2U << 330 << true << 5;
        QTest::newRow("narrow") << 3U << 170 << false << 5;
        QTest::newRow("wide, focused") << 4U << 640 << true << 5;
        QTest::newRow("another text") << 5U << 290 << false << 5;
        QTest::newRow("focused on the shown entry") << 6U << 330 << true << 2;
        QTest::newRow("narrow, focused on the shown entry") << 7U << 170 << true << 2;
    }
    void entriesLookAsTheStyleDrawsThem()
    {
        QFETCH(unsigned, seed);
        QFETCH(int, panel);
        QFETCH(bool, focused);
        QFETCH(int, current);
        openFixture(60, randomEntries(seed));
        m_form->resize(1000, 700);
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
        m_child->findChild<QSplitter *>(QStringLiteral("Splitter3"))->setSizes({panel, 1000});
        ReportListView *view = m_child->controls().reportListView;
        m_child->GoToReport(2);
        view->setCurrentIndex(list()->index(current, 0)); // selected
        view->selectionModel()->select(list()->index(9, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        if (focused) {
            view->setFocus();
            QTRY_VERIFY(view->hasFocus());
        }
        QCoreApplication::processEvents();
        const auto drawn = [&] {
            return view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        };
        const QImage first = drawn();
        const QImage again = drawn();

        // The style's own drawing of the same entries.
        QAbstractItemDelegate *kept = view->itemDelegate();
        view->setItemDelegate(new StyleDrawn(view));
        const QImage expected = drawn();
        view->setItemDelegate(kept);
        QCOMPARE(first.size(), expected.size());
        for (const QImage *image : {&first, &again}) {
            for (int y = 0; y < expected.height(); ++y) {
                if (std::memcmp(image->constScanLine(y), expected.constScanLine(y),
                                size_t(expected.bytesPerLine())) != 0)
                    QFAIL(qPrintable(QStringLiteral("%1 drawing differs on line %2 (entry %3)")
                                         .arg(image == &first ? QStringLiteral("first")
                                                              : QStringLiteral("second"))
                                         .arg(y)
                                         .arg(view->indexAt(QPoint(5, y)).row())));
            }
        }
    }

    // A move puts a memo's text in without QPlainTextEdit::setPlainText, and fills a memo out
    // of view only when it is shown. What the user then finds must be what
    // setPlainText gives: the text from its start, nothing to undo, not modified, one change.
    void memosAfterMovesAreAsIfSetWhole_data()
    {
        QTest::addColumn<int>("page");
        QTest::newRow("memos in view") << 2;
        QTest::newRow("memos out of view") << 0;
    }
    void memosAfterMovesAreAsIfSetWhole()
    {
        QFETCH(int, page);
        const QString paragraph = QStringLiteral("墙体开裂，裂缝宽度约1.5mm，").repeated(12);
        const QStringList texts{QStringList(30, paragraph).join(QLatin1Char('\n')),
                                QStringLiteral("短"), QString(),
                                QStringList(3, paragraph).join(QLatin1Char('\n'))};
        openFixture(texts.size(), [&](QSqlQuery &q) {
            q.prepare(QStringLiteral("update ProjectTab set ApprCircs = ? where FileNo = ?"));
            for (int i = 0; i < texts.size(); ++i) {
                q.addBindValue(texts.at(i));
                q.addBindValue(QStringLiteral("R%1").arg(i + 1));
                QVERIFY(q.exec());
            }
        });
        m_form->resize(1000, 700);
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
        QPlainTextEdit *memo = m_child->controls().memApprCircs;
        ReportListView *list = m_child->controls().reportListView;
        const auto state = [&] {
            const QTextCursor c = memo->textCursor();
            return QStringList{memo->toPlainText(),
                               QString::number(c.position()),
                               QString::number(c.anchor()),
                               QString::number(memo->document()->isModified()),
                               QString::number(memo->document()->isUndoAvailable()),
                               QString::number(memo->document()->isRedoAvailable()),
                               QString::number(memo->verticalScrollBar()->value()),
                               QString::number(memo->verticalScrollBar()->maximum())};
        };
        QSignalSpy changes(memo, &QPlainTextEdit::textChanged);
        for (int i = 1; i < texts.size(); ++i) {
            // A user's traces: the memo read to its end, part of it selected.
            m_child->showPage(2);
            memo->moveCursor(QTextCursor::End);
            memo->moveCursor(QTextCursor::Up, QTextCursor::KeepAnchor);
            m_child->showPage(page);
            list->setFocus();
            changes.clear();
            QVERIFY(trigger("Actn_RecordNext"));
            QVERIFY(!m_child->isModified());
            m_child->showPage(2); // a memo out of view is filled now
            QCoreApplication::processEvents();
            QCOMPARE(changes.count(), 1);
            QVERIFY(!m_child->isModified());
            const QStringList moved = state();
            const QImage looks = memo->grab().toImage();
            QCOMPARE(moved.first(), texts.at(i));
            memo->setPlainText(memo->toPlainText());
            QCoreApplication::processEvents();
            QCOMPARE(moved, state());
            QVERIFY2(looks == memo->grab().toImage(),
                     qPrintable(QStringLiteral("report %1").arg(i)));
        }
    }

    // The list keeps only row ids and reads its texts by page, keeping a few thousand: the texts
    // shown follow appends, deletes, typing and queries on a list longer than that, as read
    // from the file.
    // A move leaves the fields of the pages out of view to be filled when shown or read. What is
    // stored, printed or shown later must still be the report the move went to, never the
    // texts of the one before it.
    void fieldsOutOfViewFollowTheMove_data()
    {
        QTest::addColumn<QString>("reader");
        QTest::newRow("stored") << QStringLiteral("store");
        QTest::newRow("printed") << QStringLiteral("print");
        QTest::newRow("shown") << QStringLiteral("show");
    }
    void fieldsOutOfViewFollowTheMove()
    {
        QFETCH(QString, reader);
        openFixture(4, [](QSqlQuery &q) {
            for (int i = 1; i <= 4; ++i)
                QVERIFY(q.exec(QStringLiteral("update ProjectTab set ApprUnit = '单位%1', "
                                              "ApprCircs = '情况%1', StrucStyle = '结构%1', "
                                              "BuildAreaHowff = %1.5, ApprDate = '2023-0%1-02' "
                                              "where FileNo = 'R%1'")
                                   .arg(i)));
        });
        m_form->resize(1000, 700);
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
        m_child->showPage(0);
        // Kept from the start: controls() itself fills the form.
        const ReportControls &c = m_child->controls();
        for (int i = 2; i <= 4; ++i) {
            QVERIFY(trigger("Actn_RecordNext"));
            const QString n = QString::number(i);
            QStringList seen;
            if (reader == QLatin1String("store")) {
                c.labedtLinkMan->setText(QStringLiteral("改")); // as typed: the report is modified
                QVERIFY(trigger("Actn_FileSave"));
                QSqlQuery q(m_child->ReportQuery().database());
                QVERIFY(q.exec(QStringLiteral("select ApprUnit, ApprCircs, StrucStyle, Client, "
                                              "BuildAreaHowff, LinkMan from ProjectTab "
                                              "where FileNo = 'R%1'")
                                   .arg(i)) &&
                        q.next());
                for (int col = 0; col < 6; ++col)
                    seen << q.value(col).toString();
            } else {
                if (reader == QLatin1String("show")) {
                    m_child->showPage(2);
                    QCoreApplication::processEvents();
                }
                const ReportEntries e =
                    reader == QLatin1String("print") ? m_child->reportEntries() : ReportEntries{};
                const auto text = [&](const QLineEdit *printed, const QString &entry) {
                    return reader == QLatin1String("print") ? entry : printed->text();
                };
                seen = QStringList{
                    text(c.labedtApprUnit, e.appraisalUnit),
                    reader == QLatin1String("print") ? e.circumstances
                                                     : c.memApprCircs->toPlainText(),
                    reader == QLatin1String("print") ? e.structure : c.cbbStrucStyle->currentText(),
                    text(c.labedtClient2, e.client),
                    text(c.labedtSum, e.areaSum),
                    QString()};
                const QDate date =
                    reader == QLatin1String("print") ? e.appraisalDate : c.dtpickApprDate->date();
                QCOMPARE(date, QDate(2023, i, 2));
                m_child->showPage(0);
            }
            QCOMPARE(seen, (QStringList{QStringLiteral("单位") + n, QStringLiteral("情况") + n,
                                        QStringLiteral("结构") + n, QStringLiteral("委托人") + n,
                                        n + QStringLiteral(".5"),
                                        reader == QLatin1String("store") ? QStringLiteral("改")
                                                                         : QString()}));
            QVERIFY(!m_child->isModified());
        }
    }

    // A store right after a move reads the fields out of view from what would fill them. The
    // row stored must be the one stored when the pages had been shown, also for texts the
    // fields change: line and paragraph separators and no-break spaces in a memo.
    void storedRightAfterAMoveAsIfThePagesHadBeenShown()
    {
        QStringList stored[2];
        for (int shown = 0; shown < 2; ++shown) {
            cleanup();
            init();
            openFixture(3, [](QSqlQuery &q) {
                q.prepare(QStringLiteral("update ProjectTab set ApprCircs = ?, Memory = ?, "
                                         "StrucStyle = ?, ApprUnit = ? where FileNo = 'R2'"));
                q.addBindValue(QStringLiteral("第一行\r\n第二行\u2029第三\u00a0行\r末\u2028尾\n"));
                q.addBindValue(QStringLiteral("备注\t一\n二"));
                q.addBindValue(QStringLiteral(" 砖木\u00a0结构 "));
                q.addBindValue(QVariant(QMetaType(QMetaType::QString))); // NULL
                QVERIFY(q.exec());
            });
            m_form->resize(1000, 700);
            m_form->show();
            QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
            m_child->showPage(0);
            QLineEdit *linkMan = m_child->controls().labedtLinkMan;
            QVERIFY(trigger("Actn_RecordNext"));
            if (shown) {
                m_child->showPage(2);
                QCoreApplication::processEvents();
                m_child->showPage(0);
            }
            linkMan->setText(QStringLiteral("改"));
            QVERIFY(trigger("Actn_FileSave"));
            QVERIFY(!m_child->isModified());
            QSqlQuery q(m_child->ReportQuery().database());
            QVERIFY(q.exec(QStringLiteral("select * from ProjectTab where FileNo = 'R2'")) &&
                    q.next());
            for (int i = 0; i < q.record().count(); ++i) {
                const QVariant v = q.value(i);
                stored[shown] << q.record().fieldName(i) + QLatin1Char('=') +
                                     (v.isNull() ? QStringLiteral("NULL") : v.toString());
            }
        }
        QCOMPARE(stored[0], stored[1]);
        QVERIFY(stored[0].contains(QStringLiteral("ApprCircs=第一行\n第二行\n第三 行\n末\n尾\n")));
    }

    void longListShowsTheFilesTextsAfterEdits()
    {
        openFixture(6000);
        {
            QSqlDatabase db = reportdb::open(m_path, QStringLiteral("dates"));
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("update ProjectTab set ApprDate='2004-03-05 09:00:00'")));
        }
        reportdb::close(QStringLiteral("dates"));
        m_child->showAllReports();
        const auto checkAll = [&] {
            QHash<qint64, QStringList> file;
            QSqlQuery q(m_child->ReportQuery().database());
            QVERIFY(q.exec(QStringLiteral(
                "select rowid, FileNo, Address, PropertyRightMan, Client from ProjectTab")));
            while (q.next())
                file.insert(q.value(0).toLongLong(),
                            {q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                             q.value(4).toString()});
            QCOMPARE(list()->rowCount(), m_child->ReportQuery().recordCount());
            for (int row = 0; row < list()->rowCount(); ++row) {
                const QStringList texts = file.value(m_child->ReportQuery().rowIdAt(row));
                QCOMPARE(texts.size(), 4);
                for (int column = 0; column < ReportListModel::ColumnCount; ++column)
                    QCOMPARE(entry(row, column), texts.at(column));
            }
        };
        checkAll();
        QCOMPARE(entry(5650, ReportListModel::Client), QStringLiteral("委托人5651"));
        m_child->GoToReport(300);
        m_child->controls().labedtClient1->setText(QStringLiteral("改过的委托人"));
        QCOMPARE(entry(300, ReportListModel::Client), QStringLiteral("改过的委托人"));
        for (int row = 0; row < list()->rowCount(); ++row) // every page read, the first ones let go
            entry(row, ReportListModel::FileNo);
        QCOMPARE(entry(300, ReportListModel::Client),
                 QStringLiteral("改过的委托人")); // not stored yet
        QVERIFY(trigger("Actn_FileSave"));
        m_child->GoToReport(299);
        QVERIFY(trigger("Actn_RecordDelete"));
        QVERIFY(trigger("Actn_RecordAppend"));
        m_child->controls().labedtFileNo->setText(QStringLiteral("新号"));
        QVERIFY(trigger("Actn_FileSave"));
        m_child->GoToReport(0);
        QCOMPARE(entry(5999, ReportListModel::FileNo), QStringLiteral("新号"));
        QCOMPARE(entry(299, ReportListModel::Client), QStringLiteral("改过的委托人"));
        checkAll();
        m_child->runQuery(QDate(2000, 1, 1), QDate(2100, 1, 1), 1, QStringLiteral("地址6"));
        m_child->waitForResultSet();
        QCOMPARE(list()->rowCount(), 112); // 地址6, 地址60..69, 地址600..699 and 地址6000
        checkAll();
        m_child->showAllReports();
        checkAll();
    }

    // Reading every entry of a long list keeps no more than its bound of texts: a few pages.
    void pageCacheStaysWithinItsBound()
    {
        openFixture(12000);
        int most = 0;
        for (int row = 0; row < list()->rowCount(); ++row) {
            QCOMPARE(entry(row, ReportListModel::FileNo), QStringLiteral("R%1").arg(row + 1));
            most = qMax(most, list()->textsKept());
        }
        QVERIFY2(most <= ReportListModel::KeptRows + ReportListModel::PageRows,
                 qPrintable(QString::number(most)));
        QVERIFY(most >= ReportListModel::KeptRows); // the bound, not a page, is what is kept
    }

    // A page that cannot be read says so and why in its entries, and is read once it can be.
    void unreadablePageSaysWhy()
    {
        openFixture(300);
        QCOMPARE(entry(0, ReportListModel::FileNo), QStringLiteral("R1"));
        const auto renameTable = [&](const char *from, const char *to) {
            {
                // Another program's plain connection: the file is not ours while it is renamed.
                QSqlDatabase db =
                    QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
                db.setDatabaseName(m_path);
                QVERIFY(db.open());
                QSqlQuery q(db);
                QVERIFY(q.exec(QStringLiteral("alter table %1 rename to %2")
                                   .arg(QLatin1String(from), QLatin1String(to))));
            }
            QSqlDatabase::removeDatabase(QStringLiteral("other"));
        };
        renameTable("ProjectTab", "Elsewhere");
        const QString shown = entry(250, ReportListModel::FileNo);
        QVERIFY2(shown.startsWith(QStringLiteral("（无法读取：")) && shown.endsWith(QChar(u'）')) &&
                     shown.size() > 8,
                 qPrintable(shown));
        QCOMPARE(list()->index(250, 0).data(Qt::ToolTipRole).toString(), shown);
        renameTable("Elsewhere", "ProjectTab");
        QCOMPARE(entry(250, ReportListModel::FileNo), QStringLiteral("R251"));
        QVERIFY(m_prompter->calls.isEmpty()); // said in the list, not in a box
    }
};

QTEST_MAIN(TestReportList)
#include "tst_reportlist.moc"
