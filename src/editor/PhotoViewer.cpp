/*
 * A non-modal window that shows one photo of a list at a time, with zoom, panning, rotation and
 * editing of its caption and linked member. Image bytes come from the callback given at
 * construction and are decoded only when a photo is shown, with the declared size checked first.
 * Each edit goes out through photoEdited with a copy of the photo; the receiver may answer with
 * setPhotos, so methods check the list again after committing a caption. m_loaded and
 * m_loadedTurns record which photo and turn the displayed image has, letting setPhotos keep or
 * re-turn it instead of decoding again, and m_fitted says whether the scale follows the window.
 */
#include "PhotoViewer.h"

#include "AppError.h"
#include "Assessment2016.h"
#include "ZoomedPhoto.h"

#include <QBuffer>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

namespace {

// Each zoom step multiplies or divides the scale by 1.25; scales are bounded to 5 % … 800 %.
constexpr double ZoomStep = 1.25;
constexpr double MaxScale = 8;
constexpr double MinScale = 0.05;
// A stored photo is at most 2560 pixels on its long side; anything far larger is a damaged or
// foreign row, and is not decoded into gigabytes.
constexpr qint64 MaxShownPixels = 60LL * 1000 * 1000;

// Texts shown in the member list and the image area; NoLongerListed is appended to a linked member
// that is no longer offered.
const QString NotLinked = QStringLiteral("（不关联）");
const QString NoLongerListed = QStringLiteral("（已不在危险构件表中）");
const QString Unreadable = QStringLiteral("（照片无法读取）");

// The photo's pixels as stored: its turn is the viewer's to apply, not the file's.
QImage decoded(const QByteArray &bytes)
{
    // An empty byte array gives a null image, which is shown as unreadable.
    if (bytes.isEmpty()) return {};
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Orientation stored in the file is ignored; quarterTurns alone decides the turn.
    reader.setAutoTransform(false);
    // The size is read from the header before decoding, so an image declared over 60 million
    // pixels, or one whose size can't be read, is refused without allocating its pixels.
    const QSize declared = reader.size();
    if (!declared.isValid() || qint64(declared.width()) * declared.height() > MaxShownPixels)
        return {};
    return reader.read();
}

QImage turned(const QImage &image, int quarterTurns)
{
    // Only the low two bits count, so negative differences work: -2 & 3 is 2, a half turn, and 4
    // or 0 leaves the image as is.
    if ((quarterTurns & 3) == 0 || image.isNull()) return image;
    return image.transformed(QTransform().rotate(90.0 * (quarterTurns & 3)));
}

QPushButton *button(const char *caption, const char *name, const QString &tip, QWidget *parent)
{
    auto *b = new QPushButton(QString::fromUtf8(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(tip);
    b->setAutoDefault(false); // Enter in the caption field only ends the caption
    return b;
}

} // namespace

PhotoViewer::PhotoViewer(std::function<QByteArray(const reportphotos::Photo &)> imageOf,
                         QWidget *parent)
    : QDialog(parent), m_imageOf(std::move(imageOf))
{
    setObjectName(QStringLiteral("PhotoViewer"));
    setWindowTitle(QStringLiteral("照片查看"));
    // A separate top-level window with its own minimise and maximise buttons; non-modal, so the
    // report window stays usable while it is open.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setModal(false);
    // Order matters: the controls must exist before they are connected and before updateControls
    // reads them.
    buildControls();
    connectControls();
    addShortcuts();
    updateControls();
    resize(960, 720);
}

void PhotoViewer::buildControls()
{
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(buildImageArea(), 1);
    layout->addLayout(buildButtonRow());
    layout->addLayout(buildFieldRow());
    lblDetails = new QLabel(this);
    lblDetails->setObjectName(QStringLiteral("lblDetails"));
    lblDetails->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(lblDetails);
}

QWidget *PhotoViewer::buildImageArea()
{
    imageStack = new QStackedWidget(this);
    imageStack->setObjectName(QStringLiteral("imageStack"));
    scrPhoto = new QScrollArea(imageStack);
    scrPhoto->setObjectName(QStringLiteral("scrPhoto"));
    scrPhoto->setAccessibleName(QStringLiteral("照片"));
    // Not resizable: the scroll area leaves the photo widget at its own size, so scroll bars and
    // panning follow the zoom.
    scrPhoto->setWidgetResizable(false);
    scrPhoto->setAlignment(Qt::AlignCenter);
    // Focus goes to the photo area on show, so the arrow shortcuts work there.
    scrPhoto->setFocusPolicy(Qt::StrongFocus);
    scrPhoto->setBackgroundRole(QPalette::Dark);
    imgPhoto = new ZoomedPhoto;
    imgPhoto->setBackgroundRole(QPalette::Dark);
    scrPhoto->setWidget(imgPhoto);
    // The stack switches between the scrolled photo and this label for a photo that can't be
    // shown.
    lblUnreadable = new QLabel(Unreadable, imageStack);
    lblUnreadable->setObjectName(QStringLiteral("lblUnreadable"));
    lblUnreadable->setAlignment(Qt::AlignCenter);
    lblUnreadable->setWordWrap(true);
    imageStack->addWidget(scrPhoto);
    imageStack->addWidget(lblUnreadable);
    return imageStack;
}

QLayout *PhotoViewer::buildButtonRow()
{
    auto *row = new QHBoxLayout;
    btnPrevious = button("上一张(&P)", "btnPrevious", QStringLiteral("上一张照片（PageUp）"), this);
    btnNext = button("下一张(&N)", "btnNext", QStringLiteral("下一张照片（PageDown）"), this);
    lblPosition = new QLabel(this);
    lblPosition->setObjectName(QStringLiteral("lblPosition"));
    btnRotate = button("旋转(&R)", "btnRotate", QStringLiteral("顺时针旋转90度"), this);
    btnZoomIn =
        button("放大(&I)", "btnZoomIn", QStringLiteral("放大（+，或按住Ctrl转动滚轮）"), this);
    btnZoomOut = button("缩小(&O)", "btnZoomOut", QStringLiteral("缩小（-）"), this);
    btnActualSize = button("&1:1", "btnActualSize", QStringLiteral("按实际像素显示"), this);
    btnFit = button("适合窗口(&W)", "btnFit", QStringLiteral("整张照片适合窗口显示"), this);
    btnClose = button("关闭(&C)", "btnClose", QStringLiteral("关闭照片查看（Esc）"), this);
    row->addWidget(btnPrevious);
    row->addWidget(btnNext);
    row->addWidget(lblPosition);
    row->addStretch();
    for (QPushButton *b : {btnRotate, btnZoomIn, btnZoomOut, btnActualSize, btnFit, btnClose})
        row->addWidget(b);
    return row;
}

QLayout *PhotoViewer::buildFieldRow()
{
    auto *row = new QHBoxLayout;
    edtCaption = new QLineEdit(this);
    edtCaption->setObjectName(QStringLiteral("edtCaption"));
    edtCaption->setAccessibleName(QStringLiteral("说明"));
    cbbMember = new QComboBox(this);
    cbbMember->setObjectName(QStringLiteral("cbbMember"));
    cbbMember->setAccessibleName(QStringLiteral("关联构件"));
    cbbMember->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    auto *captionLabel = new QLabel(QStringLiteral("说明(&T)："), this);
    captionLabel->setBuddy(edtCaption);
    auto *memberLabel = new QLabel(QStringLiteral("关联构件(&M)："), this);
    memberLabel->setBuddy(cbbMember);
    row->addWidget(captionLabel);
    row->addWidget(edtCaption, 2);
    row->addSpacing(12);
    row->addWidget(memberLabel);
    row->addWidget(cbbMember, 1);
    return row;
}

void PhotoViewer::connectControls()
{
    connect(btnPrevious, &QPushButton::clicked, this, &PhotoViewer::showPrevious);
    connect(btnNext, &QPushButton::clicked, this, &PhotoViewer::showNext);
    connect(btnRotate, &QPushButton::clicked, this, &PhotoViewer::rotate);
    connect(btnZoomIn, &QPushButton::clicked, this, &PhotoViewer::zoomIn);
    connect(btnZoomOut, &QPushButton::clicked, this, &PhotoViewer::zoomOut);
    connect(btnActualSize, &QPushButton::clicked, this, &PhotoViewer::showActualSize);
    connect(btnFit, &QPushButton::clicked, this, &PhotoViewer::fitToWindow);
    connect(btnClose, &QPushButton::clicked, this, &PhotoViewer::reject);
    // The caption is committed when editing ends (Enter or focus lost), and also before a change
    // of photo, a rotation or closing.
    connect(edtCaption, &QLineEdit::editingFinished, this, &PhotoViewer::commitCaption);
    connect(edtCaption, &QLineEdit::textEdited, this, [this] {
        // Only the user's typing emits textEdited, so setText while filling the fields sends
        // nothing; a read-only or empty viewer stays silent as well.
        if (!m_readOnly && m_index >= 0) emit captionTyped();
    });
    // Only the user's choice is an edit (filling the list is not).
    connect(cbbMember, &QComboBox::activated, this, &PhotoViewer::chooseMember);
    // The scroll area is watched for resizes while fitted, its viewport for Ctrl-wheel zoom, and
    // the photo for mouse panning and double-clicks.
    scrPhoto->installEventFilter(this);
    scrPhoto->viewport()->installEventFilter(this);
    imgPhoto->installEventFilter(this);
}

void PhotoViewer::addShortcuts()
{
    // Each shortcut is a child of the dialog, so it lives as long as the dialog; its activation
    // calls the given slot.
    const auto add = [this](const QKeySequence &keys, void (PhotoViewer::*slot)()) {
        auto *shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, slot);
    };
    add(QKeySequence(Qt::Key_PageUp), &PhotoViewer::showPrevious);
    add(QKeySequence(Qt::Key_PageDown), &PhotoViewer::showNext);
    // The caption field keeps its arrow keys: it takes them before any shortcut.
    add(QKeySequence(Qt::Key_Left), &PhotoViewer::showPrevious);
    add(QKeySequence(Qt::Key_Right), &PhotoViewer::showNext);
    // Typed into the caption field, + and - are text; with Ctrl they zoom everywhere.
    for (const QKeySequence &keys :
         {QKeySequence(Qt::Key_Plus), QKeySequence(Qt::Key_Equal),
          QKeySequence(Qt::CTRL | Qt::Key_Equal), QKeySequence(Qt::CTRL | Qt::Key_Plus)})
        add(keys, &PhotoViewer::zoomIn);
    for (const QKeySequence &keys :
         {QKeySequence(Qt::Key_Minus), QKeySequence(Qt::CTRL | Qt::Key_Minus)})
        add(keys, &PhotoViewer::zoomOut);
}

void PhotoViewer::setPhotos(const reportphotos::Photos &photos,
                            const QList<PhotoMemberChoice> &members, bool readOnly)
{
    const int old = m_index;
    const bool shown = old >= 0 && old < m_photos.size();
    // Before replacing the list, the shown photo is looked up in the new one so the view stays on
    // it even if its row changed.
    const int same = shown ? indexOfSame(photos, m_photos.at(old)) : -1;
    // A caption being typed stays in the field while its photo is still listed.
    const QString typed = edtCaption->text();
    // The typed text is kept only when the same photo is still listed, the viewer stays editable,
    // and the text differs from the stored caption.
    const bool pending = same >= 0 && !readOnly && typed != m_photos.at(old).caption;
    // The decoded image is reused only when the photo is still listed and its image was the one
    // loaded.
    const bool keepImage = same >= 0 && m_loaded == old;
    m_photos = photos;
    m_members = members;
    m_readOnly = readOnly;
    // An empty list gives -1; the same photo gives its new row; otherwise the old row is bounded
    // to the list, e.g. old 5 in a new list of 3 gives 2, and old -1 gives 0.
    m_index = photos.isEmpty() ? -1 : same >= 0 ? same : qBound(0, old, int(photos.size()) - 1);
    m_loaded = keepImage ? m_index : -1;
    if (m_index < 0) {
        imgPhoto->setImage({});
        imageStack->setCurrentWidget(scrPhoto);
        edtCaption->clear();
        cbbMember->clear();
    } else {
        showFields(pending ? typed : m_photos.at(m_index).caption);
        // A reused image only has to be turned by the difference: loaded at 3 turns and now at 1,
        // it is turned by 1 − 3 = −2, which turned() takes as a half turn.
        if (keepImage && m_loadedTurns != (m_photos.at(m_index).quarterTurns & 3)) {
            imgPhoto->setImage(
                turned(imgPhoto->image(), m_photos.at(m_index).quarterTurns - m_loadedTurns));
            m_loadedTurns = m_photos.at(m_index).quarterTurns & 3;
            if (m_fitted) fitToWindow();
        }
        // A photo not yet decoded is loaded now only if the window is visible; otherwise showEvent
        // loads it.
        if (m_loaded != m_index && isVisible()) loadImage();
    }
    updateControls();
    // currentChanged is sent only when the row number changes.
    if (m_index != old) emit currentChanged(m_index);
}

// Returns -1 when no photo matches; a photo being added with no bytes never matches, and a stored
// photo never matches one being added.
int PhotoViewer::indexOfSame(const reportphotos::Photos &photos,
                             const reportphotos::Photo &photo) const
{
    for (int i = 0; i < photos.size(); ++i) {
        const reportphotos::Photo &p = photos.at(i);
        // A stored photo by its identity, one being added by its bytes.
        if (photo.id >= 0 ? p.id == photo.id
                          : p.id < 0 && !photo.image.isEmpty() && p.image == photo.image)
            return i;
    }
    return -1;
}

void PhotoViewer::showPhoto(int index)
{
    if (m_photos.isEmpty()) return;
    commitCaption(); // may have the list given anew
    if (m_photos.isEmpty()) return;
    const int old = m_index;
    // Out-of-range requests are bounded to the first or last photo.
    m_index = qBound(0, index, int(m_photos.size()) - 1);
    showFields(m_photos.at(m_index).caption);
    loadImage();
    updateControls();
    if (m_index != old) emit currentChanged(m_index);
}

void PhotoViewer::showPrevious()
{
    if (m_index > 0) showPhoto(m_index - 1);
}

void PhotoViewer::showNext()
{
    // m_index >= 0 keeps an empty viewer from moving.
    if (m_index >= 0 && m_index + 1 < m_photos.size()) showPhoto(m_index + 1);
}

// Every way of closing goes through done, so a caption typed but not yet committed is sent before
// the window closes.
void PhotoViewer::done(int result)
{
    commitCaption();
    QDialog::done(result);
}

void PhotoViewer::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A photo chosen while hidden is decoded at the first show; a failed load also sets m_loaded,
    // so showing again does not retry it.
    if (m_index >= 0 && m_loaded != m_index) loadImage();
    // Fitting again uses the viewport's size as it is once shown.
    if (m_fitted) fitToWindow();
    scrPhoto->setFocus();
}

