/*
 * Shows a report's photos as an icon list of thumbnails with their text, and lets the user add,
 * remove, reorder and open them. PhotoListModel holds the photo list and, row for row, a cache of
 * thumbnails read lazily when a row is painted. PhotoListView turns in-list drags, dropped files
 * and keys into signals. PhotoPage connects those signals to the model, prepares chosen or dropped
 * files with a PhotoBatch, and emits edited whenever the user changes the list. m_droppingBatch
 * marks a running batch whose outcome belongs to a report no longer shown, so it is discarded.
 */
#include "PhotoPage.h"

#include "Assessment2016.h"
#include "Guard.h"
#include "Prompter.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QStandardPaths>
#include <QTransform>
#include <QVBoxLayout>

using reportphotos::Photo;
using reportphotos::Photos;

namespace {

// Side in pixels of the square every thumbnail is drawn into; the model's size hint and the view's
// grid and icon sizes are all derived from it.
constexpr int ThumbSide = 160;
// A photo dragged within a list: "<process>:<list>:<row>".
const QString RowMime = QStringLiteral("application/x-lumarel-photo-row");

// Identifies one model in one running process by the process id and the model's address, so a row
// dragged from another list or another instance of the program carries a different prefix and is
// not taken as a reorder.
QString listIdentity(const void *model)
{
    return QStringLiteral("%1:%2").arg(QCoreApplication::applicationPid()).arg(quintptr(model));
}

// Keeps only local file paths from a drag's URLs; remote URLs are skipped, and a null or URL-less
// mime gives an empty list, which the view treats as nothing to accept.
QStringList localFiles(const QMimeData *mime)
{
    QStringList paths;
    if (!mime || !mime->hasUrls()) return paths;
    for (const QUrl &url : mime->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    return paths;
}

} // namespace

// Replaces the whole list inside a model reset; the cache is rebuilt as one empty Thumb per photo,
// keeping m_thumbs the same length as m_photos, which every row lookup relies on.
void PhotoListModel::setPhotos(const Photos &photos)
{
    beginResetModel();
    m_photos = photos;
    m_thumbs = QList<Thumb>(photos.size());
    endResetModel();
}

void PhotoListModel::setPhoto(int row, const Photo &photo)
{
    if (row < 0 || row >= m_photos.size()) return;
    // A cached thumbnail has the photo's rotation drawn into it, so it is dropped only when the
    // quarter turns change; a new caption or member keeps the cached pixmap.
    if (photo.quarterTurns != m_photos.at(row).quarterTurns) m_thumbs[row] = Thumb();
    m_photos[row] = photo;
    emit dataChanged(index(row), index(row));
}

void PhotoListModel::append(const Photos &photos)
{
    if (photos.isEmpty()) return;
    // The new rows follow the existing ones: with 3 photos and 2 added, rows 3 to 4 are announced
    // before the lists grow.
    beginInsertRows({}, int(m_photos.size()), int(m_photos.size() + photos.size() - 1));
    m_photos << photos;
    // New rows get empty Thumb entries, so their thumbnails are read at their first paint.
    m_thumbs.resize(m_photos.size());
    endInsertRows();
}

void PhotoListModel::remove(int row)
{
    if (row < 0 || row >= m_photos.size()) return;
    beginRemoveRows({}, row, row);
    m_photos.removeAt(row);
    m_thumbs.removeAt(row);
    endRemoveRows();
}

void PhotoListModel::move(int from, int to)
{
    const int n = int(m_photos.size());
    // An out-of-range or no-op move returns without telling the view anything.
    if (from < 0 || from >= n || to < 0 || to >= n || from == to) return;
    // beginMoveRows names the place before which the row goes.
    beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
    // QList::move takes the final position, unlike beginMoveRows: moving row 1 to 3 passes 4 to
    // beginMoveRows but 3 here, while moving row 3 to 1 passes 1 to both.
    m_photos.move(from, to);
    // The thumbnail cache moves in step so each cached pixmap stays beside its photo.
    m_thumbs.move(from, to);
    endMoveRows();
    // Every photo's number below it may have changed.
    emit dataChanged(index(qMin(from, to)), index(qMax(from, to)));
}

void PhotoListModel::setMemberLabels(const QHash<QString, QString> &labels)
{
    m_memberLabels = labels;
    // Labels appear in every row's text, so all rows are reported changed; an empty list sends
    // nothing.
    if (!m_photos.isEmpty()) emit dataChanged(index(0), index(int(m_photos.size()) - 1));
}

int PhotoListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: only the invisible root has children.
    return parent.isValid() ? 0 : int(m_photos.size());
}

