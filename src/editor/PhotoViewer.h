#pragma once

#include "ReportPhotos.h"

#include <QDialog>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class ZoomedPhoto;

// A dangerous member a photo may show: its key as the photo stores it and its label.
struct PhotoMemberChoice
{
    QString key;
    QString label;
};

// The report's photos one at a time, fitted to the window and turned as stored, with zoom,
// paging, and (unless read-only) the caption, the turn and the linked member editable. Not
// modal: it tells every edit at once and leaves storing to the report window.
class PhotoViewer : public QDialog
{
    Q_OBJECT

public:
    // imageOf gives a photo's JPEG bytes (read from the database or held for a photo being
    // added); empty bytes show "（照片无法读取）", and so does an AppError it throws.
    PhotoViewer(std::function<QByteArray(const reportphotos::Photo &)> imageOf,
                QWidget *parent = nullptr);

    // The photos to page through. The photo shown stays shown (with a caption being typed)
    // when the new list still holds it, else the one at the same place is shown.
    void setPhotos(const reportphotos::Photos &photos, const QList<PhotoMemberChoice> &members,
                   bool readOnly);
    void showPhoto(int index);
    int currentIndex() const { return m_index; }
    bool isFitted() const { return m_fitted; }
    // Tells a caption typed into the field, once, when it differs from the photo's (Enter,
    // leaving the field, or the report window about to store or leave the report).
    void commitCaption();

    QStackedWidget *imageStack = nullptr; // the photo, or the note that it cannot be read
    QScrollArea *scrPhoto = nullptr;
    ZoomedPhoto *imgPhoto = nullptr;
    QLabel *lblUnreadable = nullptr;
    QLabel *lblPosition = nullptr; // "第 3 张，共 20 张"
    QLabel *lblDetails = nullptr;  // date taken and size
    QLineEdit *edtCaption = nullptr;
    QComboBox *cbbMember = nullptr;
    QPushButton *btnPrevious = nullptr;
    QPushButton *btnNext = nullptr;
    QPushButton *btnRotate = nullptr;
    QPushButton *btnZoomIn = nullptr;
    QPushButton *btnZoomOut = nullptr;
    QPushButton *btnActualSize = nullptr;
    QPushButton *btnFit = nullptr;
    QPushButton *btnClose = nullptr;

public slots:
    void showPrevious();
    void showNext();
    void rotate();
    void zoomIn();
    void zoomOut();
    void showActualSize();
    void fitToWindow();
    void done(int result) override;

signals:
    // The user changed the photo at index: its caption, turn or linked member.
    void photoEdited(int index, const reportphotos::Photo &photo);
    // The user typed in the caption field: an edit not yet told by photoEdited.
    void captionTyped();
    void currentChanged(int index);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildControls();
    QWidget *buildImageArea();
    QLayout *buildButtonRow();
    QLayout *buildFieldRow();
    void connectControls();
    void addShortcuts();

    void chooseMember(int comboIndex);
    void tell();
    // Decodes the current photo and shows it fitted; keeps no other photo decoded.
    void loadImage();
    void showUnreadable(const QString &reason);
    void showFields(const QString &caption);
    void fillMembers(const QString &key);
    void updateControls();
    int indexOfSame(const reportphotos::Photos &photos, const reportphotos::Photo &photo) const;

    double fittedScale() const;
    // The photo at `scale`, the image point under `anchor` (in the viewport) kept there.
    void zoomTo(double scale, QPoint anchor);
    void zoomBy(double factor);
    bool wheelZoom(QEvent *event);
    bool dragImage(QEvent *event);

    std::function<QByteArray(const reportphotos::Photo &)> m_imageOf;
    reportphotos::Photos m_photos;
    QList<PhotoMemberChoice> m_members;
    bool m_readOnly = true;
    int m_index = -1;
    int m_loaded = -1;     // the index whose image imgPhoto holds
    int m_loadedTurns = 0; // the turns that image was turned by
    bool m_fitted = true;  // refitted when the window changes size
    QPoint m_dragFrom;     // global position of a drag under way
    bool m_dragging = false;
};
