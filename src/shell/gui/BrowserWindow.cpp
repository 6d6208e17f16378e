/*
 * A small browser window built on QTextBrowser. Local files and qrc pages are shown in the
 * PageView; any other address is handed to the desktop through Shell. The address box, the toolbar
 * and link clicks all go through navigate, which reads text with QUrl::fromUserInput against the
 * current folder. A 5 ms timer sets the caption to "Working..." while the view is loading and to
 * the page name once it is done. With FollowsNavigation each page shown moves to the top of the
 * address list; with KeepsStartingAddress the list holds only what Form_Load added.
 */
#include "BrowserWindow.h"

#include "platform/Shell.h"
#include "shell/ProgramFacts.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace zr {

namespace {

QUrl addressUrl(const QString& text)
{
    // Blanks around the text are dropped first, and relative text is read against the process's
    // current folder, so "page.html" names a file there.
    return QUrl::fromUserInput(text.trimmed(), QDir::currentPath());
}

// Two spellings of one address ("/a/b.html", "file:///a/b.html",
// "https://x/" and "https://x") are the same entry of the list.
QString addressKey(const QUrl& url)
{
    // NormalizePathSegments folds "a/./b" and "a/x/../b" to "a/b" before the text is compared.
    return url.adjusted(QUrl::NormalizePathSegments | QUrl::StripTrailingSlash).toString();
}

QString addressText(const QUrl& url)
{
    return url.toDisplayString(QUrl::PreferLocalFile);
}

bool showsItself(const QUrl& url)
{
    // Only these schemes are shown in the window; navigate hands every other address to the shell.
    return url.isLocalFile() || url.scheme() == QLatin1String("qrc");
}

} // namespace

QVariant PageView::loadResource(int type, const QUrl& name)
{
    if (type != QTextDocument::HtmlResource)
        return QTextBrowser::loadResource(type, name);
    // Only HTML pages raise the flag; images and style sheets load without it. The flag is true
    // only while the base class reads the page.
    loading_ = true;
    emit loading(name);
    QVariant page = QTextBrowser::loadResource(type, name);
    loading_ = false;
    return page;
}

