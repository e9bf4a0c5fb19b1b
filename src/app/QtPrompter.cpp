/*
 * Implements the Prompter interface with modal Qt dialogs parented to the application's active
 * window. message splits its text into a main part and an expandable details part at a marker,
 * adds the requested buttons in a fixed order with Chinese captions, and maps the click back to a
 * Prompter button. Open and save dialogs share runFileDialog; folder and multiple-file choices
 * build their own dialogs. Every file method returns an empty string or list when the user
 * cancels.
 */
#include "QtPrompter.h"

#include "MessageDetails.h"
#include "QtPrintDialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace {

// Any value outside the four named buttons, NoButton included, leaves the switch and maps to
// QMessageBox::NoButton.
QMessageBox::StandardButton toQt(Prompter::Button b)
{
    switch (b) {
    case Prompter::Ok:
        return QMessageBox::Ok;
    case Prompter::Cancel:
        return QMessageBox::Cancel;
    case Prompter::Yes:
        return QMessageBox::Yes;
    case Prompter::No:
        return QMessageBox::No;
    case Prompter::NoButton:
        break;
    }
    return QMessageBox::NoButton;
}

QString runFileDialog(const Prompter::FileRequest &r, QFileDialog::AcceptMode mode)
{
    QFileDialog dialog(QApplication::activeWindow(), r.title, r.directory, r.filter);
    dialog.setAcceptMode(mode);
    // Opening accepts only a file that exists; saving accepts any name, including a new one.
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                       : QFileDialog::AnyFile);
    dialog.setDefaultSuffix(r.defaultSuffix);
    // With confirmOverwrite false, Qt does not ask before an existing file is chosen for saving.
    if (!r.confirmOverwrite) dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (!r.fileName.isEmpty()) dialog.selectFile(r.fileName);
    // Only the first selected file is returned; cancelling, or accepting with nothing selected,
    // gives an empty string.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().constFirst();
}

} // namespace

Prompter::Button QtPrompter::message(const QString &caption, const QString &text, Icon icon,
                                     int buttons, Button defaultButton)
{
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(caption);
    const QString mark = messagedetails::mark();
    // Only the first marker splits the text: "A", marker, "B" shows "A" with "B" as the detailed
    // text, and the marker itself is dropped.
    const qsizetype details = text.indexOf(mark);
    if (details >= 0) {
        box.setText(text.left(details));
        box.setDetailedText(text.mid(details + mark.size()));
    } else {
        box.setText(text);
    }
    switch (icon) {
    case Icon::None:
        box.setIcon(QMessageBox::NoIcon);
        break;
    case Icon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case Icon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case Icon::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    case Icon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    }
    // Buttons are added Yes, No, Ok, Cancel whatever their bit values, and each standard button
    // gets a Chinese caption in place of Qt's own.
    const struct
    {
        Button button;
        const char *caption;
    } order[] = {{Yes, "是(&Y)"}, {No, "否(&N)"}, {Ok, "确定"}, {Cancel, "取消"}};
    for (const auto &o : order) {
        // buttons is a bit mask of Prompter::Button values, so any combination can be asked for at
        // once.
        if (buttons & o.button) {
            QPushButton *b = box.addButton(toQt(o.button));
            b->setText(QString::fromUtf8(o.caption));
        }
    }
    if (defaultButton != NoButton) box.setDefaultButton(toQt(defaultButton));
    // Escape answers Cancel when it is offered, else No; with neither, Qt's own escape handling
    // applies.
    if (buttons & Cancel)
        box.setEscapeButton(QMessageBox::Cancel);
    else if (buttons & No)
        box.setEscapeButton(QMessageBox::No);
    box.exec();
    // clickedButton is null when the box is closed without a button; standardButton then gives
    // NoButton and the default case applies.
    switch (box.standardButton(box.clickedButton())) {
    case QMessageBox::Yes:
        return Yes;
    case QMessageBox::No:
        return No;
    case QMessageBox::Cancel:
        return Cancel;
    case QMessageBox::Ok:
        return Ok;
    default:
        // A box closed without a click answers the most cautious button offered: Yes|No closed
        // that way returns No, and Ok alone returns Ok.
        return (buttons & Cancel) ? Cancel : (buttons & No) ? No : Ok;
    }
}

QString QtPrompter::openFileName(const FileRequest &request)
{
    return runFileDialog(request, QFileDialog::AcceptOpen);
}

QString QtPrompter::saveFileName(const FileRequest &request)
{
    return runFileDialog(request, QFileDialog::AcceptSave);
}

QString QtPrompter::folderName(const FileRequest &request)
{
    // Only folders can be chosen; the request's filter and file name play no part here.
    QFileDialog dialog(QApplication::activeWindow(), request.title, request.directory);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().constFirst();
}

// Returns every file selected, or an empty list on cancel; the request's file name and suffix are
// not used.
QStringList QtPrompter::openFileNames(const FileRequest &request)
{
    QFileDialog dialog(QApplication::activeWindow(), request.title, request.directory);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilter(request.filter);
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.selectedFiles();
}

bool QtPrompter::printDialog(PrintRequest &request)
{
    // The request is passed by reference to runQtPrintDialog; the returned bool comes from that
    // function.
    return runQtPrintDialog(request, QApplication::activeWindow());
}

void QtPrompter::beep()
{
    QApplication::beep();
}
