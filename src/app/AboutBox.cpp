/*
 * Builds the about dialog: a sunken panel holds the application icon, the title and version in
 * enlarged bold type, and an empty Version label, with two link labels below the panel. The links
 * open nothing themselves; each one re-emits one of the dialog's signals for the owner to handle.
 * A mouse press outside the panel accepts the dialog, which is modal and is not set to delete
 * itself on close.
 */
#include "AboutBox.h"

#include "AppState.h"
#include "Icons.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

AboutBox::AboutBox(QWidget *mainWindow) : QDialog(mainWindow)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("关于"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint);
    setModal(true);

    auto *outer = new QVBoxLayout(this);
    m_panel = new QFrame(this);
    m_panel->setObjectName(QStringLiteral("Panel1"));
    m_panel->setFrameShape(QFrame::StyledPanel);
    m_panel->setFrameShadow(QFrame::Sunken);
    auto *inner = new QVBoxLayout(m_panel);
    auto *icon = new QLabel(m_panel);
    icon->setObjectName(QStringLiteral("ProgramIcon"));
    icon->setPixmap(icons::appIcon().pixmap(48, 48));
    // The title and version are joined directly, followed by two trailing spaces.
    auto *product = new QLabel(AppTitle() + AppVersion() + QStringLiteral("  "), m_panel);
    product->setObjectName(QStringLiteral("ProductName"));
    QFont f = product->font();
    f.setPointSize(f.pointSize() + 3);
    f.setBold(true);
    product->setFont(f);
    auto *version = new QLabel(QString(), m_panel);
    version->setObjectName(QStringLiteral("Version"));
    inner->addWidget(icon, 0, Qt::AlignHCenter);
    inner->addWidget(product, 0, Qt::AlignHCenter);
    inner->addWidget(version);
    outer->addWidget(m_panel);

    // The href "#" only gives QLabel a link to activate; linkActivated is connected straight to
    // the given signal, and the link string is dropped.
    const auto link = [&](const char *name, const char *text, void (AboutBox::*request)()) {
        auto *label = new QLabel(QStringLiteral("<a href=\"#\" style=\"color:blue\">%1</a>")
                                     .arg(QString::fromUtf8(text)),
                                 this);
        label->setObjectName(QString::fromLatin1(name));
        label->setCursor(Qt::PointingHandCursor);
        connect(label, &QLabel::linkActivated, this, request);
        outer->addWidget(label, 0, Qt::AlignHCenter);
    };
    link("LinkEmail", "有意见或建议请给我们写信", &AboutBox::emailRequested);
    link("LinkProducts", "产品列表", &AboutBox::productsRequested);
    // The size is fixed at the layout's hint, grown where needed to at least 360 by 220.
    setFixedSize(sizeHint().expandedTo(QSize(360, 220)));
}

void AboutBox::mousePressEvent(QMouseEvent *event)
{
    // The panel geometry and the event position are both in dialog coordinates, so a press in the
    // surrounding margin accepts the dialog; the base handler still runs afterwards.
    if (!m_panel->geometry().contains(event->position().toPoint())) accept();
    QDialog::mousePressEvent(event);
}
