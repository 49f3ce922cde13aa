#include "app/BrowserPage.h"

#include "app/BrowserPermissions.h"
#include "app/BrowserTools.h"
#include "app/Look.h"
#include "app/NavigationPolicy.h"
#include "app/PageDialogs.h"
#include "app/UploadChooser.h"
#include "platform/desktop/ShellUtils.h"
#include "platform/http/HttpExchange.h"

#include <QAuthenticator>
#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace {

qint64 SteadyMs() {
    return QDeadlineTimer::current().deadline();
}

bool IsWebAddress(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

} // namespace

TBrowserPage::TBrowserPage(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent), FDialogs(new TPageDialogs(this)) {
    // The engine hands an address of a scheme it does not know to the desktop only from the
    // learner's click, and only once acceptNavigationRequest took it (which refuses them all;
    // a mail link is asked about and opened by us).
    settings()->setUnknownUrlSchemePolicy(
        QWebEngineSettings::AllowUnknownUrlSchemesFromUserInteraction);
    connect(this, &QWebEnginePage::proxyAuthenticationRequired, this,
            &TBrowserPage::ProxyLoginRequired);
    if (TBrowserPermissions* permissions = TBrowserPermissions::Of(profile))
        permissions->Watch(this);
    connect(this, &QWebEnginePage::newWindowRequested, this, &TBrowserPage::NewWindowRequested);
    // Another document: its dialogs and its windows are counted afresh, and an open dialog of
    // the last document goes.
    connect(this, &QWebEnginePage::loadStarted, FDialogs, &TPageDialogs::NewDocument);
    connect(this, &QWebEnginePage::loadStarted, this, [this] { FPopups = TPopupLimit(); });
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

QStringList TBrowserPage::chooseFiles(FileSelectionMode mode, const QStringList& oldFiles,
                                      const QStringList& acceptedMimeTypes) {
    return ChooseUploadFiles(QWebEngineView::forPage(this), mode, oldFiles, acceptedMimeTypes);
}

// New windows come through newWindowRequested, which says whether the learner asked.
QWebEnginePage* TBrowserPage::createWindow(WebWindowType) {
    return nullptr;
}

void TBrowserPage::NewWindowRequested(QWebEngineNewWindowRequest& request) {
    const QUrl target = request.requestedUrl();
    // An empty target is the new window's own empty document.
    if (!target.isEmpty() && NavigationVerdict(target, true, false) != nvAllow)
        return;
    if (!FPopups.Allow(request.isUserInitiated(), SteadyMs()))
        return;
    auto* window = new TBrowserWindow(profile());
    request.openIn(window->Page());
    emit NewWindowOpened();
}

bool TBrowserPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    switch (NavigationVerdict(url, isMainFrame, type == NavigationTypeLinkClicked)) {
    case nvAllow:
        return true;
    case nvAskMail:
        // After this navigation is refused: the question must not wait inside the engine.
        QTimer::singleShot(0, this, [this, url] { AskMail(url); });
        return false;
    case nvRefuse:
        break;
    }
    return false;
}

void TBrowserPage::AskMail(const QUrl& url) {
    if (FMailQuestion)
        return;
    QWebEngineView* view = QWebEngineView::forPage(this);
    auto* box =
        new QMessageBox(QMessageBox::Question, QStringLiteral("打开邮件程序"),
                        QStringLiteral("这个网页要用邮件程序给 %1 写邮件。\n要打开邮件程序吗？")
                            .arg(MailAddressOf(url).left(200)),
                        QMessageBox::NoButton, view ? view->window() : nullptr);
    box->setObjectName(QStringLiteral("MailQuestion"));
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    QPushButton* open = box->addButton(QStringLiteral("打开"), QMessageBox::AcceptRole);
    open->setObjectName(QStringLiteral("MailOpen"));
    QPushButton* cancel = box->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("MailCancel"));
    // Enter does not send the address on.
    box->setDefaultButton(cancel);
    connect(box, &QMessageBox::buttonClicked, this, [url, open](QAbstractButton* button) {
        if (button == open)
            ShellOpen(MailUrlToOpen(url).toString(QUrl::FullyEncoded));
    });
    FMailQuestion = box;
    box->show();
}

void TBrowserPage::javaScriptAlert(const QUrl& securityOrigin, const QString& msg) {
    FDialogs->Run(TPageDialogs::pdAlert, securityOrigin, msg, nullptr,
                  QWebEngineView::forPage(this));
}

bool TBrowserPage::javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) {
    return FDialogs->Run(TPageDialogs::pdConfirm, securityOrigin, msg, nullptr,
                         QWebEngineView::forPage(this));
}

bool TBrowserPage::javaScriptPrompt(const QUrl& securityOrigin, const QString& msg,
                                    const QString& defaultValue, QString* result) {
    QString value = defaultValue;
    const bool accepted = FDialogs->Run(TPageDialogs::pdPrompt, securityOrigin, msg, &value,
                                        QWebEngineView::forPage(this));
    if (accepted && result)
        *result = value;
    return accepted;
}

// ---------------------------------------------------------------------------------------------

TBrowserWindow::TBrowserWindow(QWebEngineProfile* profile)
    : FPage(new TBrowserPage(profile, this)), FUnseen(new QTimer(this)), FTitle(new QTimer(this)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowIcon(VostrelAppIcon());
    FTitle->setSingleShot(true);
    FTitle->setInterval(TitleMs);
    connect(FTitle, &QTimer::timeout, this,
            [this] { setWindowTitle(FPage->title().left(MaxTitle)); });
    connect(FPage, &QWebEnginePage::titleChanged, this, [this] {
        if (!FTitle->isActive())
            FTitle->start();
    });
    connect(FPage, &QWebEnginePage::windowCloseRequested, this, &QWidget::close);
    connect(FPage, &QWebEnginePage::loadingChanged, this,
            [this](const QWebEngineLoadingInfo& info) {
                if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus)
                    PageLoadingChanged(true, info.url());
                else if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus)
                    PageLoadingChanged(false, info.url());
            });
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        resize(area.width() * 3 / 4, area.height() * 3 / 4);
    }
    FUnseen->setSingleShot(true);
    FUnseen->setInterval(UnseenMs);
    connect(FUnseen, &QTimer::timeout, this, &QWidget::close);
    FUnseen->start();
}

TBrowserWindow::~TBrowserWindow() {
    // The page goes before the view that shows it.
    delete FPage;
}

TBrowserWindow* TBrowserWindow::Of(QWebEnginePage* page) {
    return page ? qobject_cast<TBrowserWindow*>(page->parent()) : nullptr;
}

void TBrowserWindow::PageLoadingChanged(bool succeeded, const QUrl& url) {
    if (FView)
        return;
    if (succeeded && IsWebAddress(url))
        ShowPage();
}

void TBrowserWindow::ShowPage() {
    FUnseen->stop();
    auto* holder = new QWidget(this);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    FView = new QWebEngineView(holder);
    FView->setContextMenuPolicy(Qt::NoContextMenu);
    FView->setPage(FPage);
    layout->addWidget(FView);
    setCentralWidget(holder);
    new TBrowserTools(FView, layout);
    show();
}

void TBrowserWindow::closeEvent(QCloseEvent* event) {
    // The page's script may wait for its dialog: it gets its answer before the window goes.
    FPage->Dialogs().CloseOpen();
    QMainWindow::closeEvent(event);
}