void PhotoViewer::commitCaption()
{
    if (m_readOnly || m_index < 0 || m_index >= m_photos.size()) return;
    const QString text = edtCaption->text();
    // An unchanged caption is not sent, so leaving the field without typing sends no photoEdited.
    if (text == m_photos.at(m_index).caption) return;
    m_photos[m_index].caption = text;
    tell();
}

void PhotoViewer::chooseMember(int comboIndex)
{
    if (m_readOnly || m_index < 0 || comboIndex < 0) return;
    // Each entry's data holds the member key; entry 0 carries the empty key, meaning not linked.
    const QString key = cbbMember->itemData(comboIndex).toString();
    if (key == m_photos.at(m_index).member) return;
    m_photos[m_index].member = key;
    tell();
}

void PhotoViewer::rotate()
{
    if (m_readOnly || m_index < 0) return;
    commitCaption();
    // Committing the caption may have brought a new list with no photos.
    if (m_index < 0) return;
    reportphotos::Photo &photo = m_photos[m_index];
    // Turns cycle 0→1→2→3→0, one clockwise quarter per click; a stored value out of range is first
    // brought into 0…3.
    photo.quarterTurns = ((photo.quarterTurns & 3) + 1) % 4;
    // The shown image is turned one more quarter instead of decoded again, and m_loadedTurns
    // follows it so setPhotos can compute differences.
    if (m_loaded == m_index && !imgPhoto->image().isNull()) {
        imgPhoto->setImage(turned(imgPhoto->image(), 1));
        m_loadedTurns = photo.quarterTurns;
        if (m_fitted) fitToWindow();
    }
    updateControls();
    tell();
}

