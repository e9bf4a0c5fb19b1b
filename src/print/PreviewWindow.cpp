/*
 * Shows a report's pages in a window that is not modal, stays on top and deletes itself on close,
 * and prints them, zooms them or opens the page setup from there. openPreview makes the window and
 * sizes it to the screen's work area; prepare then takes the report's page settings, sets up the
 * printer, writes the page files and draws the current page fitted to the scroll area's height.
 * The page is drawn from its page file into a white QImage held by PreviewImage, whose size
 * follows the printer's physical page, the screen DPI and m_zoom. A click toggles between 100 %
 * and the fitted zoom, and wheel steps over any part of the window scroll the page. The report is
 * fetched through the lookup at each use, so every step copes with there being none.
 */
#include "PreviewWindow.h"

#include "AppError.h"
#include "DrawSetup.h"
#include "FormPage.h"
#include "Guard.h"
#include "PageFiles.h"
#include "PageSettings.h"
#include "PageSetupDialog.h"
#include "PainterCanvas.h"
#include "Print.h"
#include "PrinterSetup.h"
#include "Prompter.h"

#include <QApplication>
#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

namespace {

// A preview bitmap never takes more than this many pixels, whatever the paper.
constexpr double MaxImagePixels = 40e6;

// Truncates toward zero, so a negative centring offset such as -2.7 becomes -2, not -3.
int truncTo(double v)
{
    return static_cast<int>(std::trunc(v));
}

} // namespace

PreviewImage::PreviewImage(QWidget *parent) : QWidget(parent)
{
    // The bitmap covers the whole widget: nothing to erase, nothing flickers.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    // The hand cursor tells the user that a click toggles the zoom.
    setCursor(Qt::PointingHandCursor);
    setObjectName(QStringLiteral("Image1"));
}

// Only the exposed rectangle is redrawn, from the same rectangle of the bitmap. The widget is
// resized to the bitmap, so widget and bitmap coordinates match. The white fill shows where no
// bitmap exists yet.
void PreviewImage::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QRect r = event->rect();
    painter.fillRect(r, Qt::white);
    if (!m_picture.isNull()) painter.drawImage(r.topLeft(), m_picture, r);
}

void PreviewImage::mousePressEvent(QMouseEvent *event)
{
    // Left clicks only; clicked is connected to toggleZoom.
    if (event->button() == Qt::LeftButton) emit clicked();
}

// widgetResizable is off, so the host keeps the size placeImage gives it and the scroll bars
// follow it. StrongFocus lets the area hold the focus, which wheelEvent checks.
PreviewScrollArea::PreviewScrollArea(QWidget *parent) : QScrollArea(parent)
{
    setObjectName(QStringLiteral("ScrollBox1"));
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setWidgetResizable(false);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The desktop colour behind the page.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0x3a, 0x6e, 0xa5));
    setPalette(pal);
    viewport()->setAutoFillBackground(true);
    viewport()->setPalette(pal);
}

void PreviewScrollArea::wheelEvent(QWheelEvent *event)
{
    // Ignored, the event goes up to PreviewWindow, whose wheelEvent does all the scrolling.
    event->ignore(); // the preview window scrolls
}

void PreviewScrollArea::resizeEvent(QResizeEvent *event)
{
    // The base class runs first, so the new height is already in place when scrollAreaResized
    // reads it.
    QScrollArea::resizeEvent(event);
    emit resized();
}

