/*
 * Runs the steps around a login through the host interface: what is shown and started after one
 * succeeds, a repeat login from the stored name and password, and the reaction to a connection
 * check. SessionCheckConnection calls SessionReLogin when the connection returns, and that calls
 * SessionAfterLogin if the login succeeds.
 */
#include "account/Session.h"

#include "VostrelConfig.h"
#include "account/LoginSettings.h"

namespace {

const char kOfflineAddress[] = "127.0.0.1";

} // namespace

// The code is the service's text: encoded, an '&', '#' or blank in it cannot change the address.
QString IndexPageUrl(const QString& sessionCode) {
    return QStringLiteral("http://") + QString::fromUtf8(VOSTREL_CLIENT_HOST) +
           QStringLiteral("/ClientApi/index.ashx?code=") +
           QString::fromLatin1(PercentEncode(sessionCode.toUtf8()));
}

QString LogoutPageUrl() {
    return SitePageUrl(QStringLiteral("/member/logout.aspx"));
}

QString SitePageUrl(const QString& path) {
    return QStringLiteral("http://") + QString::fromUtf8(VOSTREL_SITE_HOST) + path;
}

void SessionAfterLogin(TSessionHost& host, const QString& userName) {
    host.SetUserName(userName);
    host.ShowBalloon(QStringLiteral("登录成功  "), QStringLiteral("Vostrel已登录 "), bkInformation);
    // The code is read from the host here, so the login has to have stored it already.
    host.Navigate(IndexPageUrl(host.SessionCode()));
    host.SetUserNamePanel(QStringLiteral("账号：") + userName);
    host.SetLoginStatePanel(QStringLiteral("登录状态：已登录"));
    host.StartConnectionWatch();
    host.QueueClientEventCheck();
}

void SessionReLogin(TSessionHost& host) {
    const QString userName = host.ReadString(QString::fromStdString(kLoginUserName.Path()), {});
    const QString password = host.ReadString(QString::fromStdString(kLoginPassword.Path()), {});
    // Evaluated left to right: with either text empty no login request is made.
    if (!userName.isEmpty() && !password.isEmpty() &&
        host.DoLogin(userName, password) == loLoggedIn)
        SessionAfterLogin(host, userName);
}

void SessionCheckConnection(TSessionHost& host, bool& offline) {
    const QString address = host.GetOnlineAddress();
    if (address == QLatin1String(kOfflineAddress)) {
        // Only changes are acted on: checks that give online, offline, offline, online show one
        // warning and lead to one call of SessionReLogin.
        if (!offline) {
            offline = true;
            host.ShowBalloon(QStringLiteral("连接失败"),
                             QStringLiteral("连接Vostrel网失败请检查网络"), bkWarning);
            host.SetLoginStatePanel(QStringLiteral("登录状态：连接断开"));
        }
        return;
    }
    if (offline) {
        offline = false;
        SessionReLogin(host);
    }
}
