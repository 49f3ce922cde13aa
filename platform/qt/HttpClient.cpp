#include "platform/qt/HttpClient.h"

#include "platform/qt/ModalWait.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

THttpClient::THttpClient() : FManager(new QNetworkAccessManager) {}

THttpClient::~THttpClient() { delete FManager; }

THttpResult THttpClient::Get(const QUrl& url) { return Run(url, nullptr, {}); }

THttpResult THttpClient::Post(const QUrl& url, const QByteArray& body,
                              const QByteArray& contentType) {
    // The pointer is set even for an empty body, so that request still goes out as a POST.
    return Run(url, &body, contentType);
}

THttpResult THttpClient::Run(const QUrl& url, const QByteArray* postBody,
                             const QByteArray& contentType) {
    THttpResult result;
    if (!url.isValid() || url.scheme().isEmpty()) {
        result.Error = QStringLiteral("invalid URL");
        return result;
    }

    QNetworkRequest request(url);
    if (!FUserAgent.isEmpty())
        request.setHeader(QNetworkRequest::UserAgentHeader, FUserAgent);
    if (!contentType.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    // Qt restarts the transfer time-out whenever data moves: the read time-out.
    request.setTransferTimeout(FReadTimeout);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);

    TModalWait::TScope wait;
    QNetworkReply* reply = postBody ? FManager->post(request, *postBody) : FManager->get(request);
    QEventLoop loop;
    bool tooLarge = false;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [&, reply](qint64 received, qint64) {
                         if (received > FMaxBodySize) {
                             tooLarge = true;
                             reply->abort();
                         }
                     });
    QTimer total;
    total.setSingleShot(true);
    bool totalExpired = false;
    if (FTotalTimeout > 0) {
        QObject::connect(&total, &QTimer::timeout, reply, [&, reply] {
            totalExpired = true;
            reply->abort();
        });
        total.start(FTotalTimeout);
    }
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);

    result.Status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // An aborted reply (time-out, size cap) is closed and has nothing left to read.
    result.Body = tooLarge || !reply->isOpen() ? QByteArray() : reply->readAll();
    const auto error = reply->error();
    if (tooLarge) {
        result.Error = QStringLiteral("response too large");
    } else if (error == QNetworkReply::OperationCanceledError || totalExpired) {
        // Qt reports its transfer time-out as a cancelled operation.
        result.TimedOut = true;
        result.Error = QStringLiteral("timed out");
    } else if (error != QNetworkReply::NoError) {
        result.Error = reply->errorString();
    } else if (result.Status < 200 || result.Status > 299) {
        result.Error = QStringLiteral("HTTP status %1").arg(result.Status);
    } else {
        result.Ok = true;
    }
    reply->deleteLater();
    return result;
}
