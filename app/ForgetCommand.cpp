/*
 * Removes the passwords stored under the program's service name and reports each key, removals on
 * standard output and refusals on standard error. The exit status sums it up for a calling script.
 */
#include "app/ForgetCommand.h"

#include "account/PasswordVault.h"
#include "account/StoredPasswords.h"

#include <QCoreApplication>
#include <QTextStream>

int RunForgetCommand(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const TForgetResult result = ForgetStoredPasswords(QLatin1String(CredentialService));
    if (!result.StoreAnswered) {
        // Without a store (no session bus, no keyring running) nothing is known to be gone.
        QTextStream(stderr) << "vostrel: no credential store answered; nothing was removed "
                               "there.\n";
        return ForgetNoStore;
    }
    QTextStream out(stdout);
    // A refused removal proves that a password is there, so both lists must be empty for this
    // message.
    if (result.Removed.isEmpty() && result.Failed.isEmpty())
        out << "vostrel: the credential store holds no password of Vostrel.\n";
    for (const QString& key : result.Removed)
        out << "vostrel: removed the saved password of " << key << ".\n";
    // Flushed first, so that the removals come before the refusals when both streams share a
    // terminal.
    out.flush();
    for (const QString& key : result.Failed)
        QTextStream(stderr) << "vostrel: the credential store did not remove the password of "
                            << key << ".\n";
    return result.Failed.isEmpty() ? 0 : 1;
}
