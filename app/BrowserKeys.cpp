#include "app/BrowserKeys.h"

#include <array>

namespace {

constexpr std::array<double, 17> ZoomSteps{0.25, 1.0 / 3, 0.5,  2.0 / 3, 0.75, 0.8, 0.9, 1.0, 1.1,
                                           1.25, 1.5,     1.75, 2.0,     2.5,  3.0, 4.0, 5.0};
// Factors read back from the engine are not exact.
constexpr double ZoomSlack = 0.001;

QKeySequence Keys(QKeyCombination key) {
    return QKeySequence(key);
}

} // namespace

const QList<TBrowserKey>& BrowserKeys() {
    // Ctrl+plus comes with Shift on most layouts (Ctrl+Shift+=), which the desktop's keyboard
    // map already offers as Ctrl++; a second key of the same press would make the shortcut
    // ambiguous, and an ambiguous shortcut does nothing.
    static const QList<TBrowserKey> table{
        {bcFind, {Keys(Qt::CTRL | Qt::Key_F)}},
        {bcFindNext, {Keys(Qt::CTRL | Qt::Key_G), Keys(Qt::Key_F3)}},
        {bcFindPrevious, {Keys(Qt::CTRL | Qt::SHIFT | Qt::Key_G), Keys(Qt::SHIFT | Qt::Key_F3)}},
        {bcZoomIn,
         {Keys(Qt::CTRL | Qt::Key_Plus), Keys(Qt::CTRL | Qt::Key_Equal),
          Keys(Qt::ControlModifier | Qt::KeypadModifier | Qt::Key_Plus)}},
        {bcZoomOut,
         {Keys(Qt::CTRL | Qt::Key_Minus), Keys(Qt::CTRL | Qt::SHIFT | Qt::Key_Underscore),
          Keys(Qt::ControlModifier | Qt::KeypadModifier | Qt::Key_Minus)}},
        {bcZoomReset,
         {Keys(Qt::CTRL | Qt::Key_0), Keys(Qt::ControlModifier | Qt::KeypadModifier | Qt::Key_0)}},
        {bcReload, {Keys(Qt::Key_F5), Keys(Qt::CTRL | Qt::Key_R)}},
        {bcReloadBypassingCache,
         {Keys(Qt::CTRL | Qt::Key_F5), Keys(Qt::SHIFT | Qt::Key_F5),
          Keys(Qt::CTRL | Qt::SHIFT | Qt::Key_R)}},
        {bcBack, {Keys(Qt::ALT | Qt::Key_Left), Keys(Qt::Key_Back)}},
        {bcForward, {Keys(Qt::ALT | Qt::Key_Right), Keys(Qt::Key_Forward)}},
        {bcPrint, {Keys(Qt::CTRL | Qt::Key_P)}},
    };
    return table;
}

bool BrowserCommandFor(const QKeySequence& key, TBrowserCommand& command) {
    for (const TBrowserKey& row : BrowserKeys()) {
        if (row.Keys.contains(key)) {
            command = row.Command;
            return true;
        }
    }
    return false;
}

double ZoomedIn(double factor) {
    for (double step : ZoomSteps)
        if (step > factor + ZoomSlack)
            return step;
    return ZoomSteps.back();
}

double ZoomedOut(double factor) {
    for (auto it = ZoomSteps.rbegin(); it != ZoomSteps.rend(); ++it)
        if (*it < factor - ZoomSlack)
            return *it;
    return ZoomSteps.front();
}
