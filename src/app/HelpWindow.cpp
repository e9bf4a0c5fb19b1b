/*
 * Shows an HTML manual in a top-level window of its own: a contents tree built from the document's
 * headings, the text in a browser beside it, a find bar below and a toolbar above. The constructor
 * builds the panes, find bar and toolbar, then sets the source. Each time the browser shows a
 * different document, rather than a jump within one, buildContents rebuilds the tree, sets lines
 * holding pictures to single spacing and gives headings without an anchor an anchor of their own.
 * Choosing an entry jumps to that anchor, so the browser's history records the jump. Printing goes
 * either to a chosen printer or, for the PDF printer, into a checked PDF written as a whole.
 */
#include "HelpWindow.h"

#include "AppError.h"
#include "AppState.h"
#include "PdfText.h"
#include "Print.h"
#include "PrinterSetup.h"
#include "Prompter.h"
#include "SafeFile.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QBuffer>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStandardPaths>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolBar>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Item data roles of the contents tree, placed above Qt::UserRole so they cannot clash with Qt's
// own roles.
enum
{
    BlockRole = Qt::UserRole + 1, // document position of the heading
    AnchorRole                    // the heading's anchor name
};

// Pictures of the manual are screenshots wider than the text; a web browser narrows them to the
// page (max-width), the text view does not, so they are narrowed when loaded.
constexpr int PictureWidth = 760;

class ManualBrowser : public QTextBrowser
{
public:
    using QTextBrowser::QTextBrowser;

    // Only images are changed; every other resource is returned exactly as the base browser loaded
    // it.
    QVariant loadResource(int type, const QUrl &name) override
    {
        QVariant v = QTextBrowser::loadResource(type, name);
        if (type != QTextDocument::ImageResource) return v;
        // An image may arrive as a QImage or as raw bytes. A 1200-pixel screenshot is scaled to
        // 760 wide with its height in proportion, while a null image or one 760 wide or narrower
        // is returned as loaded.
        QImage image = v.userType() == QMetaType::QImage ? v.value<QImage>()
                                                         : QImage::fromData(v.toByteArray());
        if (image.isNull() || image.width() <= PictureWidth) return v;
        return image.scaledToWidth(PictureWidth, Qt::SmoothTransformation);
    }
};

// The manual's line spacing (line-height) would also stretch a line that holds a picture.
void singleSpacePictures(QTextDocument *doc)
{
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        // An inline picture shows up in the block's text as the object replacement character;
        // other blocks keep their spacing.
        if (!b.text().contains(QChar::ObjectReplacementCharacter)) continue;
        QTextBlockFormat f = b.blockFormat();
        f.setLineHeight(100, QTextBlockFormat::ProportionalHeight);
        // The format is set through a cursor, because a QTextBlock only reads its format.
        QTextCursor(b).setBlockFormat(f);
    }
}

// The name of a heading's anchor; a heading without an id of its own gets one, so that jumps to
// it go into the browser's history.
QString anchorOf(const QTextBlock &heading, int serial)
{
    // The first anchor name found on any fragment of the heading is used as it stands.
    for (auto it = heading.begin(); !it.atEnd(); ++it) {
        const QStringList names = it.fragment().charFormat().anchorNames();
        if (!names.isEmpty()) return names.constFirst();
    }
    // serial counts every heading, so the third heading of the document, if it has no anchor, gets
    // the generated name ending in -3.
    const QString name = QStringLiteral("lumarel-heading-%1").arg(serial);
    QTextCursor cursor(heading);
    // The anchor spans the whole heading text; mergeCharFormat keeps the text's other character
    // formats.
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    QTextCharFormat anchor;
    anchor.setAnchor(true);
    anchor.setAnchorNames({name});
    cursor.mergeCharFormat(anchor);
    return name;
}

} // namespace

