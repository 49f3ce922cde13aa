/*
 * Quiets start-up output in two ways: a logging rule switches off one category's info messages,
 * and a message handler drops one exact warning and passes the rest to the handler it replaced.
 */
#include "app/EngineMessages.h"

#include <QLoggingCategory>
#include <QString>

namespace {

QtMessageHandler gPrevious = nullptr;

void OnMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    // The engine's own log arrives as warnings of the default category.
    if (type == QtWarningMsg &&
        text.trimmed() == QLatin1String("No suitable graphics backend found"))
        return;
    if (gPrevious)
        gPrevious(type, context, text);
}

} // namespace

void QuietExpectedEngineMessages(bool softwareRendering) {
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    // A non-null gPrevious marks the handler as installed; installing it twice would make
    // OnMessage its own predecessor and recurse without end.
    if (softwareRendering && !gPrevious)
        gPrevious = qInstallMessageHandler(OnMessage);
}
