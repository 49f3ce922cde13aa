/*
 * Counts nested waits in one shared object and signals only the outermost start and end, which
 * deferred work waits for; one call ends every loop run here.
 */
#include "platform/http/ModalWait.h"

#include <QEventLoop>

TModalWait& TModalWait::Instance() {
    static TModalWait instance;
    return instance;
}

TModalWait::TScope::TScope() {
    if (Instance().FDepth++ == 0)
        emit Instance().Started();
}

TModalWait::TScope::~TScope() {
    // The count drops before Finished goes out, or RunAfterModalWait would still see an active
    // wait and queue its work again.
    if (--Instance().FDepth == 0)
        emit Instance().Finished();
}

void TModalWait::Run(QEventLoop& loop) {
    TModalWait& wait = Instance();
    if (wait.FEnded)
        return;
    const QMetaObject::Connection ending =
        connect(&wait, &TModalWait::Ending, &loop, &QEventLoop::quit);
    // The flags are chosen once: a hold taken while the loop runs does not change them.
    loop.exec(wait.FInputHolds > 0 ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    disconnect(ending);
}

void TModalWait::EndAll() {
    TModalWait& wait = Instance();
    // Set before the signal, so a Run() called from a handler of Ending returns at once.
    wait.FEnded = true;
    emit wait.Ending();
}

void RunAfterModalWait(QObject* context, std::function<void()> work) {
    if (!TModalWait::IsActive()) {
        work();
        return;
    }
    // Asked again when the wait ends: a handler of Finished may have started the next one.
    QObject::connect(
        &TModalWait::Instance(), &TModalWait::Finished, context,
        [context, work = std::move(work)]() mutable {
            RunAfterModalWait(context, std::move(work));
        },
        Qt::SingleShotConnection);
}