HelpWindow::HelpWindow(const QString &path, QWidget *parent)
    : QMainWindow(parent, Qt::Window), m_path(path)
{
    setObjectName(QStringLiteral("HelpWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("帮助 - ") + AppTitle());

    QSplitter *split = buildPanes();
    buildFindBar();
    auto *central = new QWidget(this);
    auto *v = new QVBoxLayout(central);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->addWidget(split, 1);
    v->addWidget(m_findBar);
    setCentralWidget(central);

    buildToolBar();
    connect(m_contents, &QTreeWidget::itemActivated, this, &HelpWindow::showSection);
    connect(m_contents, &QTreeWidget::itemClicked, this, &HelpWindow::showSection);
    // A jump within the text changes the source's fragment only: the contents stay.
    connect(m_text, &QTextBrowser::sourceChanged, this, [this](const QUrl &source) {
        const QUrl document = source.adjusted(QUrl::RemoveFragment);
        if (document == m_contentsOf) return;
        m_contentsOf = document;
        buildContents();
    });
    // Setting the source emits sourceChanged, which builds the contents for the first time; the
    // connection above must therefore exist first.
    m_text->setSource(QUrl::fromLocalFile(path));

    if (QScreen *s = parent ? parent->screen() : screen()) {
        const QRect area = s->availableGeometry();
        // At most 1100 wide and 90 % of the screen's free area. For example, a 1920×1040 area
        // gives 1100×936.
        resize(qMin(1100, area.width() * 9 / 10), area.height() * 9 / 10);
    }
}

QSplitter *HelpWindow::buildPanes()
{
    auto *split = new QSplitter(Qt::Horizontal, this);
    split->setObjectName(QStringLiteral("HelpSplitter"));
    m_contents = new QTreeWidget(split);
    m_contents->setObjectName(QStringLiteral("HelpContents"));
    m_contents->setHeaderLabel(QStringLiteral("目录"));
    m_contents->setAccessibleName(QStringLiteral("目录"));
    m_contents->header()->setSectionResizeMode(QHeaderView::Stretch);
    m_text = new ManualBrowser(split);
    m_text->setObjectName(QStringLiteral("HelpText"));
    m_text->setAccessibleName(QStringLiteral("使用说明"));
    m_text->setOpenExternalLinks(true); // web and mail addresses of the manual
    // Relative picture and link names in the manual resolve against the manual's own folder.
    m_text->setSearchPaths({QFileInfo(m_path).absolutePath()});
    split->addWidget(m_contents);
    split->addWidget(m_text);
    // Only the text pane grows when the window is resized; 220 and 800 are just the starting
    // widths.
    split->setStretchFactor(1, 1);
    split->setSizes({220, 800});
    return split;
}

// The find bar below the text, shown by 查找.
void HelpWindow::buildFindBar()
{
    m_findBar = new QWidget(this);
    m_findBar->setObjectName(QStringLiteral("HelpFindBar"));
    auto *fh = new QHBoxLayout(m_findBar);
    fh->setContentsMargins(6, 2, 6, 2);
    auto *findLabel = new QLabel(QStringLiteral("查找(&F):"), m_findBar);
    m_findField = new QLineEdit(m_findBar);
    m_findField->setObjectName(QStringLiteral("HelpFindText"));
    m_findField->setAccessibleName(QStringLiteral("查找"));
    m_findField->setClearButtonEnabled(true);
    findLabel->setBuddy(m_findField);
    auto *next = new QPushButton(QStringLiteral("下一个(&N)"), m_findBar);
    next->setObjectName(QStringLiteral("HelpFindNext"));
    auto *previous = new QPushButton(QStringLiteral("上一个(&R)"), m_findBar);
    previous->setObjectName(QStringLiteral("HelpFindPrevious"));
    auto *closeFind = new QPushButton(QStringLiteral("关闭"), m_findBar);
    m_findStatus = new QLabel(m_findBar);
    m_findStatus->setObjectName(QStringLiteral("HelpFindStatus"));
    fh->addWidget(findLabel);
    fh->addWidget(m_findField, 1);
    fh->addWidget(next);
    fh->addWidget(previous);
    fh->addWidget(m_findStatus, 1);
    fh->addWidget(closeFind);
    m_findBar->hide();
    connect(next, &QPushButton::clicked, this, [this] { findNext(false); });
    connect(previous, &QPushButton::clicked, this, [this] { findNext(true); });
    connect(m_findField, &QLineEdit::returnPressed, this, [this] { findNext(false); });
    // Editing the search text clears the previous result message.
    connect(m_findField, &QLineEdit::textChanged, m_findStatus, &QLabel::clear);
    connect(closeFind, &QPushButton::clicked, this, [this] {
        m_findBar->hide();
        m_text->setFocus();
    });
    auto *escape = new QAction(this);
    escape->setShortcut(Qt::Key_Escape);
    // Escape works anywhere inside the find bar and acts like the 关闭 button, returning focus to
    // the text.
    escape->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    m_findBar->addAction(escape);
    connect(escape, &QAction::triggered, closeFind, &QPushButton::click);
}

void HelpWindow::buildToolBar()
{
    QToolBar *bar = addToolBar(QStringLiteral("帮助"));
    bar->setObjectName(QStringLiteral("HelpToolBar"));
    bar->setMovable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Adds one toolbar action with an object name, a UTF-8 text, a theme icon and a shortcut, and
    // returns it for connecting.
    const auto command = [&](const char *name, const char *text, const QIcon &icon,
                             const QKeySequence &key) {
        auto *a = bar->addAction(icon, QString::fromUtf8(text));
        a->setObjectName(QString::fromLatin1(name));
        a->setShortcut(key);
        return a;
    };
    QAction *back = command("HelpBack", "后退(&B)", QIcon::fromTheme(QStringLiteral("go-previous")),
                            QKeySequence::Back);
    QAction *forward = command("HelpForward", "前进", QIcon::fromTheme(QStringLiteral("go-next")),
                               QKeySequence::Forward);
    bar->addSeparator();
    QAction *print =
        command("HelpPrint", "打印(&P)...", QIcon::fromTheme(QStringLiteral("document-print")),
                QKeySequence::Print);
    QAction *find = command("HelpFind", "查找(&F)", QIcon::fromTheme(QStringLiteral("edit-find")),
                            QKeySequence::Find);
    bar->addSeparator();
    QAction *browser =
        command("HelpOpenInBrowser", "在浏览器中打开(&O)",
                QIcon::fromTheme(QStringLiteral("internet-web-browser")), QKeySequence());
    // Back and forward start disabled; the browser's history signals enable them.
    back->setEnabled(false);
    forward->setEnabled(false);
    connect(m_text, &QTextBrowser::backwardAvailable, back, &QAction::setEnabled);
    connect(m_text, &QTextBrowser::forwardAvailable, forward, &QAction::setEnabled);
    connect(back, &QAction::triggered, m_text, &QTextBrowser::backward);
    connect(forward, &QAction::triggered, m_text, &QTextBrowser::forward);
    connect(print, &QAction::triggered, this, &HelpWindow::printManual);
    connect(find, &QAction::triggered, this, &HelpWindow::showFindBar);
    connect(browser, &QAction::triggered, this, &HelpWindow::openInBrowser);
}

void HelpWindow::buildContents()
{
    m_contents->clear();
    QTextDocument *doc = m_text->document();
    // Done on every rebuild, since each newly loaded document comes without the change.
    singleSpacePictures(doc);
    QList<QTreeWidgetItem *> parents; // the item of each heading level above the current one
    int serial = 0;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        const int level = b.blockFormat().headingLevel();
        // Blocks with heading level 0 are not headings; empty headings are left out of the tree
        // too.
        if (level <= 0 || b.text().trimmed().isEmpty()) continue;
        // parents holds one item per level above the current one. After h1 A and h2 B it is [A,
        // B]; a following h2 C pops B, hangs under A and leaves [A, C].
        while (!parents.isEmpty() && parents.size() >= level)
            parents.removeLast();
        auto *item = parents.isEmpty() ? new QTreeWidgetItem(m_contents)
                                       : new QTreeWidgetItem(parents.constLast());
        item->setText(0, b.text().trimmed());
        item->setToolTip(0, item->text(0));
        item->setData(0, BlockRole, b.position());
        item->setData(0, AnchorRole, anchorOf(b, ++serial));
        // A skipped level is filled with the item itself. An h3 X straight after h1 A leaves [A,
        // X, X], so a later h2 pops back to [A].
        while (parents.size() < level - 1)
            parents.append(item); // a level left out in the text
        parents.append(item);
    }
    m_contents->expandAll();
}

void HelpWindow::showSection(QTreeWidgetItem *item)
{
    if (!item) return;
    QTextDocument *doc = m_text->document();
    // The stored document position is turned back into a block; an invalid block ends the jump.
    const QTextBlock block = doc->findBlock(item->data(0, BlockRole).toInt());
    if (!block.isValid()) return;
    // Through the heading's anchor, so that 后退 and 前进 go back and forth over the jumps;
    // the browser puts the heading at the top of the view.
    QUrl url = m_text->source();
    url.setFragment(item->data(0, AnchorRole).toString());
    // Setting the same fragment again would add nothing to history, so it is skipped; the cursor
    // and scroll below still run.
    if (url.fragment() != m_text->source().fragment()) m_text->setSource(url);
    m_text->setTextCursor(QTextCursor(block));
    const QRectF r = doc->documentLayout()->blockBoundingRect(block);
    m_text->verticalScrollBar()->setValue(int(r.top()));
}

void HelpWindow::showFindBar()
{
    m_findBar->show();
    m_findField->setFocus();
    m_findField->selectAll();
}

// Returns whether the text was found; an empty search text just opens the find bar.
bool HelpWindow::findNext(bool backward)
{
    const QString what = m_findField->text();
    if (what.isEmpty()) {
        showFindBar();
        return false;
    }
    const QTextDocument::FindFlags flags =
        backward ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    if (m_text->find(what, flags)) {
        m_findStatus->clear();
        return true;
    }
    // Once more from the other end.
    const QTextCursor kept = m_text->textCursor();
    QTextCursor from(m_text->document());
    from.movePosition(backward ? QTextCursor::End : QTextCursor::Start);
    m_text->setTextCursor(from);
    if (m_text->find(what, flags)) {
        m_findStatus->setText(backward ? QStringLiteral("已从结尾处重新查找")
                                       : QStringLiteral("已从开头处重新查找"));
        return true;
    }
    m_text->setTextCursor(kept);
    m_findStatus->setText(QStringLiteral("找不到“%1”").arg(what));
    return false;
}

void HelpWindow::printManual()
{
    AppPrinter &app = appPrinter();
    if (!app.hasPrinters()) {
        prompter().error(QStringLiteral("没有安装打印机!"));
        return;
    }
    Prompter::PrintRequest request;
    request.printers = app.printers().printerNames();
    request.pdfPrinter = app.printers().pdfPrinterName();
    request.printer = app.printerName();
    request.pageNumbers = false;
    request.outputFile = outputFolder() + QStringLiteral("/Lumarel使用说明.pdf");
    // Returns when the dialog is cancelled; otherwise the request holds the chosen printer, copies
    // and output file.
    if (!prompter().printDialog(request)) return;

    // Choosing the listed PDF printer means writing a file; an empty output name asks for one, and
    // cancelling that ends printing.
    const bool toFile = request.printer == request.pdfPrinter;
    QPrinter printer(QPrinter::HighResolution);
    if (toFile) {
        QString file = request.outputFile;
        if (file.isEmpty()) {
            file = askPdfFile(QStringLiteral("保存PDF文件"), QStringLiteral("Lumarel使用说明.pdf"));
            if (file.isEmpty()) return;
        }
        printToPdf(file);
        return;
    } else {
        const QPrinterInfo info = QPrinterInfo::printerInfo(request.printer);
        if (info.isNull()) {
            prompter().error(QStringLiteral("打印机 %1 不存在或不能使用。").arg(request.printer));
            return;
        }
        printer.setPrinterName(info.printerName());
    }
    // At least one copy is printed, so a request of 0 copies prints 1.
    printer.setCopyCount(qMax(1, request.copies));
    printer.setDocName(QStringLiteral("Lumarel使用说明"));
    if (!printer.isValid()) {
        prompter().error(
            QStringLiteral("打印使用说明错误：打印机 %1 不能使用。").arg(request.printer));
        return;
    }
    m_text->document()->print(&printer);
}

void HelpWindow::printToPdf(const QString &file)
{
    // Written like every PDF of the program: its text layer mended, the file whole or untouched.
    QBuffer buffer;
    // Written to memory first, so a defective PDF never reaches the disk.
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setTitle(QStringLiteral("Lumarel使用说明"));
        writer.setCreator(AppTitle());
        m_text->document()->print(&writer);
    }
    QByteArray pdf = buffer.data();
    // An empty text from pdfDefect means the PDF is complete; any other text is shown as the
    // reason.
    if (const QString defect = pdfDefect(pdf); !defect.isEmpty()) {
        prompter().error(
            QStringLiteral("打印使用说明错误：生成的PDF文件不完整（%1），可能是内存不足。")
                .arg(defect));
        return;
    }
    fixPdfTextLayer(pdf);
    try {
        // A write failure is shown with the error's message.
        SafeFile::writeWhole(file, pdf);
    } catch (const AppError &e) {
        prompter().error(QStringLiteral("打印使用说明错误：%1").arg(e.message()));
    }
}

void HelpWindow::openInBrowser()
{
    // A false return means the desktop found nothing to open the file with; the manual stays
    // readable here.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(m_path)))
        prompter().error(
            QStringLiteral("没有能打开 %1 的网页浏览器。帮助可以在本窗口中阅读和打印。")
                .arg(QDir::toNativeSeparators(m_path)));
}