void PhotoViewer::tell()
{
    // A copy: the receiver may give the viewer a new list meanwhile.
    const reportphotos::Photo photo = m_photos.at(m_index);
    emit photoEdited(m_index, photo);
}

void PhotoViewer::loadImage()
{
    const reportphotos::Photo &photo = m_photos.at(m_index);
    // Recorded before reading, so a failed read counts as loaded and is not repeated until another
    // photo is shown.
    m_loaded = m_index;
    m_loadedTurns = photo.quarterTurns & 3;
    imgPhoto->setImage({}); // the photo shown before is let go before the next is decoded
    QByteArray bytes;
    QString reason;
    try {
        // The source may throw AppError, whose message is shown under the unreadable text; empty
        // bytes or a failed decode show the text without a reason.
        bytes = m_imageOf(photo);
    } catch (const AppError &e) {
        reason = e.message();
    }
    const QImage image = turned(decoded(bytes), m_loadedTurns);
    if (image.isNull()) {
        showUnreadable(reason);
        return;
    }
    imgPhoto->setImage(image);
    imageStack->setCurrentWidget(scrPhoto);
    // A newly loaded photo always starts fitted to the window.
    fitToWindow();
}

void PhotoViewer::showUnreadable(const QString &reason)
{
    imgPhoto->setImage({});
    lblUnreadable->setText(reason.isEmpty() ? Unreadable : Unreadable + u'\n' + reason);
    imageStack->setCurrentWidget(lblUnreadable);
    // With no image the view is marked fitted, so a later resize or show calls fitToWindow.
    m_fitted = true;
    updateControls();
}

