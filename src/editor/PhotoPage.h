#pragma once

#include "PhotoBatch.h"
#include "ReportPhotos.h"

#include <QAbstractListModel>
#include <QHash>
#include <QListView>
#include <QPixmap>
#include <QWidget>

#include <functional>

class QImage;
class QLabel;
class QMimeData;
class QPushButton;

// The photos of the shown report as a list shows them: thumbnail, number and caption, date
// taken and the member shown. A thumbnail is read when the list first paints its photo.
class PhotoListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    using ThumbnailOf = std::function<QByteArray(const reportphotos::Photo &)>;
    explicit PhotoListModel(QObject *parent = nullptr) : QAbstractListModel(parent) {}
    // Where a stored photo's thumbnail is read from.
    void setThumbnailOf(ThumbnailOf thumbnailOf) { m_thumbnailOf = std::move(thumbnailOf); }

    void setPhotos(const reportphotos::Photos &photos);
    const reportphotos::Photos &photos() const { return m_photos; }
    void setPhoto(int row, const reportphotos::Photo &photo);
    void append(const reportphotos::Photos &photos);
    void remove(int row);
    // Moves the photo at `from` so it stands at `to` (0 … count − 1).
    void move(int from, int to);
    // The member labels shown under a linked photo, by member key.
    void setMemberLabels(const QHash<QString, QString> &labels);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    // A photo dragged within the list carries its row and which list it comes from.
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    // The row of a photo dragged from this list; -1 for any other drag.
    int draggedRow(const QMimeData *mime) const;

    // What a photo's line below its thumbnail says.
    QString describe(int row) const;

signals:
    // A thumbnail could not be read (why), or one read again after such a failure (empty).
    void thumbnailUnreadable(const QString &why);

private:
    QPixmap thumbnailAt(int row) const;

    ThumbnailOf m_thumbnailOf;
    reportphotos::Photos m_photos;
    QHash<QString, QString> m_memberLabels;
    // Each photo's thumbnail once read (beside m_photos, row for row).
    struct Thumb
    {
        bool read = false;
        QPixmap pixmap;
        QString failure; // why the last read failed; read again at the next paint
    };
    // Why the thumbnail of a photo cannot be shown; empty when it can.
    QString readThumbnail(int row, QImage &image) const;
    void noteFailure(Thumb &t, const QString &why) const;
    mutable QList<Thumb> m_thumbs;
};

// The list: photos dragged within it are reordered, image files dropped on it are added.
class PhotoListView : public QListView
{
    Q_OBJECT

public:
    explicit PhotoListView(QWidget *parent = nullptr);

signals:
    void moveRequested(int from, int to);
    void filesDropped(const QStringList &paths);
    void openRequested(int row);
    void removeRequested(int row);

protected:
    // The row a drag from this list carries, or -1.
    int draggedRow(const QMimeData *mime) const;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};

// The page "现场照片" of the report window: the shown report's photos, adding, removing and
// reordering them. The window gives it the photos read and takes the edited list back.
class PhotoPage : public QWidget
{
    Q_OBJECT

public:
    explicit PhotoPage(QWidget *parent = nullptr);
    ~PhotoPage() override;
    // Where a stored photo's thumbnail is read from (the window's source).
    void setThumbnailOf(PhotoListModel::ThumbnailOf thumbnailOf);

    // The report's photos as read (no edit is told); a batch of files being added is dropped.
    void setPhotos(const reportphotos::Photos &photos);
    const reportphotos::Photos &photos() const { return m_model->photos(); }
    void setPhoto(int row, const reportphotos::Photo &photo);
    void setMemberLabels(const QHash<QString, QString> &labels);
    void setReadOnly(bool readOnly);
    bool isAdding() const { return m_batch.isRunning(); }
    int currentRow() const;
    void setCurrentRow(int row);

    // Asks for image files and adds them (the button 添加照片...).
    void askForFiles();
    // Prepares the files on worker threads and adds what could be read, in order; the refused
    // ones are told in one message with their reasons.
    void addFiles(const QStringList &paths);
    // Removes the photo after asking.
    void removePhoto(int row);
    void movePhoto(int from, int to);

    PhotoListView *lstPhotos = nullptr;
    QPushButton *btnAddPhotos = nullptr;
    QPushButton *btnViewPhoto = nullptr;
    QPushButton *btnRemovePhoto = nullptr;
    QPushButton *btnPhotoUp = nullptr;
    QPushButton *btnPhotoDown = nullptr;
    QPushButton *btnStopAdding = nullptr;
    QLabel *lblPhotoStatus = nullptr;

signals:
    // The user changed the photos (added, removed, reordered).
    void edited();
    // Enter or a double-click on a photo.
    void viewRequested(int row);
    // Adding ended: what was added and what was refused, for the status bar.
    void addingFinished(int added, int refused);

private:
    void batchFinished(const QList<photos::Outcome> &outcomes);
    void updateButtons();
    void showCount();

    PhotoListModel *m_model = nullptr;
    photos::PhotoBatch m_batch;
    bool m_readOnly = false;
    bool m_droppingBatch = false; // the batch running was for a report no longer shown
};