// m_activeReport is kept as a lookup and called each time, so a report closed while the window is
// open is seen as absent.
PreviewWindow::PreviewWindow(PrintReportLookup activeReport, QWidget *parent)
    : QDialog(parent), m_activeReport(std::move(activeReport))
{
    setObjectName(QStringLiteral("Frm_Preview"));
    setWindowTitle(QStringLiteral("打印预览"));
    setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    setModal(false);
    // Closing frees the window, so the pointer that openPreview returns is valid only until then.
    setAttribute(Qt::WA_DeleteOnClose);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::yellow);
    setPalette(pal);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFixedHeight(30);
    panel->setAutoFillBackground(true);
    // The button row takes the application palette, so the yellow window colour does not show
    // behind it.
    panel->setPalette(QApplication::palette());
    auto *buttons = new QHBoxLayout(panel);
    buttons->setContentsMargins(4, 2, 4, 2);
    buttons->setSpacing(4);
    auto button = [&](QPushButton *&member, const char *name, const char *caption,
                      const char *tip) {
        member = new QPushButton(QString::fromUtf8(caption), panel);
        member->setObjectName(QString::fromUtf8(name));
        member->setToolTip(QString::fromUtf8(tip));
        // A QDialog presses its auto-default button on Enter; with this off, Enter does not print
        // or close by accident.
        member->setAutoDefault(false);
        buttons->addWidget(member);
    };
    button(printAllButton, "bitbtnPrintAll", "打印所有页&A", "每页作为一个打印文档，打印所有页");
    button(printCurrentButton, "bitbtnPrintCurrent", "打印当前页&C", "打印正在预览的页");
    button(priorButton, "bitbtnPrior", "上一页&P", "上一页");
    button(nextButton, "bitbtnNext", "下一页&N", "下一页");
    button(pageSetupButton, "bitbtnPrintSetup", "页面设置&S", "纸张、页边距和表格设置");
    button(closeButton, "bitbtnExit", "退出&X", "关闭打印预览");
    LabFormFit = new QLabel(panel);
    LabFormFit->setObjectName(QStringLiteral("LabFormFit"));
    {
        QPalette warn = LabFormFit->palette();
        warn.setColor(QPalette::WindowText, QColor(0xb0, 0x00, 0x00));
        LabFormFit->setPalette(warn);
    }
    // Shown only when updateFormFitNote finds something to say.
    LabFormFit->hide();
    // A long note takes the rest of the row and is cut there (its tooltip holds it whole); it
    // never widens the window past the screen.
    LabFormFit->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    buttons->addSpacing(12);
    buttons->addWidget(LabFormFit, 1);
    buttons->addStretch();
    layout->addWidget(panel);

    pageScroll = new PreviewScrollArea(this);
    // The image sits on a host widget, not directly in the scroll area, so placeImage can give it
    // an offset and a scroll range larger than the page.
    m_host = new QWidget;
    m_host->setObjectName(QStringLiteral("PreviewPageHost"));
    pageImage = new PreviewImage(m_host);
    pageImage->setAccessibleName(QStringLiteral("预览页"));
    pageScroll->setWidget(m_host);
    layout->addWidget(pageScroll, 1);

    // Wheel steps over any part of the window scroll the page (see wheelEvent).
    for (QWidget *w : {panel, static_cast<QWidget *>(pageScroll), pageScroll->viewport(), m_host,
                       static_cast<QWidget *>(pageImage)})
        w->installEventFilter(this);
    // The buttons get the filter as well, so a wheel step over a button also scrolls the page.
    for (QPushButton *b : {printAllButton, printCurrentButton, priorButton, nextButton,
                           pageSetupButton, closeButton})
        b->installEventFilter(this);

    connect(printAllButton, &QPushButton::clicked, this, &PreviewWindow::printAllPages);
    connect(printCurrentButton, &QPushButton::clicked, this, &PreviewWindow::printCurrentPage);
    connect(priorButton, &QPushButton::clicked, this, &PreviewWindow::showPriorPage);
    connect(nextButton, &QPushButton::clicked, this, &PreviewWindow::showNextPage);
    connect(pageSetupButton, &QPushButton::clicked, this, &PreviewWindow::openPageSetup);
    connect(closeButton, &QPushButton::clicked, this, &PreviewWindow::closePreview);
    connect(pageImage, &PreviewImage::clicked, this, &PreviewWindow::toggleZoom);
    connect(pageScroll, &PreviewScrollArea::resized, this, &PreviewWindow::scrollAreaResized);
}

PreviewWindow::~PreviewWindow() = default;

// Returns null when no printer is installed or prepare fails (the half-built window is deleted
// then); otherwise the shown window.
PreviewWindow *PreviewWindow::openPreview(PrintReportLookup activeReport, QWidget *parent)
{
    PreviewWindow *preview = nullptr;
    guarded([&] {
        if (!appPrinter().hasPrinters()) {
            prompter().plain(QStringLiteral("没有安装打印机"));
            return;
        }
        auto *window = new PreviewWindow(std::move(activeReport), parent);
        // The full work area also where no window manager carries out the maximise request;
        // the page is fitted to the height it gives.
        QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
        if (screen) window->setGeometry(screen->availableGeometry());
        // Lays out at once, so the scroll area has its real height before prepare fits the page to
        // it.
        window->layout()->activate();
        if (!window->prepare()) {
            delete window;
            return;
        }
        window->setWindowState(window->windowState() | Qt::WindowMaximized);
        window->show();
        preview = window;
    });
    return preview;
}

