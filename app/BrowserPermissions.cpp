/*
 * Gives a page's feature requests one answer per origin and feature. Watch connects the page's
 * signals; Requested answers at once from the rules or from FAnswers, or queues the request, and
 * AskNext shows the queue one dialog at a time. A dialog's finished signal stores the answer,
 * sends it to the page through Answer and moves the queue on. Code that closes a dialog for
 * another reason disconnects it first, or the closing would be stored as a refusal. Web
 * notifications take a separate path, from the profile's presenter to FNotice.
 */
#include "app/BrowserPermissions.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWebEngineNotification>
#include <QWebEngineProfile>
#include <QWebEngineView>

TPermissionQuestion::TPermissionQuestion(const QUrl& origin, QWebEnginePage::Feature feature,
                                         QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("PermissionQuestion"));
    setWindowTitle(QStringLiteral("权限请求"));
    setAttribute(Qt::WA_DeleteOnClose);
    // The program goes on meanwhile: the page waits for the answer, nothing else does.
    setWindowModality(Qt::NonModal);
    FText = HostText(origin) + QStringLiteral(" 想要") + FeatureText(feature);
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel(FText, this);
    text->setObjectName(QStringLiteral("PermissionText"));
    // The host comes from the page's address, so it is shown as it stands and not read as markup.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* allow = buttons->addButton(QStringLiteral("允许"), QDialogButtonBox::AcceptRole);
    allow->setObjectName(QStringLiteral("PermissionAllow"));
    QPushButton* deny = buttons->addButton(QStringLiteral("拒绝"), QDialogButtonBox::RejectRole);
    deny->setObjectName(QStringLiteral("PermissionDeny"));
    // Enter is no 允许 by accident.
    allow->setAutoDefault(false);
    deny->setDefault(true);
    layout->addWidget(buttons);
    // Both buttons end in finished(), whose result AskNext reads as the answer.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    setMinimumWidth(320);
}

QString TPermissionQuestion::FeatureText(QWebEnginePage::Feature feature) {
    switch (feature) {
    case QWebEnginePage::Notifications:
        return QStringLiteral("向您显示通知");
    case QWebEnginePage::Geolocation:
        return QStringLiteral("获取您的位置");
    case QWebEnginePage::MediaAudioCapture:
        return QStringLiteral("使用您的麦克风");
    case QWebEnginePage::MediaVideoCapture:
        return QStringLiteral("使用您的摄像头");
    case QWebEnginePage::MediaAudioVideoCapture:
        return QStringLiteral("使用您的麦克风和摄像头");
    // Requested refuses such features before a question is made, so this text is only a fallback.
    // A feature added to Askable needs its own case here.
    default:
        return QStringLiteral("使用其他权限");
    }
}

// QUrl::port() is -1 when the address names no port, and then the host stands alone; with port
// 8443 the text ends in ":8443". An origin without a host is shown whole, so the question still
// names something.
QString TPermissionQuestion::HostText(const QUrl& origin) {
    const QString host = origin.host().isEmpty() ? origin.toString() : origin.host();
    return origin.port() >= 0 ? host + u':' + QString::number(origin.port()) : host;
}

// ---------------------------------------------------------------------------------------------

TBrowserPermissions::TBrowserPermissions(QWebEngineProfile* profile, TClickableNotice notice)
    : QObject(profile), FNotice(std::move(notice)) {
    setObjectName(QStringLiteral("BrowserPermissions"));
    profile->setNotificationPresenter([this](std::unique_ptr<QWebEngineNotification> shown) {
        PresentNotification(std::move(shown));
    });
}

// The questions are children of the pages' windows, not of this object, so they are deleted here.
// Disconnecting first keeps a closing dialog from changing FQuestions during the loop.
TBrowserPermissions::~TBrowserPermissions() {
    for (auto it = FQuestions.begin(); it != FQuestions.end(); ++it)
        if (it->Shown) {
            it->Shown->disconnect(this);
            delete it->Shown;
        }
}

TBrowserPermissions* TBrowserPermissions::Of(QWebEngineProfile* profile) {
    return profile ? profile->findChild<TBrowserPermissions*>(QString(), Qt::FindDirectChildrenOnly)
                   : nullptr;
}

bool TBrowserPermissions::Askable(QWebEnginePage::Feature feature) {
    switch (feature) {
    case QWebEnginePage::Notifications:
    case QWebEnginePage::Geolocation:
    case QWebEnginePage::MediaAudioCapture:
    case QWebEnginePage::MediaVideoCapture:
    case QWebEnginePage::MediaAudioVideoCapture:
        return true;
    default:
        return false;
    }
}

// Path, query, fragment and user info are dropped, so two pages of one site share an answer.
// Scheme and port stay, so http and https are asked about separately. The feature's number
// follows: microphone alone and microphone with camera are different keys.
QString TBrowserPermissions::OriginKey(const QUrl& origin, QWebEnginePage::Feature feature) {
    return origin
               .adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment |
                         QUrl::RemoveUserInfo)
               .toString(QUrl::FullyEncoded) +
           u' ' + QString::number(int(feature));
}

void TBrowserPermissions::Watch(QWebEnginePage* page) {
    connect(page, &QWebEnginePage::featurePermissionRequested, this,
            [this, page](const QUrl& origin, QWebEnginePage::Feature feature) {
                Requested(page, origin, feature);
            });
    connect(page, &QWebEnginePage::featurePermissionRequestCanceled, this,
            [this, page](const QUrl& origin, QWebEnginePage::Feature feature) {
                Canceled(page, origin, feature);
            });
    // By now the page is only a QObject being destroyed, so its pointer serves as a hash key and
    // is not called. Taking the entry out drops the waiting requests as well.
    connect(page, &QObject::destroyed, this, [this, page] {
        const TPageQuestions questions = FQuestions.take(page);
        if (questions.Shown) {
            questions.Shown->disconnect(this);
            questions.Shown->close();
        }
    });
}