QString PhotoListModel::describe(int row) const
{
    const Photo &p = m_photos.at(row);
    // Row numbers are 1-based in the text: row 0 with caption X reads "1. X", followed by the date
    // line and, for a linked photo, the member line.
    QStringList lines{QStringLiteral("%1. %2").arg(row + 1).arg(p.caption)};
    lines << (p.takenAt ? p.takenAt->toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                        : QStringLiteral("（无拍摄日期）"));
    if (!p.member.isEmpty())
        lines << m_memberLabels.value(p.member, grading2016::memberLabel(p.member));
    return lines.join(QLatin1Char('\n'));
}

QString PhotoListModel::readThumbnail(int row, QImage &image) const
{
    const Photo &p = m_photos.at(row);
    // A thumbnail already held in the photo is used as is; only when it is empty is the source
    // given by setThumbnailOf asked, and without a source an empty thumbnail counts as missing.
    QByteArray bytes = p.thumbnail;
    try {
        if (bytes.isEmpty() && m_thumbnailOf) bytes = m_thumbnailOf(p);
    } catch (const std::exception &e) {
        // Errors derived from std::exception thrown by the source become text through failureText;
        // when that text is empty a general read-error message stands in.
        const QString why = failureText(e);
        return why.isEmpty() ? QStringLiteral("读取时出错。") : why;
    }
    // Each failure has its own text (read error, no bytes, undecodable bytes); an empty string is
    // the only success, and only then is the image filled.
    if (bytes.isEmpty()) return QStringLiteral("数据库中已没有这张照片。");
    image = QImage::fromData(bytes);
    return image.isNull() ? QStringLiteral("数据库中保存的缩略图已损坏。") : QString();
}

// Remembers the last failure text in the row's Thumb and signals only when it changes: a first
// failure signals its reason, the same reason again is silent, and a success after a failure
// signals an empty reason, which the page takes as a cue to show the count again.
void PhotoListModel::noteFailure(Thumb &t, const QString &why) const
{
    if (t.failure == why) return; // told once, not at every paint
    t.failure = why;
    // The page's status line says it; a signal is no change of the model's data.
    emit const_cast<PhotoListModel *>(this)->thumbnailUnreadable(why);
}

QStringList PhotoListModel::mimeTypes() const
{
    // Only in-list row drags are produced here; dropped files arrive as URLs and are handled by
    // the view.
    return {RowMime};
}

QMimeData *PhotoListModel::mimeData(const QModelIndexList &indexes) const
{
    // Only a single valid index is dragged, matching the view's single selection; anything else
    // starts no drag.
    if (indexes.size() != 1 || !indexes.first().isValid()) return nullptr;
    auto *mime = new QMimeData;
    // The payload is the list identity, a colon and the row, e.g. "<pid>:<address>:2" for the
    // third photo.
    mime->setData(
        RowMime,
        QStringLiteral("%1:%2").arg(listIdentity(this)).arg(indexes.first().row()).toLatin1());
    return mime;
}

int PhotoListModel::draggedRow(const QMimeData *mime) const
{
    // Reverses mimeData: a payload without this model's identity prefix, with a non-numeric tail,
    // or with a row no longer in range gives -1, so a stale or foreign drag never becomes a move.
    if (!mime || !mime->hasFormat(RowMime)) return -1;
    const QString data = QString::fromLatin1(mime->data(RowMime));
    const QString prefix = listIdentity(this) + QLatin1Char(':');
    if (!data.startsWith(prefix)) return -1; // another list's, or another program's
    bool ok = false;
    const int row = data.mid(prefix.size()).toInt(&ok);
    return ok && row >= 0 && row < m_photos.size() ? row : -1;
}

