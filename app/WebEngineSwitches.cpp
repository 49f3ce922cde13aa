/*
 * Reads the engine's flags variable, appends each of the program's switches it lacks, and writes
 * the result back.
 */
#include "app/WebEngineSwitches.h"

#include <QList>
#include <QtGlobal>

namespace {

constexpr char FlagsVariable[] = "QTWEBENGINE_CHROMIUM_FLAGS";

const QList<QByteArray>& OwnSwitches() {
    static const QList<QByteArray> own{QByteArrayLiteral("--no-unsandboxed-zygote")};
    return own;
}

} // namespace

QByteArray WithOwnWebEngineSwitches(const QByteArray& flags) {
    QByteArray result = flags.trimmed();
    const QList<QByteArray> given = result.simplified().split(' ');
    for (const QByteArray& own : OwnSwitches()) {
        // Whole-word match: a second call adds nothing, while "--no-unsandboxed-zygote=1" would
        // not count as given and ours would still follow.
        if (given.contains(own))
            continue;
        if (!result.isEmpty())
            result += ' ';
        result += own;
    }
    return result;
}

void AddOwnWebEngineSwitches() {
    qputenv(FlagsVariable, WithOwnWebEngineSwitches(qgetenv(FlagsVariable)));
}
