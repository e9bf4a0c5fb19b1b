// The report window's site photos: the page, its reading and storing with the report.
#include "Assessment2016.h"
#include "Dataset.h"
#include "Grading2016Panel.h"
#include "Guard.h"
#include "PhotoPage.h"
#include "PhotoViewer.h"
#include "ReportWindow.h"

#include <QLabel>
#include <QScopedValueRollback>
#include <QStackedWidget>
#include <QTabBar>

using reportphotos::Photo;
using reportphotos::Photos;

namespace {
constexpr int PhotoPageIndex = 3;
}

void ReportWindow::connectPhotoPage()
{
    c.photoPage->setThumbnailOf([this](const Photo &p) {
        return p.id >= 0 && m_bound ? m_source->photoThumbnail(p.id) : QByteArray();
    });
    connect(c.pageTabs, &QTabBar::currentChanged, this, [this](int) { showPhotosIfWanted(); });
    connect(c.photoPage, &PhotoPage::edited, this, &ReportWindow::photosEdited);
    connect(c.photoPage, &PhotoPage::viewRequested, this, &ReportWindow::viewPhoto);
    connect(c.photoPage, &PhotoPage::addingFinished, this, [this](int added, int refused) {
        emit statusMessage(
            refused == 0
                ? QStringLiteral("已添加 %1 张照片。").arg(added)
                : QStringLiteral("已添加 %1 张照片，%2 张没有添加。").arg(added).arg(refused));
    });
    connect(c.grading2016, &Grading2016Panel::edited, this, &ReportWindow::updateMemberLinks);
}

void ReportWindow::forgetPhotos()
{
    if (m_viewer) {
        // Another report's photos: the viewer's pending caption was told before any move.
        const QScopedValueRollback<bool> shown(m_photosShown, false);
        m_viewer->close();
    }
    m_photosShown = false;
    m_photosEdited = false;
    m_printedPhotos.reset();
    c.photoPage->setPhotos({});
    c.photoPage->setReadOnly(true); // until the report's own are read: nothing to add them to
    showPhotosIfWanted();
}

void ReportWindow::showPhotosIfWanted()
{
    if (m_photosShown || !m_bound || currentPage() != PhotoPageIndex || reports().isEmpty()) return;
    try {
        c.photoPage->setPhotos(m_source->loadPhotos());
        m_photosShown = true;
        c.photoPage->setReadOnly(isReadOnly());
        updateMemberLinks();
    } catch (const AppError &e) {
        c.photoPage->setPhotos({});
        c.photoPage->setReadOnly(true); // nothing read, nothing to store over
        c.photoPage->lblPhotoStatus->setText(
            QStringLiteral("无法读取这份报告的照片：%1").arg(e.message()));
    }
}

void ReportWindow::takeViewerCaption()
{
    // Told while the photos are still this report's.
    if (m_viewer && m_photosShown) m_viewer->commitCaption();
}

void ReportWindow::photosEdited()
{
    if (!m_photosShown) return;
    m_photosEdited = true;
    m_printedPhotos.reset();
    setModified(true);
    updateMemberLinks(); // the viewer follows there
}

QList<PhotoMemberChoice> ReportWindow::memberChoices() const
{
    QList<PhotoMemberChoice> choices;
    for (const grading2016::ListedMember &m : c.grading2016->assessment().members) {
        const QString key = grading2016::memberKey(m);
        choices << PhotoMemberChoice{key, grading2016::memberLabel(key)};
    }
    return choices;
}

void ReportWindow::photosStored()
{
    if (!m_photosEdited) return;
    // Now with their identities and without bytes, as stored.
    const int row = c.photoPage->currentRow();
    m_photosEdited = false;
    m_printedPhotos.reset(); // the bytes held for the new ones go
    c.photoPage->setPhotos(m_source->loadPhotos());
    c.photoPage->setCurrentRow(row);
}

void ReportWindow::updateMemberLinks()
{
    QHash<QString, QString> labels;
    for (const grading2016::ListedMember &m : c.grading2016->assessment().members) {
        const QString key = grading2016::memberKey(m);
        labels.insert(key, grading2016::memberLabel(key));
    }
    c.photoPage->setMemberLabels(labels);
    if (m_viewer && m_viewer->isVisible())
        m_viewer->setPhotos(c.photoPage->photos(), memberChoices(), isReadOnly());
    QHash<QString, int> counts;
    for (const Photo &p : c.photoPage->photos())
        if (!p.member.isEmpty()) ++counts[p.member];
    c.grading2016->setPhotoCounts(counts);
}

QByteArray ReportWindow::photoImage(const Photo &photo) const
{
    if (!photo.image.isEmpty()) return photo.image; // being added
    return photo.id >= 0 && m_bound ? m_source->photoImage(photo.id) : QByteArray();
}

QList<PrintedPhoto> ReportWindow::printedPhotos() const
{
    if (!m_bound || reports().isEmpty()) return {};
    // The preview asks at every page it draws: the bytes are read once for what is shown.
    if (m_printedPhotos) return *m_printedPhotos;
    // Printing needs them even when the page was never shown; reading them so is no edit.
    const Photos photos = m_photosShown ? c.photoPage->photos() : m_source->loadPhotos();
    m_printedPhotos = ::printedPhotos(photos, [this](const Photo &p) { return photoImage(p); });
    return *m_printedPhotos;
}

void ReportWindow::viewPhoto(int row)
{
    if (!m_photosShown || row < 0 || row >= c.photoPage->photos().size()) return;
    if (!m_viewer) {
        m_viewer = new PhotoViewer([this](const Photo &p) { return photoImage(p); }, this);
        m_viewer->setWindowTitle(QStringLiteral("照片查看 - %1").arg(sourceName()));
        connect(m_viewer, &PhotoViewer::photoEdited, this, [this](int index, const Photo &p) {
            if (!m_photosShown || isReadOnly()) return;
            c.photoPage->setPhoto(index, p);
            photosEdited();
        });
        connect(m_viewer, &PhotoViewer::currentChanged, c.photoPage, &PhotoPage::setCurrentRow);
        // Typing a caption is an edit of the report at once, as typing in its fields is.
        connect(m_viewer, &PhotoViewer::captionTyped, this, [this] {
            if (m_photosShown && !isReadOnly()) setModified(true);
        });
    }
    m_viewer->setPhotos(c.photoPage->photos(), memberChoices(), isReadOnly());
    m_viewer->showPhoto(row);
    m_viewer->show();
    m_viewer->raise();
    m_viewer->activateWindow();
}