// The order matters. InitPrinter sets the paper that SizePreviewImage reads, the screen DPI must
// be read before sizing, and the first sizing at 100 % gives the page height that fittedZoom
// divides by. Example: a page 1122 px high at 100 % in a 900 px area gives zoom trunc(900 / 1122 ×
// 100) = 80, and the image is sized again at 80 %.
bool PreviewWindow::prepare()
{
    PrintReport *report = m_activeReport ? m_activeReport() : nullptr;
    if (!report) {
        prompter().error(QStringLiteral("没有打开的鉴定报告。"));
        return false;
    }
    m_settings = report->pageSettings();
    InitPrinter(m_settings.PageStyle, m_settings.PageWidth, m_settings.PageHeight,
                m_settings.PageOrientation);
    m_pageCount = WritePageFiles(report->reportEntries(), m_settings);
    nextButton->setEnabled(m_pageCount > 1);
    m_currentPage = 1;
    priorButton->setEnabled(false);

    pageImage->picture() = QImage();
    ReadScreenResolution();
    m_zoom = 100;
    SizePreviewImage();
    m_zoom = fittedZoom();
    SizePreviewImage();
    // Remembered so that scrollAreaResized refits only when this height really changes.
    m_fittedHeight = pageScroll->height();
    // Centred across, 5 px from the top. The ranges of 0 make the host just hold the image.
    placeImage(truncTo((pageScroll->width() - pageImage->width()) / 2.0), 5, 0, 0);
    ShowCurrentPage();
    updateFormFitNote();
    m_created = true;
    return true;
}

// Percent at which the page's height equals the scroll area's; at least 1, and 100 while the page
// size is unknown.
int PreviewWindow::fittedZoom() const
{
    const int pageHeight = m_pageSize.height();
    if (pageHeight <= 0) return 100;
    return qMax(1, truncTo(double(pageScroll->height()) / pageHeight * 100));
}

void PreviewWindow::ReadScreenResolution()
{
    m_screenDpiX = pageImage->logicalDpiX();
    m_screenDpiY = pageImage->logicalDpiY();
}

// Page pixels over printer DPI give inches, and inches times screen DPI give the size at 100 %.
// Example: 4961 printer pixels at 600 dpi are 8.27 in, or 793 px at 96 dpi. When the printer
// fails, the warning is shown and m_pageSize keeps its earlier value.
void PreviewWindow::SizePreviewImage()
{
    QSize &size = m_pageSize;
    guardedWithReason(
        [&] {
            PrintDevice &device = appPrinter().device();
            const QSize page = device.physicalPage();
            if (device.dpiX() <= 0 || device.dpiY() <= 0)
                throw AppError(QStringLiteral("打印机的分辨率为零。"));
            size.setWidth(truncTo(double(page.width()) / device.dpiX() * m_screenDpiX));
            size.setHeight(truncTo(double(page.height()) / device.dpiY() * m_screenDpiY));
        },
        QStringLiteral("设置打印尺寸错误!"), Prompter::Icon::Warning);
    int width = truncTo(double(size.width()) * m_zoom / 100);
    int height = truncTo(double(size.height()) * m_zoom / 100);
    // Huge custom paper at 100 %: the bitmap is kept within bounds at a smaller zoom.
    if (double(width) * height > MaxImagePixels) {
        // The side lengths are scaled by the square root so the area lands on the limit. Example:
        // 10000 × 8000 = 80e6 pixels gives scale √0.5 ≈ 0.707, so zoom 100 becomes 70. m_zoom
        // itself changes.
        const double scale = std::sqrt(MaxImagePixels / (double(width) * height));
        m_zoom = qMax(1, truncTo(m_zoom * scale));
        width = truncTo(double(size.width()) * m_zoom / 100);
        height = truncTo(double(size.height()) * m_zoom / 100);
    }
    width = qMax(width, 1);
    height = qMax(height, 1);
    pageImage->resize(width, height);
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(Qt::white);
    // Dots per metre from DPI (0.0254 m to the inch): 96 dpi gives 3780, so text drawn on the
    // bitmap is measured at screen resolution.
    picture.setDotsPerMeterX(qRound(m_screenDpiX / 0.0254));
    picture.setDotsPerMeterY(qRound(m_screenDpiY / 0.0254));
    pageImage->picture() = picture;
}