TPermissionQuestion* TBrowserPermissions::QuestionOf(QWebEnginePage* page) const {
    return FQuestions.value(page).Shown;
}

// The order matters: features that are not askable, then remembered answers, then repeats, then
// the limit. A request that passes them all is queued even when nothing is shown, since AskNext
// takes its work only from the queue.
void TBrowserPermissions::Requested(QWebEnginePage* page, const QUrl& origin,
                                    QWebEnginePage::Feature feature) {
    if (!Askable(feature)) {
        Answer(page, origin, feature, false);
        return;
    }
    const QString key = OriginKey(origin, feature);
    if (FAnswers.contains(key)) {
        Answer(page, origin, feature, FAnswers.value(key));
        return;
    }
    TPageQuestions& questions = FQuestions[page];
    // The same question once: a repeat waits for the answer already asked for.
    const auto same = [&](const TRequest& r) { return OriginKey(r.Origin, r.Feature) == key; };
    if ((questions.Shown && same(questions.ShownRequest)) ||
        std::any_of(questions.Waiting.cbegin(), questions.Waiting.cend(), same))
        return;
    // The shown question does not count: with one shown and eight waiting, the next different
    // request is refused. This refusal is not put in FAnswers, so the site can ask again later.
    if (questions.Waiting.size() >= MaxWaiting) {
        Answer(page, origin, feature, false);
        return;
    }
    questions.Waiting << TRequest{origin, feature};
    if (!questions.Shown)
        AskNext(page);
}

// A withdrawn request gets no answer and leaves FAnswers alone, so the same request can be asked
// again later.
void TBrowserPermissions::Canceled(QWebEnginePage* page, const QUrl& origin,
                                   QWebEnginePage::Feature feature) {
    const auto it = FQuestions.find(page);
    if (it == FQuestions.end())
        return;
    const QString key = OriginKey(origin, feature);
    it->Waiting.removeIf([&](const TRequest& r) { return OriginKey(r.Origin, r.Feature) == key; });
    if (it->Shown && OriginKey(it->ShownRequest.Origin, it->ShownRequest.Feature) == key) {
        TPermissionQuestion* shown = it->Shown;
        // Cleared before AskNext, which returns while a question is still shown.
        it->Shown = nullptr;
        shown->disconnect(this);
        shown->close();
        AskNext(page);
    }
}

void TBrowserPermissions::AskNext(QWebEnginePage* page) {
    const auto it = FQuestions.find(page);
    if (it == FQuestions.end() || it->Shown)
        return;
    if (it->Waiting.isEmpty()) {
        // An entry lives only while its page has something shown or waiting; Requested makes it
        // anew.
        FQuestions.erase(it);
        return;
    }
    const TRequest request = it->Waiting.takeFirst();
    // Answered meanwhile for another page of the same site.
    const QString key = OriginKey(request.Origin, request.Feature);
    if (FAnswers.contains(key)) {
        Answer(page, request.Origin, request.Feature, FAnswers.value(key));
        // Goes on through the queue until a request has no stored answer or nothing waits.
        AskNext(page);
        return;
    }
    QWebEngineView* view = QWebEngineView::forPage(page);
    auto* question =
        new TPermissionQuestion(request.Origin, request.Feature, view ? view->window() : nullptr);
    it->Shown = question;
    it->ShownRequest = request;
    connect(question, &QDialog::finished, this, [this, page, request](int result) {
        // Looked up again, because the hash may have changed while the dialog was open and the
        // earlier iterator may no longer hold.
        const auto found = FQuestions.find(page);
        if (found != FQuestions.end())
            found->Shown = nullptr;
        const bool granted = result == QDialog::Accepted;
        // Stored before the page is told and before AskNext runs, so a repeated or waiting request
        // for the same key finds it.
        FAnswers.insert(OriginKey(request.Origin, request.Feature), granted);
        Answer(page, request.Origin, request.Feature, granted);
        // What else waited for the same site and feature has its answer too.
        AskNext(page);
    });
    question->show();
    question->raise();
}

// Only tells the page and the listeners; remembering the answer is left to the caller.
void TBrowserPermissions::Answer(QWebEnginePage* page, const QUrl& origin,
                                 QWebEnginePage::Feature feature, bool granted) {
    page->setFeaturePermission(origin, feature,
                               granted ? QWebEnginePage::PermissionGrantedByUser
                                       : QWebEnginePage::PermissionDeniedByUser);
    emit Answered(origin, feature, granted);
}

void TBrowserPermissions::PresentNotification(
    std::unique_ptr<QWebEngineNotification> notification) {
    if (!FNotice)
        return;
    // One shown at a time, as the tray shows one balloon: the newer replaces it.
    if (FShownNotification)
        FShownNotification->close();
    FShownNotification = std::move(notification);
    QWebEngineNotification* shown = FShownNotification.get();
    // The site stands in for an empty title and is added to the message in any case, because title
    // and message are the page's own words.
    const QString site = TPermissionQuestion::HostText(shown->origin());
    const QString title = shown->title().isEmpty() ? site : shown->title();
    // The notice may be clicked after a newer notification has replaced this one; the guard is
    // null then and the click does nothing.
    QPointer<QWebEngineNotification> guard(shown);
    FNotice(title, shown->message() + QStringLiteral("\n（") + site + QStringLiteral("）"),
            [guard] {
                if (guard)
                    guard->click();
            });
    shown->show();
}