QPixmap PhotoListModel::thumbnailAt(int row) const
{
    // m_thumbs is mutable so a paint through the const data() can fill the cache; the row must be
    // in range, which data() checks.
    Thumb &t = m_thumbs[row];
    // Only successful reads are marked read, so a failed one is tried again at the next paint.
    if (t.read) return t.pixmap;
    QImage image;
    const QString why = readThumbnail(row, image);
    // Not kept: read again at the next paint (a server back, a file no longer busy), as the
    // report list does; meanwhile the grey square's tooltip and the page say why.
    noteFailure(t, why);
    if (!why.isEmpty()) return {};
    t.read = true;
    const Photo &p = m_photos.at(row);
    // Rotation is applied before scaling so the square holds the photo as the report shows it.
    if (p.quarterTurns % 4 != 0)
        image = image.transformed(QTransform().rotate(90.0 * (p.quarterTurns % 4)));
    // Every photo in a square of one size, so upright and lying photos line up with their text.
    const QImage scaled =
        image.scaled(ThumbSide, ThumbSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Fitting within 160×160 keeps the aspect ratio: a 2560×1920 image becomes 160×120 and is
    // drawn at (0, 20), centred on a transparent square.
    QPixmap square(ThumbSide, ThumbSide);
    square.fill(Qt::transparent);
    QPainter(&square).drawImage((ThumbSide - scaled.width()) / 2, (ThumbSide - scaled.height()) / 2,
                                scaled);
    t.pixmap = square;
    return t.pixmap;
}

QVariant PhotoListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_photos.size()) return {};
    const int row = index.row();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return describe(row);
    case Qt::ToolTipRole: {
        // The tooltip adds the last thumbnail failure to the photo's text, so a grey square
        // explains itself.
        const QString &failure = m_thumbs.at(row).failure;
        return failure.isEmpty() ? describe(row)
                                 : describe(row) + QStringLiteral("\n缩略图无法读取：") + failure;
    }
    case Qt::DecorationRole: {
        // Asking for the decoration is what triggers the lazy thumbnail read; an unreadable one is
        // shown as a light grey square of the same size so the grid stays even.
        const QPixmap pixmap = thumbnailAt(row);
        if (!pixmap.isNull()) return pixmap;
        QPixmap blank(ThumbSide, ThumbSide);
        blank.fill(Qt::lightGray);
        return blank;
    }
    case Qt::SizeHintRole: // room for the three lines below every photo
        // Width leaves a margin beside the thumbnail; height fits the thumbnail plus four line
        // heights for the up to three text lines.
        return QSize(ThumbSide + 40, ThumbSide + 4 * QFontMetrics(QFont()).lineSpacing());
    default:
        return {};
    }
}

Qt::ItemFlags PhotoListModel::flags(const QModelIndex &index) const
{
    const Qt::ItemFlags f = QAbstractListModel::flags(index);
    // Items can be dragged; the invalid index, standing for the list's empty space, is marked
    // drop-enabled.
    return index.isValid() ? f | Qt::ItemIsDragEnabled : f | Qt::ItemIsDropEnabled;
}

PhotoListView::PhotoListView(QWidget *parent) : QListView(parent)
{
    setViewMode(QListView::IconMode);
    setMovement(QListView::Snap);
    setResizeMode(QListView::Adjust);
    setWrapping(true);
    setUniformItemSizes(true);
    // The grid cell is a little larger than the model's size hint (48 instead of 40 pixels wider,
    // 8 pixels taller) so neighbouring photos' text does not touch.
    setGridSize(QSize(ThumbSide + 48, ThumbSide + 4 * fontMetrics().lineSpacing() + 8));
    setIconSize(QSize(ThumbSide, ThumbSide));
    setWordWrap(true);
    setSpacing(6);
    // Single selection matches mimeData, which builds a drag only for exactly one index.
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    // Agrees with the model's supportedDropActions, which offers only MoveAction.
    setDefaultDropAction(Qt::MoveAction);
}

int PhotoListView::draggedRow(const QMimeData *mime) const
{
    // Without a PhotoListModel set, no drag counts as one of this list's rows.
    const auto *photos = qobject_cast<const PhotoListModel *>(model());
    return photos ? photos->draggedRow(mime) : -1;
}