BrowserWindow::BrowserWindow(Shell& shell, const QString& name, AddressList list, QWidget* parent)
    : QWidget(parent, Qt::Window), shell_(shell)
{
    setObjectName(name);
    setProperty("ownWindow", true);
    // Closing the window deletes it, so no caller may use the pointer after the window has closed.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(640, 480);

    picAddress = new QWidget(this);
    picAddress->setObjectName(QStringLiteral("picAddress"));
    lblAddress = new QLabel(QStringLiteral("&Address:"), picAddress);
    lblAddress->setObjectName(QStringLiteral("lblAddress"));
    cboAddress = new QComboBox(picAddress);
    cboAddress->setObjectName(QStringLiteral("cboAddress"));
    cboAddress->setEditable(true);
    // Only visited addresses go into the list, and the window puts them there.
    cboAddress->setInsertPolicy(QComboBox::NoInsert);
    // Return and Enter in the edit line are caught by eventFilter and passed on to
    // cboAddress_KeyPress.
    cboAddress->lineEdit()->installEventFilter(this);
    lblAddress->setBuddy(cboAddress);
    auto* addressRow = new QVBoxLayout(picAddress);
    addressRow->setContentsMargins(0, 0, 0, 0);
    addressRow->addWidget(lblAddress);
    addressRow->addWidget(cboAddress);

    tbToolBar = new QToolBar(this);
    tbToolBar->setObjectName(QStringLiteral("tbToolBar"));
    // Each key serves as the action's text, its object-name suffix, its data, and the value
    // tbToolBar_ButtonClick tests.
    const struct {
        const char* key;
        QStyle::StandardPixmap icon;
    } buttons[] = {
        {"Back", QStyle::SP_ArrowBack},       {"Forward", QStyle::SP_ArrowForward},
        {"Refresh", QStyle::SP_BrowserReload}, {"Home", QStyle::SP_DirHomeIcon},
        {"Search", QStyle::SP_FileDialogContentsView}, {"Stop", QStyle::SP_BrowserStop},
    };
    for (const auto& b : buttons) {
        const QString key = QString::fromLatin1(b.key);
        QAction* a = tbToolBar->addAction(style()->standardIcon(b.icon), key);
        a->setObjectName(QStringLiteral("tb_") + key);
        a->setData(key);
        // The key is captured by value, so each action reports its own name.
        connect(a, &QAction::triggered, this, [this, key] { tbToolBar_ButtonClick(key); });
    }

    brwWebBrowser = new PageView(this);
    brwWebBrowser->setObjectName(QStringLiteral("brwWebBrowser"));
    // Every link goes through navigate(), so web links reach the desktop's browser.
    brwWebBrowser->setOpenLinks(false);
    connect(brwWebBrowser, &QTextBrowser::anchorClicked, this,
            [this](const QUrl& url) { navigate(brwWebBrowser->source().resolved(url)); });
    // Every source change updates the caption; the second connection, made only for
    // FollowsNavigation, also rewrites the address list.
    connect(brwWebBrowser, &QTextBrowser::sourceChanged, this, [this] { brwWebBrowser_DownloadComplete(); });
    if (list == AddressList::FollowsNavigation)
        connect(brwWebBrowser, &QTextBrowser::sourceChanged, this,
                [this](const QUrl& url) { brwWebBrowser_NavigateComplete2(url); });

    timTimer = new QTimer(this);
    timTimer->setObjectName(QStringLiteral("timTimer"));
    // The timer runs until a tick finds no load in progress, and then it stops itself.
    timTimer->setInterval(5);
    connect(timTimer, &QTimer::timeout, this, [this] { timTimer_Timer(); });

    connect(cboAddress, &QComboBox::activated, this, [this] { cboAddress_Click(); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tbToolBar);
    layout->addWidget(picAddress);
    layout->addWidget(brwWebBrowser, 1);
}

bool BrowserWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == cboAddress->lineEdit() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            cboAddress_KeyPress(13);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void BrowserWindow::Form_Load()
{
    // With no starting address the window is still shown, but nothing loads and the list stays
    // empty.
    show();
    if (StartingAddress.isEmpty())
        return;
    cboAddress->setEditText(StartingAddress);
    // Both kinds of window list the starting address. When a FollowsNavigation window shows that
    // page, the sourceChanged handler drops this entry, since its key matches, and lists the page
    // again at the top.
    cboAddress->addItem(StartingAddress);
    timTimer->start();
    navigate(StartingAddress);
}

void BrowserWindow::cboAddress_Click()
{
    // SuppressNavigate is true only while NavigateComplete2 rewrites the list.
    if (SuppressNavigate)
        return;
    timTimer->start();
    navigate(cboAddress->currentText());
}

void BrowserWindow::cboAddress_KeyPress(int keyAscii)
{
    // 13 is the carriage-return code that eventFilter passes for Return and Enter; any other code
    // does nothing.
    if (keyAscii == 13)
        cboAddress_Click();
}

void BrowserWindow::timTimer_Timer()
{
    // While the view is loading, the caption reads "Working..." and the timer keeps ticking.
    if (brwWebBrowser->isLoading()) {
        setWindowTitle(QStringLiteral("Working..."));
        return;
    }
    timTimer->stop();
    setWindowTitle(locationName());
}

void BrowserWindow::tbToolBar_ButtonClick(const QString& key)
{
    // Every button starts the timer so the caption catches up once its action ends; Stop then
    // stops it again.
    timTimer->start();
    if (key == QLatin1String("Back"))
        brwWebBrowser->backward();
    else if (key == QLatin1String("Forward"))
        brwWebBrowser->forward();
    else if (key == QLatin1String("Refresh"))
        brwWebBrowser->reload();
    else if (key == QLatin1String("Home"))
        brwWebBrowser->home();
    else if (key == QLatin1String("Search"))
        navigate(kSearchPage);
    else if (key == QLatin1String("Stop")) {
        // Pages load at once here, so stopping leaves only the caption to set.
        timTimer->stop();
        setWindowTitle(locationName());
    }
}

void BrowserWindow::brwWebBrowser_DownloadComplete()
{
    setWindowTitle(locationName());
}

void BrowserWindow::brwWebBrowser_NavigateComplete2(const QUrl& url)
{
    setWindowTitle(locationName());
    const QString key = addressKey(url);
    // Stays true through the removals, the insert and the new selection.
    SuppressNavigate = true;
    // Every spelling of the address goes, so it is listed once, at the top.
    for (int i = cboAddress->count() - 1; i >= 0; --i) {
        if (addressKey(addressUrl(cboAddress->itemText(i))) == key)
            cboAddress->removeItem(i);
    }
    cboAddress->insertItem(0, addressText(url));
    cboAddress->setCurrentIndex(0);
    SuppressNavigate = false;
}

QString BrowserWindow::locationName() const
{
    const QString title = brwWebBrowser->documentTitle();
    // A page with no title shows its address instead, e.g. a local file's path.
    return title.isEmpty() ? addressText(brwWebBrowser->source()) : title;
}

void BrowserWindow::navigate(const QString& address)
{
    navigate(addressUrl(address));
}

void BrowserWindow::navigate(const QUrl& url)
{
    // Empty or unreadable text does nothing and leaves the current page in place.
    if (!url.isValid() || url.isEmpty())
        return;
    if (!showsItself(url)) {
        shell_.open(url.toString());
        return;
    }
    // Dot segments are folded before loading, so the source the view reports keys the same way as
    // its list entry.
    brwWebBrowser->setSource(url.adjusted(QUrl::NormalizePathSegments));
}

// frmBrowser lists every page it shows, while frmBrowser1 keeps only its starting address; each
// window is owned by parent and deletes itself when closed.
BrowserWindow* MakeFrmBrowser(Shell& shell, QWidget* parent)
{
    return new BrowserWindow(shell, QStringLiteral("frmBrowser"),
                             BrowserWindow::AddressList::FollowsNavigation, parent);
}

BrowserWindow* MakeFrmBrowser1(Shell& shell, QWidget* parent)
{
    return new BrowserWindow(shell, QStringLiteral("frmBrowser1"),
                             BrowserWindow::AddressList::KeepsStartingAddress, parent);
}

} // namespace zr
