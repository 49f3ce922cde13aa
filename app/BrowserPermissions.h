#pragma once

#include "app/ClickableNotice.h"

#include <QDialog>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QWebEnginePage>

#include <memory>

class QWebEngineNotification;
class QWebEngineProfile;

// The question of one page's request for a feature: the site's host and what it asks, 允许 and
// 拒绝. It does not block the program; closing it is 拒绝.
class TPermissionQuestion : public QDialog {
    Q_OBJECT
public:
    TPermissionQuestion(const QUrl& origin, QWebEnginePage::Feature feature, QWidget* parent);
    QString QuestionText() const { return FText; }

    // What the question asks for a feature ("使用您的麦克风").
    static QString FeatureText(QWebEnginePage::Feature feature);
    // The host as the question names it: with its port where that is not the scheme's own.
    static QString HostText(const QUrl& origin);

private:
    QString FText;
};

// The answers to the pages' requests for notifications, the microphone, the camera and the
// location: the learner is asked once per site (origin) and feature, the answer goes to the
// page at once and is kept for the rest of the run; whatever the program never grants (mouse
// lock, desktop capture) is refused at once. Granted web notifications come as notices. One per
// profile, a child of it; each page of the profile is watched through it.
class TBrowserPermissions : public QObject {
    Q_OBJECT
public:
    TBrowserPermissions(QWebEngineProfile* profile, TClickableNotice notice);
    ~TBrowserPermissions() override;

    // The instance of the profile, if one was made.
    static TBrowserPermissions* Of(QWebEngineProfile* profile);
    // Answers the page's requests from now on.
    void Watch(QWebEnginePage* page);

    // Whether the program asks the learner for a feature at all.
    static bool Askable(QWebEnginePage::Feature feature);
    // Questions that may wait for one page; a page asking for more is refused at once.
    static constexpr int MaxWaiting = 8;

    // The question shown for a page now, if any.
    TPermissionQuestion* QuestionOf(QWebEnginePage* page) const;

signals:
    // A request was answered (granted or not), by the learner, the run's memory or the rules.
    void Answered(const QUrl& origin, QWebEnginePage::Feature feature, bool granted);

private:
    struct TRequest {
        QUrl Origin;
        QWebEnginePage::Feature Feature;
    };
    struct TPageQuestions {
        QPointer<TPermissionQuestion> Shown;
        TRequest ShownRequest;
        QList<TRequest> Waiting;
    };
    static QString OriginKey(const QUrl& origin, QWebEnginePage::Feature feature);
    void Requested(QWebEnginePage* page, const QUrl& origin, QWebEnginePage::Feature feature);
    void Canceled(QWebEnginePage* page, const QUrl& origin, QWebEnginePage::Feature feature);
    void Answer(QWebEnginePage* page, const QUrl& origin, QWebEnginePage::Feature feature,
                bool granted);
    void AskNext(QWebEnginePage* page);
    void PresentNotification(std::unique_ptr<QWebEngineNotification> notification);

    TClickableNotice FNotice;
    QHash<QString, bool> FAnswers; // origin and feature -> granted, for this run
    QHash<QWebEnginePage*, TPageQuestions> FQuestions;
    std::unique_ptr<QWebEngineNotification> FShownNotification;
};
