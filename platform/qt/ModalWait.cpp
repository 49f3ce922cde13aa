#include "platform/qt/ModalWait.h"

TModalWait& TModalWait::Instance() {
    static TModalWait instance;
    return instance;
}

TModalWait::TScope::TScope() { ++Instance().FDepth; }

TModalWait::TScope::~TScope() {
    if (--Instance().FDepth == 0)
        emit Instance().Finished();
}
