#include "app/BrowserPage.h"

#include "app/BrowserPermissions.h"
#include "app/Look.h"
#include "platform/http/HttpExchange.h"

#include <QAuthenticator>
#include <QGuiApplication>
#include <QScreen>
#include <QWebEngineView>

TBrowserPage::TBrowserPage(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent) {
    connect(this, &QWebEnginePage::proxyAuthenticationRequired, this,
            &TBrowserPage::ProxyLoginRequired);
    if (TBrowserPermissions* permissions = TBrowserPermissions::Of(profile))
        permissions->Watch(this);
}

void TBrowserPage::ProxyLoginRequired(const QUrl& url, QAuthenticator* authenticator,
                                      const QString& host) {
    // The engine keeps a login that worked; asking again for the same proxy means it was
    // refused, and a few tries are enough. An authenticator left empty cancels the request.
    int& given = FProxyLogins[host.toLower()];
    QString user, password;
    if (given >= 3 || !DesktopProxyLogin(url, host, user, password))
        return;
    ++given;
    authenticator->setUser(user);
    authenticator->setPassword(password);
}

QWebEnginePage* TBrowserPage::createWindow(WebWindowType) {
    auto* window = new TBrowserWindow(profile());
    window->show();
    emit NewWindowOpened();
    return window->Page();
}

TBrowserWindow::TBrowserWindow(QWebEngineProfile* profile) : FView(new QWebEngineView(this)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowIcon(VostrelAppIcon());
    auto* page = new TBrowserPage(profile, FView);
    FView->setPage(page);
    setCentralWidget(FView);
    connect(page, &QWebEnginePage::titleChanged, this, &QWidget::setWindowTitle);
    connect(page, &QWebEnginePage::windowCloseRequested, this, &QWidget::close);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        resize(area.width() * 3 / 4, area.height() * 3 / 4);
    }
}

TBrowserWindow::~TBrowserWindow() {
    // The page goes before the view that shows it.
    delete FView->page();
}

QWebEnginePage* TBrowserWindow::Page() const {
    return FView->page();
}
