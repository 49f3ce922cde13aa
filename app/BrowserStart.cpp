#include "app/BrowserStart.h"

#include "account/Unitlogin.h"
#include "app/StartupTrace.h"
#include "platform/qt/FirstPaint.h"
#include "platform/qt/WebImage.h"

#include <QPointer>
#include <QTimer>

#include <memory>

void StartBrowserOnceDialogComplete(TFrmLogin& dialog, QObject* context,
                                    std::function<void()> start) {
    // Whichever comes first starts it; the other finds it started.
    auto once = std::make_shared<std::function<void()>>(std::move(start));
    QPointer<QObject> guard(context);
    const auto startOnce = [once, guard] {
        if (!guard || !*once)
            return;
        const auto run = std::move(*once);
        *once = nullptr;
        run();
    };
    TWebImage* banner = dialog.WebImage1;
    // The dialog's own handlers of the fetch's end (the local picture put back) run first: they
    // were connected when the dialog was made.
    const auto bannerSettled = [banner, context, startOnce] {
        AfterFirstPaint(banner, context, [startOnce] {
            StartupMark("banner drawn");
            startOnce();
        });
    };
    if (banner->IsBusy())
        QObject::connect(banner, &TWebImage::FetchEnded, context, bannerSettled,
                         Qt::SingleShotConnection);
    else
        bannerSettled();
    AfterFirstPaint(&dialog, context, [context, startOnce] {
        QTimer::singleShot(BrowserStartLatestMs, context, startOnce);
    });
}
