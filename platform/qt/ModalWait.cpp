#include "platform/qt/ModalWait.h"

TModalWait& TModalWait::Instance() {
    static TModalWait instance;
    return instance;
}

TModalWait::TScope::TScope() {
    ++Instance().FDepth;
}

TModalWait::TScope::~TScope() {
    if (--Instance().FDepth == 0)
        emit Instance().Finished();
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
