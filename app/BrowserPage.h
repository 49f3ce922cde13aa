#pragma once

#include "app/PopupLimit.h"

#include <QHash>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QWebEnginePage>

class QTimer;
class QWebEngineNewWindowRequest;
class QWebEngineView;
class TPageDialogs;

// The browser's page: it goes to web addresses only (app/NavigationPolicy.h), its dialogs are
// its own (app/PageDialogs.h), and a new window it asks for from the learner's click opens in a
// window of our own that shares the profile (cookies, session), outside the main window.
class TBrowserPage : public QWebEnginePage {
    Q_OBJECT
public:
    explicit TBrowserPage(QWebEngineProfile* profile, QObject* parent = nullptr);

    TPageDialogs& Dialogs() const { return *FDialogs; }
    // The question before a mail link goes to the desktop's mail program, while it is open.
    QMessageBox* MailQuestion() const { return FMailQuestion; }

signals:
    void NewWindowOpened();

protected:
    QWebEnginePage* createWindow(WebWindowType type) override;
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    void javaScriptAlert(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptPrompt(const QUrl& securityOrigin, const QString& msg,
                          const QString& defaultValue, QString* result) override;
    QStringList chooseFiles(FileSelectionMode mode, const QStringList& oldFiles,
                            const QStringList& acceptedMimeTypes) override;

private:
    void NewWindowRequested(QWebEngineNewWindowRequest& request);
    void AskMail(const QUrl& url);
    // The engine takes the proxy from the desktop but not the login written into the proxy
    // variable; it asks here.
    void ProxyLoginRequired(const QUrl& url, QAuthenticator* authenticator, const QString& host);
    QHash<QString, int> FProxyLogins; // logins given per proxy host; a refused one is not repeated
    TPopupLimit FPopups;
    TPageDialogs* FDialogs;
    QPointer<QMessageBox> FMailQuestion;
};

// A separate browser window for a page that a page opened; frees itself when closed. It shows
// once its page holds a document of the web: the engine cannot show the first, empty document of
// a new window once the opener wrote into it (it dies when that view changes size), so such a
// window stays unseen, and goes after a while, as does one whose page never loads.
class TBrowserWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit TBrowserWindow(QWebEngineProfile* profile);
    ~TBrowserWindow() override;
    TBrowserPage* Page() const { return FPage; }
    // The window of a page, shown or not yet; null for a page of no such window.
    static TBrowserWindow* Of(QWebEnginePage* page);
    static constexpr int UnseenMs = 60000; // how long one that never shows is kept
    // The page's title becomes the window's at most this often and this long: a page changing
    // it all the time would otherwise keep the desktop's window manager and the program busy.
    static constexpr int TitleMs = 200;
    static constexpr int MaxTitle = 1024;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void PageLoadingChanged(bool succeeded, const QUrl& url);
    void ShowPage();

    TBrowserPage* FPage;
    QWebEngineView* FView = nullptr;
    QTimer* FUnseen;
    QTimer* FTitle;
};