void PhotoViewer::showFields(const QString &caption)
{
    const reportphotos::Photo &photo = m_photos.at(m_index);
    edtCaption->setText(caption);
    edtCaption->setCursorPosition(0);
    fillMembers(photo.member);
}

void PhotoViewer::fillMembers(const QString &key)
{
    // Signals are blocked while the list is rebuilt, so filling it sends no change.
    const QSignalBlocker blocker(cbbMember);
    cbbMember->clear();
    cbbMember->addItem(NotLinked, QString());
    for (const PhotoMemberChoice &m : std::as_const(m_members))
        cbbMember->addItem(m.label, m.key);
    // An empty key selects entry 0, the not-linked entry; any other key is looked up by its item
    // data.
    int at = key.isEmpty() ? 0 : cbbMember->findData(key);
    if (at < 0) { // the member was taken off the list: the link stays until changed
        cbbMember->addItem(grading2016::memberLabel(key) + NoLongerListed, key);
        at = cbbMember->count() - 1;
    }
    cbbMember->setCurrentIndex(at);
}

void PhotoViewer::updateControls()
{
    const bool any = m_index >= 0 && m_index < m_photos.size();
    const bool editable = any && !m_readOnly;
    // The zoom buttons are usable only while an image is shown.
    const bool image = !imgPhoto->image().isNull();
    btnPrevious->setEnabled(any && m_index > 0);
    btnNext->setEnabled(any && m_index + 1 < m_photos.size());
    edtCaption->setEnabled(editable);
    cbbMember->setEnabled(editable);
    btnRotate->setEnabled(editable);
    for (QPushButton *b : {btnZoomIn, btnZoomOut, btnActualSize, btnFit})
        b->setEnabled(image);
    lblPosition->setText(
        any ? QStringLiteral("第 %1 张，共 %2 张").arg(m_index + 1).arg(m_photos.size())
            : QStringLiteral("没有照片"));
    QStringList details;
    if (any) {
        const reportphotos::Photo &photo = m_photos.at(m_index);
        if (photo.takenAt)
            details << photo.takenAt->toString(QStringLiteral("yyyy年M月d日 HH:mm 拍摄"));
        if (photo.size.isValid())
            details
                << QStringLiteral("%1 × %2 像素").arg(photo.size.width()).arg(photo.size.height());
        // The scale is shown as a rounded percentage: 0.3125 reads 31%.
        if (image)
            details << QStringLiteral("显示比例 %1%").arg(std::lround(imgPhoto->scale() * 100));
    }
    lblDetails->setText(details.join(QStringLiteral("　")));
}