void PhotoListView::dragEnterEvent(QDragEnterEvent *event)
{
    // Accepts only a row of this same list or at least one local file; anything else is refused,
    // so the cursor shows no drop.
    if (draggedRow(event->mimeData()) >= 0 || !localFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void PhotoListView::dragMoveEvent(QDragMoveEvent *event)
{
    // The same test as on entering, repeated as the cursor moves so every point over the list
    // allows the drop.
    if (draggedRow(event->mimeData()) >= 0 || !localFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void PhotoListView::dropEvent(QDropEvent *event)
{
    // A photo of this list: the row its drag carries, whatever row is current now.
    if (const int from = draggedRow(event->mimeData()); from >= 0) {
        const QModelIndex at = indexAt(event->position().toPoint());
        // A drop on empty space moves the photo to the end: in a list of 5, dropping row 1 below
        // the last photo gives to = 4.
        const int to = at.isValid() ? at.row() : model()->rowCount() - 1;
        event->setDropAction(Qt::CopyAction); // the drag must not remove the row itself
        event->accept();
        // An empty list gives to = -1 and a drop on the photo itself gives from == to; neither
        // asks for a move.
        if (to >= 0 && from != to) emit moveRequested(from, to);
        return;
    }
    // Not an in-list row: local files dropped from outside are passed on, and the page decides
    // whether adding is allowed.
    const QStringList paths = localFiles(event->mimeData());
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    emit filesDropped(paths);
}

void PhotoListView::keyPressEvent(QKeyEvent *event)
{
    const int row = currentIndex().row();
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter and Delete are consumed even with no current photo, so the base view never sees
        // them.
        if (row >= 0) emit openRequested(row);
        return;
    case Qt::Key_Delete:
        if (row >= 0) emit removeRequested(row);
        return;
    case Qt::Key_Up:
    case Qt::Key_Left:
    case Qt::Key_Down:
    case Qt::Key_Right:
        // Ctrl with an arrow moves the current photo one place instead of the selection: up and
        // left go back, down and right forward, and at either end nothing is asked; plain arrows
        // fall through to the base navigation.
        if (ctrl && row >= 0) {
            const bool back = event->key() == Qt::Key_Up || event->key() == Qt::Key_Left;
            const int to = back ? row - 1 : row + 1;
            if (to >= 0 && to < model()->rowCount()) emit moveRequested(row, to);
            return;
        }
        break;
    default:
        break;
    }
    QListView::keyPressEvent(event);
}

PhotoPage::PhotoPage(QWidget *parent) : QWidget(parent), m_model(new PhotoListModel(this))
{
    setObjectName(QStringLiteral("PhotoPage"));
    auto *v = new QVBoxLayout(this);
    auto *buttons = new QHBoxLayout;
    // Each call creates a button with its object name, text and tooltip and adds it to the top row
    // in call order; b is a reference, so the member pointer is set.
    const auto button = [&](QPushButton *&b, const char *name, const char *text, const char *tip) {
        b = new QPushButton(QString::fromUtf8(text), this);
        b->setObjectName(QString::fromLatin1(name));
        b->setToolTip(QString::fromUtf8(tip));
        buttons->addWidget(b);
    };
    button(btnAddPhotos, "btnAddPhotos", "添加照片(&A)...", "选择照片文件添加到这份报告（可多选）");
    button(btnViewPhoto, "btnViewPhoto", "查看(&V)", "在查看窗口中打开所选照片（Enter）");
    button(btnRemovePhoto, "btnRemovePhoto", "删除照片(&R)", "删除所选照片（Delete）");
    button(btnPhotoUp, "btnPhotoUp", "前移(&U)", "把所选照片向前移一位（Ctrl+↑）");
    button(btnPhotoDown, "btnPhotoDown", "后移(&N)", "把所选照片向后移一位（Ctrl+↓）");
    button(btnStopAdding, "btnStopAdding", "停止添加(&S)", "不再添加还没有读完的照片");
    // The stop button shows only while a batch for this report is being added; updateButtons keeps
    // it so.
    btnStopAdding->hide();
    buttons->addStretch(1);
    lblPhotoStatus = new QLabel(this);
    lblPhotoStatus->setObjectName(QStringLiteral("lblPhotoStatus"));
    buttons->addWidget(lblPhotoStatus);
    v->addLayout(buttons);

    lstPhotos = new PhotoListView(this);
    lstPhotos->setObjectName(QStringLiteral("lstPhotos"));
    lstPhotos->setAccessibleName(QStringLiteral("现场照片"));
    lstPhotos->setModel(m_model);
    v->addWidget(lstPhotos, 1);
    auto *hint =
        new QLabel(QStringLiteral("可把照片文件从文件管理器拖到这里添加；拖动照片可调整顺序。"
                                  "照片保存为不超过 2560 像素的 JPEG，原文件不保存。"),
                   this);
    hint->setWordWrap(true);
    v->addWidget(hint);

    connect(btnAddPhotos, &QPushButton::clicked, this, &PhotoPage::askForFiles);
    connect(btnViewPhoto, &QPushButton::clicked, this, [this] {
        if (currentRow() >= 0) emit viewRequested(currentRow());
    });
    connect(btnRemovePhoto, &QPushButton::clicked, this, [this] { removePhoto(currentRow()); });
    connect(btnPhotoUp, &QPushButton::clicked, this,
            [this] { movePhoto(currentRow(), currentRow() - 1); });
    connect(btnPhotoDown, &QPushButton::clicked, this,
            [this] { movePhoto(currentRow(), currentRow() + 1); });
    connect(btnStopAdding, &QPushButton::clicked, &m_batch, &photos::PhotoBatch::cancel);
    connect(lstPhotos, &PhotoListView::moveRequested, this, &PhotoPage::movePhoto);
    connect(lstPhotos, &PhotoListView::filesDropped, this, &PhotoPage::addFiles);
    connect(lstPhotos, &PhotoListView::openRequested, this, &PhotoPage::viewRequested);
    connect(lstPhotos, &QListView::doubleClicked, this,
            [this](const QModelIndex &i) { emit viewRequested(i.row()); });
    connect(lstPhotos, &PhotoListView::removeRequested, this, &PhotoPage::removePhoto);
    // The buttons depend on the current row, so they follow each change of it and each reset of
    // the model.
    connect(lstPhotos->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &PhotoPage::updateButtons);
    connect(m_model, &QAbstractItemModel::modelReset, this, &PhotoPage::updateButtons);
    connect(m_model, &PhotoListModel::thumbnailUnreadable, this, [this](const QString &why) {
        // An empty reason means a thumbnail was read again after failing, so the status returns to
        // the photo count.
        if (why.isEmpty())
            showCount();
        else
            lblPhotoStatus->setText(QStringLiteral("缩略图无法读取：%1").arg(why));
    });
    connect(&m_batch, &photos::PhotoBatch::progressed, this, [this](int done, int total) {
        // Progress takes over the status line while the batch runs; showCount leaves it alone
        // until then.
        lblPhotoStatus->setText(QStringLiteral("正在添加照片：%1/%2").arg(done).arg(total));
    });
    connect(&m_batch, &photos::PhotoBatch::finished, this, &PhotoPage::batchFinished);
    updateButtons();
}

PhotoPage::~PhotoPage() = default;

void PhotoPage::setThumbnailOf(PhotoListModel::ThumbnailOf thumbnailOf)
{
    m_model->setThumbnailOf(std::move(thumbnailOf));
}

void PhotoPage::setPhotos(const Photos &photos)
{
    // Cancels any batch still adding files for the previously shown report; if it is still running
    // afterwards, m_droppingBatch makes batchFinished discard its outcomes instead of adding them
    // to these photos.
    m_batch.cancel();
    m_droppingBatch = m_batch.isRunning();
    m_model->setPhotos(photos);
    // The first photo becomes current so the view and the buttons have a selection; no edited
    // signal is sent, since these photos are as read.
    if (!photos.isEmpty()) setCurrentRow(0);
    showCount();
    updateButtons();
}

void PhotoPage::setPhoto(int row, const Photo &photo)
{
    m_model->setPhoto(row, photo);
}

void PhotoPage::setMemberLabels(const QHash<QString, QString> &labels)
{
    m_model->setMemberLabels(labels);
}

void PhotoPage::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    // Read-only also switches off drag and drop, so no reorder or dropped file reaches the
    // handlers.
    lstPhotos->setDragDropMode(readOnly ? QAbstractItemView::NoDragDrop
                                        : QAbstractItemView::DragDrop);
    updateButtons();
}

int PhotoPage::currentRow() const
{
    return lstPhotos->currentIndex().row();
}

void PhotoPage::setCurrentRow(int row)
{
    lstPhotos->setCurrentIndex(m_model->index(row));
}

void PhotoPage::askForFiles()
{
    // Nothing is asked while read-only or while any batch runs, including one being dropped.
    if (m_readOnly || m_batch.isRunning()) return;
    Prompter::FileRequest request;
    request.title = QStringLiteral("添加照片");
    request.directory = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    request.filter = QStringLiteral("图像文件 (*.jpg *.jpeg *.png *.webp *.tif *.tiff *.bmp "
                                    "*.heic *.heif *.JPG *.JPEG *.PNG);;所有文件 (*)");
    const QStringList paths = prompter().openFileNames(request);
    if (!paths.isEmpty()) addFiles(paths);
}

void PhotoPage::addFiles(const QStringList &paths)
{
    if (m_readOnly || paths.isEmpty()) return;
    // A batch still running for this report refuses another with a warning; one that is being
    // dropped does not block.
    if (m_batch.isRunning() && !m_droppingBatch) {
        prompter().warning(QStringLiteral("上一批照片还在添加，请等它完成后再添加。"));
        return;
    }
    // The new batch belongs to the shown report, so its outcome is to be added.
    m_droppingBatch = false;
    lblPhotoStatus->setText(QStringLiteral("正在添加照片：0/%1").arg(paths.size()));
    m_batch.start(paths);
    updateButtons();
}

void PhotoPage::batchFinished(const QList<photos::Outcome> &outcomes)
{
    if (m_droppingBatch) { // another report is shown now
        // The outcomes of a dropped batch are thrown away; only the status and buttons are brought
        // back in line with the shown report.
        m_droppingBatch = false;
        showCount();
        updateButtons();
        return;
    }
    Photos added;
    QStringList refusals;
    // Outcomes are taken in their order, so photos are appended in the order the files were given;
    // an outcome without a photo contributes its refusal text.
    for (const photos::Outcome &o : outcomes) {
        if (!o.photo) {
            refusals << o.refusal;
            continue;
        }
        // Only caption, date taken, size, JPEG and thumbnail come from the batch; every other
        // field keeps the Photo defaults.
        Photo p;
        p.caption = o.photo->caption;
        p.takenAt = o.photo->takenAt;
        p.size = o.photo->size;
        p.image = o.photo->jpeg;
        p.thumbnail = o.photo->thumbnail;
        added << p;
    }
    // The first new row is the old count: with 4 photos and 2 added, row 4 becomes current.
    const int first = int(m_model->photos().size());
    m_model->append(added);
    if (!added.isEmpty()) {
        // edited is sent only when something was added; a batch that refused every file leaves the
        // report unchanged.
        setCurrentRow(first);
        emit edited();
    }
    showCount();
    updateButtons();
    // addingFinished fires for each batch of this report, even with 0 added; the refusals are then
    // listed one per line in a single warning.
    emit addingFinished(int(added.size()), int(refusals.size()));
    if (!refusals.isEmpty())
        prompter().warning(QStringLiteral("%1 张照片没有添加：\n%2")
                               .arg(refusals.size())
                               .arg(refusals.join(QLatin1Char('\n'))));
}

void PhotoPage::removePhoto(int row)
{
    if (m_readOnly || row < 0 || row >= m_model->photos().size()) return;
    const QString caption = m_model->photos().at(row).caption;
    // The question defaults to No, so Enter alone keeps the photo.
    if (prompter().question(QStringLiteral("删除照片“%1”吗？").arg(caption),
                            Prompter::Yes | Prompter::No, Prompter::No) != Prompter::Yes)
        return;
    m_model->remove(row);
    // The same row stays current, or the new last one: with 3 photos, removing row 2 selects row
    // 1; removing the only photo gives -1, an invalid index and no current photo.
    setCurrentRow(qMin(row, int(m_model->photos().size()) - 1));
    showCount();
    updateButtons();
    emit edited();
}

void PhotoPage::movePhoto(int from, int to)
{
    const int n = int(m_model->photos().size());
    // The same bounds as the model's move plus the read-only check, so requests past either end or
    // in a read-only page do nothing.
    if (m_readOnly || from < 0 || from >= n || to < 0 || to >= n || from == to) return;
    m_model->move(from, to);
    // The moved photo stays current at its new place.
    setCurrentRow(to);
    emit edited();
}

void PhotoPage::showCount()
{
    // While this report's batch runs the label shows progress and is not overwritten.
    if (m_batch.isRunning() && !m_droppingBatch) return;
    const qsizetype n = m_model->photos().size();
    lblPhotoStatus->setText(n == 0 ? QStringLiteral("这份报告还没有照片")
                                   : QStringLiteral("共 %1 张照片").arg(n));
}

void PhotoPage::updateButtons()
{
    const int row = currentRow();
    const int n = int(m_model->photos().size());
    // Only a batch for the shown report counts as adding; a dropped one neither disables adding
    // nor shows the stop button.
    const bool adding = m_batch.isRunning() && !m_droppingBatch;
    btnAddPhotos->setEnabled(!m_readOnly && !adding);
    btnViewPhoto->setEnabled(row >= 0);
    btnRemovePhoto->setEnabled(!m_readOnly && row >= 0);
    btnPhotoUp->setEnabled(!m_readOnly && row > 0);
    // Up needs a photo before the current one and Down one after it: with 3 photos, row 2 disables
    // Down.
    btnPhotoDown->setEnabled(!m_readOnly && row >= 0 && row < n - 1);
    btnStopAdding->setVisible(adding);
}