// Draws the current page file into the existing bitmap. Without a bitmap there is nothing to draw
// on and it returns at once.
void PreviewWindow::ShowCurrentPage()
{
    QImage &picture = pageImage->picture();
    if (picture.isNull()) return;
    PrintReport *report = m_activeReport ? m_activeReport() : nullptr;
    const ReportEntries entries = report ? report->reportEntries() : ReportEntries();
    const QSize &size = m_pageSize;
    {
        QPainter painter(&picture);
        // Isotropic: one logical unit is one screen pixel of the page at 100 %, the same across
        // and down.
        const int pw = qMax(size.width(), 1);
        const int ph = qMax(size.height(), 1);
        // The smaller ratio keeps the page's shape. Example: a 634 × 897 bitmap for a 793 × 1122
        // page gives scale ≈ 0.7995, so the viewport is 634 × 897.
        const double scale = qMin(double(picture.width()) / pw, double(picture.height()) / ph);
        painter.setWindow(0, 0, pw, ph);
        painter.setViewport(0, 0, qRound(pw * scale), qRound(ph * scale));
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        bool portrait = true;
        try {
            // When the printer's mode cannot be read, the page is drawn as portrait.
            portrait = appPrinter().device().deviceMode().orientation == DeviceMode::Portrait;
        } catch (...) {
        }
        PainterCanvas canvas(painter, portrait);
        const PageSettings &s = m_settings;
        // The page shows what was drawn before the failure; the box says why it is not whole.
        guarded([&] {
            DrawPageFile(canvas, true, s.PageWidth, s.PageHeight, s.LeftMargin, s.TopMargin,
                         s.RightMargin, s.FooterMargin, m_screenDpiX, m_screenDpiY,
                         pageFilePath(m_currentPage), s, entries, size);
        });
    }
    pageImage->update();
}

// The host is at least the given range and always large enough to hold the image at its offset. A
// range of 0 means just the image and its offset.
void PreviewWindow::placeImage(int left, int top, int rangeWidth, int rangeHeight)
{
    pageImage->move(left, top);
    m_host->resize(qMax(rangeWidth, left + pageImage->width()),
                   qMax(rangeHeight, top + pageImage->height()));
}

// The buttons are disabled at the ends, so this and showNextPage keep the page between 1 and
// m_pageCount.
void PreviewWindow::showPriorPage()
{
    m_currentPage -= 1;
    if (m_currentPage <= 1) priorButton->setEnabled(false);
    if (m_currentPage < m_pageCount) nextButton->setEnabled(true);
    ShowCurrentPage();
}

void PreviewWindow::showNextPage()
{
    m_currentPage += 1;
    if (m_currentPage > 1) priorButton->setEnabled(true);
    if (m_currentPage >= m_pageCount) nextButton->setEnabled(false);
    ShowCurrentPage();
}

void PreviewWindow::printCurrentPage()
{
    guardedWithReason(
        [&] {
            // Checked again at each print, since printers can be removed while the window is open.
            if (!appPrinter().hasPrinters()) {
                prompter().error(QStringLiteral("没有安装打印机!"));
                return;
            }
            if (PrintReport *report = m_activeReport ? m_activeReport() : nullptr)
                PrintCurrentPage(*report, m_currentPage);
        },
        QStringLiteral("打印当前页错误!"));
}

void PreviewWindow::printAllPages()
{
    guardedWithReason(
        [&] {
            if (PrintReport *report = m_activeReport ? m_activeReport() : nullptr)
                PrintAllPages(*report, m_pageCount);
        },
        QStringLiteral("直接打印所有页错误!"));
}