double PhotoViewer::fittedScale() const
{
    const QImage &image = imgPhoto->image();
    if (image.isNull()) return 1;
    // maximumViewportSize is the room the viewport has without scroll bars.
    const QSize room = scrPhoto->maximumViewportSize();
    // The largest scale at which the whole photo fits, never above 1 so small photos aren't
    // enlarged: a 2560×1920 photo in an 800×600 viewport gives 0.3125, and a 400×300 photo gives
    // 1.
    return qBound(
        MinScale,
        qMin(double(room.width()) / image.width(), double(room.height()) / image.height()), 1.0);
}

void PhotoViewer::fitToWindow()
{
    m_fitted = true;
    imgPhoto->setScale(fittedScale());
    imgPhoto->setCursor(Qt::ArrowCursor);
    updateControls();
}

void PhotoViewer::showActualSize()
{
    zoomTo(1, scrPhoto->viewport()->rect().center());
}

void PhotoViewer::zoomIn()
{
    zoomBy(ZoomStep);
}

void PhotoViewer::zoomOut()
{
    zoomBy(1 / ZoomStep);
}

void PhotoViewer::zoomBy(double factor)
{
    zoomTo(imgPhoto->scale() * factor, scrPhoto->viewport()->rect().center());
}

void PhotoViewer::zoomTo(double scale, QPoint anchor)
{
    if (imgPhoto->image().isNull()) return;
    const double old = imgPhoto->scale();
    scale = qBound(qMin(MinScale, fittedScale()), scale, MaxScale);
    // The image pixel under the anchor at the old scale: anchor (400, 300) with the photo at
    // (−100, −50) and scale 0.5 gives pixel (1000, 700).
    const QPointF imagePoint = QPointF(anchor - imgPhoto->pos()) / old;
    // Any manual zoom leaves fitted mode, so resizes no longer refit.
    m_fitted = false;
    imgPhoto->setScale(scale);
    // Scrolls so the same pixel stays under the anchor: at scale 1 that is 1000 − 400 = 600 across
    // and 700 − 300 = 400 down.
    scrPhoto->horizontalScrollBar()->setValue(int(std::lround(imagePoint.x() * scale)) -
                                              anchor.x());
    scrPhoto->verticalScrollBar()->setValue(int(std::lround(imagePoint.y() * scale)) - anchor.y());
    const QSize room = scrPhoto->maximumViewportSize();
    const bool larger = imgPhoto->width() > room.width() || imgPhoto->height() > room.height();
    // The open hand shows that the photo overflows the viewport and can be dragged.
    imgPhoto->setCursor(larger ? Qt::OpenHandCursor : Qt::ArrowCursor);
    updateControls();
}

