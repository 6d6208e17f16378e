#pragma once
#include <QTextBrowser>
#include <QUrl>
#include <QWidget>

class QAction;
class QComboBox;
class QLabel;
class QTimer;
class QToolBar;

namespace zr {

class Shell;

// The page view of the browser windows; tells when it starts loading a page.
class PageView : public QTextBrowser {
    Q_OBJECT
public:
    using QTextBrowser::QTextBrowser;
    QVariant loadResource(int type, const QUrl& name) override;
    bool isLoading() const { return loading_; }
signals:
    void loading(const QUrl& url);

private:
    bool loading_ = false;
};

// frmBrowser and frmBrowser1: a small browser for local pages; addresses it
// cannot show itself (the web) go to the desktop's browser.
class BrowserWindow : public QWidget {
    Q_OBJECT
public:
    enum class AddressList { FollowsNavigation, KeepsStartingAddress };
    BrowserWindow(Shell& shell, const QString& name, AddressList list, QWidget* parent = nullptr);

    // Address opened when the window loads.
    QString StartingAddress;

    void Form_Load();
    void cboAddress_Click();
    void cboAddress_KeyPress(int keyAscii);
    void timTimer_Timer();
    void tbToolBar_ButtonClick(const QString& key);
    void brwWebBrowser_DownloadComplete();
    void brwWebBrowser_NavigateComplete2(const QUrl& url);

    // Page title, or the address when the page has none.
    QString locationName() const;

    QWidget* picAddress = nullptr;
    QLabel* lblAddress = nullptr;
    QComboBox* cboAddress = nullptr;
    QToolBar* tbToolBar = nullptr;
    PageView* brwWebBrowser = nullptr;
    QTimer* timTimer = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void navigate(const QString& address);
    void navigate(const QUrl& url);

    Shell& shell_;
    bool SuppressNavigate = false;
};

// frmBrowser keeps the visited addresses at the top of its list; frmBrowser1
// keeps only the one it started with.
BrowserWindow* MakeFrmBrowser(Shell& shell, QWidget* parent = nullptr);
BrowserWindow* MakeFrmBrowser1(Shell& shell, QWidget* parent = nullptr);

} // namespace zr
