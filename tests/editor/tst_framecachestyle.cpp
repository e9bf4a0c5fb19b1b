/*
 * Checks that FrameCacheStyle, wrapping a Fusion style, paints line edits, a date edit, a spin box
 * and an editable combo pixel for pixel as a plain Fusion style does. Each data row pairs a field
 * setup with a device pixel ratio of 1 or 2. panelsPaintAsFusionDoes builds the same window once
 * per style, takes four paintings of each through painted, and counts the pixels that differ.
 * initTestCase must run first, since it makes both styles. otherStylesAreLeftAlone checks that
 * drawsAsFusion holds for Fusion and not for the windows style.
 */
#include "FrameCacheStyle.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyleFactory>
#include <QTest>

#include <functional>
#include <memory>

// The cached panels must paint exactly what Fusion paints, in every look a field can take.
class tst_FrameCacheStyle : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void panelsPaintAsFusionDoes_data();
    void panelsPaintAsFusionDoes();
    void otherStylesAreLeftAlone();

private:
    std::unique_ptr<QStyle> m_fusion;
    // One for every row: a look kept for an earlier row must never stand in for another.
    std::unique_ptr<FrameCacheStyle> m_cached;
};

namespace {

using Setup = std::function<QWidget *(QWidget *parent)>;

QLineEdit *edit(QWidget *parent, int width, const QString &text)
{
    auto *e = new QLineEdit(text, parent);
    e->setFixedWidth(width);
    return e;
}

// The window holding one field, painted by style at a device pixel ratio: with the focus
// elsewhere, on the field, elsewhere again, and with the field's text changed (as a move to
// another report changes it).
QList<QImage> painted(QStyle *style, const Setup &setup, qreal ratio)
{
    QWidget window;
    window.setStyle(style);
    auto *layout = new QHBoxLayout(&window);
    auto *other = new QPushButton(QStringLiteral("确定"), &window);
    layout->addWidget(other);
    QWidget *field = setup(&window);
    layout->addWidget(field);
    // setStyle on the window does not reach its children, so each child, including inner editors
    // that findChildren returns, gets the style here.
    for (QWidget *w : window.findChildren<QWidget *>())
        w->setStyle(style);
    window.show();
    // An unexposed window gives an empty list, which the size check in panelsPaintAsFusionDoes
    // then fails.
    if (!QTest::qWaitForWindowExposed(&window)) return {};
    window.activateWindow();
    // The window is made active so that setFocus below really moves focus and the focused painting
    // shows it.
    QApplication::setActiveWindow(&window);
    const auto shot = [&] {
        // Pending focus changes and updates are handled first, so the image shows the state just
        // set.
        QCoreApplication::processEvents();
        // The image is sized in device pixels: a 200x40 window at ratio 2 gives a 400x80 image,
        // and the ratio set next makes render paint at that scale.
        QImage image((QSizeF(window.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        window.render(&image);
        return image;
    };
    QList<QImage> shots;
    other->setFocus(Qt::TabFocusReason);
    shots << shot();
    field->setFocus(Qt::TabFocusReason);
    shots << shot();
    // The third painting repeats the first one's focus state after the field had focus, so a look
    // kept from the focused painting would show up as differing pixels.
    other->setFocus(Qt::TabFocusReason);
    shots << shot();
    // Only line edits get new text; for the other fields the fourth painting repeats the third.
    if (auto *edit = qobject_cast<QLineEdit *>(field)) edit->setText(QStringLiteral("另一份报告"));
    shots << shot();
    return shots;
}

} // namespace

void tst_FrameCacheStyle::initTestCase()
{
    m_fusion.reset(QStyleFactory::create(QStringLiteral("fusion")));
    m_cached = std::make_unique<FrameCacheStyle>(QStyleFactory::create(QStringLiteral("fusion")));
}

void tst_FrameCacheStyle::panelsPaintAsFusionDoes_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<qreal>("ratio");

    const Setup plain = [](QWidget *p) { return edit(p, 180, QStringLiteral("委托人 张三")); };
    const Setup narrow = [](QWidget *p) { return edit(p, 23, QStringLiteral("1")); };
    const Setup disabled = [](QWidget *p) {
        QLineEdit *e = edit(p, 120, QStringLiteral("停用"));
        e->setEnabled(false);
        return e;
    };
    const Setup readOnly = [](QWidget *p) {
        QLineEdit *e = edit(p, 120, QStringLiteral("合计"));
        e->setReadOnly(true);
        return e;
    };
    const Setup frameless = [](QWidget *p) {
        QLineEdit *e = edit(p, 120, QStringLiteral("无框"));
        e->setFrame(false);
        return e;
    };
    const Setup rightToLeft = [](QWidget *p) {
        QLineEdit *e = edit(p, 140, QStringLiteral("abc"));
        e->setLayoutDirection(Qt::RightToLeft);
        return e;
    };
    const Setup coloured = [](QWidget *p) {
        QLineEdit *e = edit(p, 150, QStringLiteral("有误"));
        QPalette palette = e->palette();
        palette.setColor(QPalette::Base, QColor(255, 220, 220));
        // Both Base and Window are changed, so a panel kept from the default palette would differ.
        palette.setColor(QPalette::Window, QColor(40, 90, 160));
        e->setPalette(palette);
        return e;
    };
    const Setup date = [](QWidget *p) {
        auto *d = new QDateTimeEdit(QDate(2026, 12, 14), p);
        d->setCalendarPopup(true);
        return d;
    };
    const Setup spin = [](QWidget *p) { return new QSpinBox(p); };
    const Setup combo = [](QWidget *p) {
        auto *c = new QComboBox(p);
        c->setEditable(true);
        c->addItems({QStringLiteral("砖混"), QStringLiteral("框架")});
        return c;
    };
    const struct
    {
        const char *name;
        Setup setup;
    } fields[] = {{"plain", plain},          {"narrow", narrow},
                  {"disabled", disabled},    {"read-only", readOnly},
                  {"frameless", frameless},  {"right to left", rightToLeft},
                  {"own palette", coloured}, {"date", date},
                  {"spin box", spin},        {"editable combo", combo}};
    for (const auto &f : fields) {
        for (qreal ratio : {1.0, 2.0})
            QTest::addRow("%s at %gx", f.name, ratio) << f.setup << ratio;
    }
}

void tst_FrameCacheStyle::panelsPaintAsFusionDoes()
{
    QFETCH(Setup, setup);
    QFETCH(qreal, ratio);
    const QList<QImage> expected = painted(m_fusion.get(), setup, ratio);
    const QList<QImage> got = painted(m_cached.get(), setup, ratio);
    // The Fusion side must give all four paintings; without this, two empty lists would pass.
    QCOMPARE(expected.size(), 4);
    QCOMPARE(got.size(), expected.size());
    for (int i = 0; i < got.size(); ++i) {
        // Checking sizes first keeps every pixel() call inside both images.
        QCOMPARE(got.at(i).size(), expected.at(i).size());
        int differing = 0;
        for (int y = 0; y < got.at(i).height(); ++y)
            for (int x = 0; x < got.at(i).width(); ++x)
                if (got.at(i).pixel(x, y) != expected.at(i).pixel(x, y)) ++differing;
        // The message numbers paintings from 1, in the order painted takes them.
        QVERIFY2(
            differing == 0,
            qPrintable(QStringLiteral("painting %1: %2 pixels differ").arg(i + 1).arg(differing)));
    }
}

void tst_FrameCacheStyle::otherStylesAreLeftAlone()
{
    FrameCacheStyle windows(QStyleFactory::create(QStringLiteral("windows")));
    QVERIFY(!FrameCacheStyle::drawsAsFusion(&windows));
    FrameCacheStyle fusion(QStyleFactory::create(QStringLiteral("fusion")));
    QVERIFY(FrameCacheStyle::drawsAsFusion(&fusion));
}

QTEST_MAIN(tst_FrameCacheStyle)
#include "tst_framecachestyle.moc"
