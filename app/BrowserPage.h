#pragma once

#include <QHash>
#include <QMainWindow>
#include <QWebEnginePage>

class QWebEngineView;

// The browser's page: a new window asked for by a page opens in a window of our own that shares
// the profile (cookies, session), outside the main window.
class TBrowserPage : public QWebEnginePage {
    Q_OBJECT
public:
    explicit TBrowserPage(QWebEngineProfile* profile, QObject* parent = nullptr);

signals:
    void NewWindowOpened();

protected:
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    // The web engine takes the proxy from the desktop but not the login written into the proxy
    // variable; it asks here.
    void ProxyLoginRequired(const QUrl& url, QAuthenticator* authenticator, const QString& host);
    QHash<QString, int> FProxyLogins; // logins given per proxy host; a refused one is not repeated
};

// A separate browser window for pages that open new windows; frees itself when closed.
class TBrowserWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit TBrowserWindow(QWebEngineProfile* profile);
    ~TBrowserWindow() override;
    QWebEnginePage* Page() const;

private:
    QWebEngineView* FView;
};