void PreviewWindow::openPageSetup()
{
    guardedWithReason(
        [&] {
            PrintReport *report = m_activeReport ? m_activeReport() : nullptr;
            // editReport answers true only after OK, and only then is the page rebuilt.
            if (report && PageSetupDialog::editReport(*report, this)) pageSettingsAccepted();
        },
        QStringLiteral("页面设置窗口错误!"));
    // After OK the page was drawn again with the new settings; after Cancel the drawn page
    // still holds.
}

// Repeats the steps of prepare for the new settings, but keeps the zoom and the page number where
// they fit. Updates stay off meanwhile, so the bitmap is not painted half-resized.
void PreviewWindow::pageSettingsAccepted()
{
    setUpdatesEnabled(false);
    guarded([&] {
        PrintReport *report = m_activeReport ? m_activeReport() : nullptr;
        if (!report) return;
        m_settings = report->pageSettings();
        InitPrinter(m_settings.PageStyle, m_settings.PageWidth, m_settings.PageHeight,
                    m_settings.PageOrientation);
        SizePreviewImage();
        ReadScreenResolution();
        placeImage(truncTo((pageScroll->width() - pageImage->width()) / 2.0), 5, 0, 0);
        m_pageCount = WritePageFiles(report->reportEntries(), m_settings);
        // Other paper may take fewer pages of the grading sheet.
        m_currentPage = qBound(1, m_currentPage, m_pageCount);
        priorButton->setEnabled(m_currentPage > 1);
        nextButton->setEnabled(m_currentPage < m_pageCount);
        ShowCurrentPage();
    });
    updateFormFitNote();
    setUpdatesEnabled(true);
}

// The label joins the short notes on one line; the tooltip holds each detail on its own line. The
// label is hidden when there are no notes.
void PreviewWindow::updateFormFitNote()
{
    // The form is drawn as its settings say, also past the paper, and a text box's lines beyond
    // its frame over the sections below: the user should know. The tooltip holds the details.
    QStringList notes, details;
    if (PrintReport *report = m_activeReport ? m_activeReport() : nullptr) {
        const QString settings = report->pageSettingsNote();
        if (!settings.isEmpty()) {
            notes << settings;
            details << settings;
        }
    }
    const QString fit = formFitNote(m_settings);
    if (!fit.isEmpty()) {
        notes << QStringLiteral("鉴定报告表放不下：") + fit +
                     QStringLiteral("。可在“页面设置”中按“适合纸张”。");
        details << notes.last();
    }
    const QList<BoxOverflow> over = boxOverflows();
    QStringList boxes;
    for (const BoxOverflow &box : over) {
        details << QStringLiteral("%1有 %2 行，栏内只放得下 %3 行。")
                       .arg(box.heading)
                       .arg(box.lines)
                       .arg(box.room);
        // Only the first character of each box's heading is kept, for the combined note when more
        // than one box overflows.
        boxes << box.heading.left(1);
    }
    const QString hint = QStringLiteral("多出的行会印在下面的栏上，可在“页面设置”中加高");
    if (over.size() == 1)
        notes << details.last().chopped(1) + QStringLiteral("，") + hint + QStringLiteral("该栏。");
    else if (over.size() > 1)
        notes << boxes.join(QStringLiteral("、")) +
                     QStringLiteral("栏的文字多于栏内放得下的行数，") + hint +
                     QStringLiteral("这些栏。");
    LabFormFit->setText(notes.join(QLatin1Char(' ')));
    LabFormFit->setToolTip(details.join(QLatin1Char('\n')));
    LabFormFit->setVisible(!notes.isEmpty());
}

// Empty when there is no report, and also when measuring fails inside guarded.
QList<BoxOverflow> PreviewWindow::boxOverflows() const
{
    PrintReport *report = m_activeReport ? m_activeReport() : nullptr;
    if (!report) return {};
    QList<BoxOverflow> over;
    guarded([&] {
        // Measured as the page is drawn: the strings as the page file holds them, on an image
        // of the preview's resolution.
        const QStringList strings =
            pageContentOf(FormPageKind, formStrings(report->reportEntries())).strings;
        // A 1 × 1 image is enough: it only gives the painter the preview's DPI for measuring text.
        QImage probe(1, 1, QImage::Format_RGB32);
        probe.setDotsPerMeterX(qRound(m_screenDpiX / 0.0254));
        probe.setDotsPerMeterY(qRound(m_screenDpiY / 0.0254));
        QPainter painter(&probe);
        PainterCanvas canvas(painter, true);
        over = formBoxOverflows(canvas, m_settings.LeftMargin * MMToInch, m_screenDpiX,
                                m_screenDpiY, strings, m_settings);
    });
    return over;
}