bool PhotoViewer::eventFilter(QObject *watched, QEvent *event)
{
    // While fitted, a resize of the scroll area refits the photo.
    if (watched == scrPhoto && event->type() == QEvent::Resize && m_fitted) fitToWindow();
    // Returning true consumes the event, so the scroll area does not also handle it.
    if (watched == scrPhoto->viewport() && wheelZoom(event)) return true;
    if (watched == imgPhoto && dragImage(event)) return true;
    return QDialog::eventFilter(watched, event);
}

bool PhotoViewer::wheelZoom(QEvent *event)
{
    if (event->type() != QEvent::Wheel) return false;
    const auto *wheel = static_cast<QWheelEvent *>(event);
    if (!(wheel->modifiers() & Qt::ControlModifier)) return false;
    // One wheel notch is 120 units: -240 gives steps -2, a scale multiplied by 1.25^-2 = 0.64.
    const double steps = wheel->angleDelta().y() / 120.0;
    if (steps != 0)
        zoomTo(imgPhoto->scale() * std::pow(ZoomStep, steps), wheel->position().toPoint());
    // Ctrl-wheel is consumed even with no vertical movement, so it never scrolls the view.
    return true;
}

bool PhotoViewer::dragImage(QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove &&
        type != QEvent::MouseButtonDblClick && type != QEvent::MouseButtonRelease)
        return false;
    const auto *mouse = static_cast<QMouseEvent *>(event); // only a mouse event gets here
    switch (type) {
    case QEvent::MouseButtonPress:
        // Other buttons are left to normal handling.
        if (mouse->button() != Qt::LeftButton) return false;
        m_dragging = true;
        // Global positions are used because the photo widget moves as the scroll bars change;
        // local positions would shift under the cursor during a drag.
        m_dragFrom = mouse->globalPosition().toPoint();
        return true;
    case QEvent::MouseMove: {
        if (!m_dragging) return false;
        const QPoint now = mouse->globalPosition().toPoint();
        const QPoint delta = now - m_dragFrom;
        m_dragFrom = now;
        QScrollBar *h = scrPhoto->horizontalScrollBar();
        QScrollBar *v = scrPhoto->verticalScrollBar();
        // Dragging right by 10 pixels lowers the horizontal scroll by 10, so the photo follows the
        // cursor.
        h->setValue(h->value() - delta.x());
        v->setValue(v->value() - delta.y());
        return true;
    }
    case QEvent::MouseButtonDblClick: // between the whole photo and its pixels
        if (mouse->button() != Qt::LeftButton) return false;
        // From fitted, a double-click shows actual pixels around the clicked point, mapped into
        // viewport coordinates for zoomTo; otherwise it fits the photo again.
        if (m_fitted)
            zoomTo(1, imgPhoto->mapTo(scrPhoto->viewport(), mouse->position().toPoint()));
        else
            fitToWindow();
        return true;
    case QEvent::MouseButtonRelease:
        if (mouse->button() != Qt::LeftButton) return false;
        m_dragging = false;
        return true;
    default:
        return false;
    }
}
