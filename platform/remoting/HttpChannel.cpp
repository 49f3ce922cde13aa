/*
 * Turns one binary message into one blocking HTTP POST: the target is checked first, then the
 * client is set up, and the reply is sorted into a body to return or an EROTransportError.
 */
#include "platform/remoting/HttpChannel.h"

#include "platform/http/HttpClient.h"
#include "platform/remoting/BinMessage.h"
#include "platform/remoting/RemotingError.h"

#include <QUrl>

TROHttpChannel::TROHttpChannel() = default;
// Defined here, where THttpClient is a complete type, because destroying FHttp needs it.
TROHttpChannel::~TROHttpChannel() = default;

std::string TROHttpChannel::UrlForHost(std::string_view hostAndPort, std::string_view path) {
    return "http://" + std::string(hostAndPort) + std::string(path);
}

std::string TROHttpChannel::Dispatch(const std::string& message) {
    const QUrl url(QString::fromStdString(TargetUrl), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("http") || url.host().isEmpty())
        throw EROTransportError("invalid target URL: " + TargetUrl);
    // Created on first use: the network manager needs the application object.
    if (!FHttp)
        FHttp = std::make_unique<THttpClient>();
    // Set again for each call, so changes to the public fields take effect on the next message.
    FHttp->SetUserAgent(QByteArray::fromStdString(UserAgent));
    FHttp->SetReadTimeout(ReadTimeout);
    FHttp->SetTotalTimeout(TotalTimeout);
    FHttp->SetMaxBodySize(MaxResponseSize);
    const THttpResult result = FHttp->Post(url, QByteArray::fromStdString(message),
                                           QByteArray::fromStdString(ContentType));
    std::string body = result.Body.toStdString();
    if (result.Ok)
        return body;
    // The kind byte at offset 6 is read only once the body has passed as a message.
    if (result.Status != 0 && TROBinMessage::LooksLikeMessage(body) &&
        static_cast<uint8_t>(body[6]) == static_cast<uint8_t>(TROMessageKind::mkException))
        return body;
    throw EROTransportError(result.Error.toStdString());
}