void PreviewWindow::closePreview()
{
    close();
}

// Toggles between 100 % and the fitted zoom; m_zoom == 100 decides which way.
void PreviewWindow::toggleZoom()
{
    const int W = frameGeometry().width();
    const int H = frameGeometry().height();
    const QPoint cursor = QCursor::pos();
    // The cursor lies on the page, so its coordinates are not 0; keep the division defined.
    const int X = qMax(1, cursor.x());
    const int Y = qMax(1, cursor.y());
    setUpdatesEnabled(false);
    QScrollBar *h = pageScroll->horizontalScrollBar();
    QScrollBar *v = pageScroll->verticalScrollBar();
    if (m_zoom == 100) {
        m_zoom = fittedZoom();
        m_fittedHeight = pageScroll->height();
        SizePreviewImage();
        // Fitted: the image is centred both ways, with a range equal to its own size, and scrolled
        // to the top.
        placeImage(truncTo((pageScroll->width() - pageImage->width()) / 2.0),
                   truncTo((pageScroll->height() - pageImage->height()) / 2.0), pageImage->width(),
                   pageImage->height());
        v->setValue(0);
    } else {
        m_zoom = 100;
        // -1 marks "not fitted", so scrollAreaResized leaves the 100 % view alone.
        m_fittedHeight = -1;
        SizePreviewImage();
        // 15 px of margin on each side. A page no taller than the area keeps its vertical position
        // and range.
        const int hRange = pageImage->width() + 30;
        const bool higher = pageImage->height() > pageScroll->height();
        const int vRange = higher ? pageImage->height() + 30 : m_host->height();
        placeImage(15, higher ? 15 : pageImage->y(), hRange, vRange);
        // The scroll position follows where the cursor was on the screen. Example: W = 1600, X =
        // 800 and hRange = 1617 give 808 - 300 = 508. The scroll bar clamps values outside its
        // range.
        h->setValue(truncTo(double(hRange) * X / W - double(W) * 150 / X));
        if (higher) v->setValue(truncTo(double(vRange) * Y / H - double(H) * 50 / Y));
    }
    ShowCurrentPage();
    setUpdatesEnabled(true);
}

// Does nothing before prepare has finished, while the view is at 100 % (m_fittedHeight -1), or
// when the height is the same as before.
void PreviewWindow::scrollAreaResized()
{
    // A window manager that maximises late changes the height the page was fitted to.
    if (!m_created || m_fittedHeight < 0 || pageScroll->height() == m_fittedHeight) return;
    m_fittedHeight = pageScroll->height();
    m_zoom = fittedZoom();
    SizePreviewImage();
    placeImage(truncTo((pageScroll->width() - pageImage->width()) / 2.0), 5, 0, 0);
    ShowCurrentPage();
}

void PreviewWindow::scrollBy(int delta)
{
    QScrollBar *h = pageScroll->horizontalScrollBar();
    QScrollBar *v = pageScroll->verticalScrollBar();
    // Both bars move by the same amount; each clamps to its own range, so a bar with no range
    // stays put.
    v->setValue(v->value() + delta);
    h->setValue(h->value() + delta);
}

bool PreviewWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Every wheel event on a watched widget is consumed here and scrolls the page; all other
    // events pass on.
    if (event->type() == QEvent::Wheel) {
        wheelEvent(static_cast<QWheelEvent *>(event));
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void PreviewWindow::wheelEvent(QWheelEvent *event)
{
    // One wheel notch is 120 units of angleDelta, so smaller touchpad deltas give 0 steps and are
    // dropped. One notch up (+120) scrolls by -40, or by -60 with the focus in the scroll area.
    const int steps = event->angleDelta().y() / 120;
    if (steps == 0) return;
    QWidget *focus = QApplication::focusWidget();
    const bool inScrollArea = focus && (focus == pageScroll || pageScroll->isAncestorOf(focus));
    // Down scrolls down and to the right: 40 a step, 20 more with the focus in the scroll area.
    scrollBy(-steps * (inScrollArea ? 60 : 40));
    event->accept();
}
