// The information file reader, the version numbers and the signature reader on any bytes: no
// crash, and what the reader accepts keeps its rules (safe paths, sizes in range, a version).
// The input is split at its first NUL: the information file, then a signature file.
#include "platform/update/Minisign.h"
#include "platform/update/UpdateInfo.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const QByteArray all(reinterpret_cast<const char*>(Data), qsizetype(Size));
    const qsizetype nul = all.indexOf('\0');
    const QByteArray info = nul < 0 ? all : all.left(nul);
    const QByteArray signature = nul < 0 ? QByteArray() : all.mid(nul + 1);

    if (const auto parsed = ParseUpdateInfo(info)) {
        if (!ParseVersionNumber(parsed->Version) || parsed->Files.isEmpty())
            std::abort();
        for (const TUpdateFile& file : parsed->Files) {
            if (!IsSafeRelativePath(file.Path) || file.Size < 0 || file.Size > MaxUpdateFileSize ||
                file.Sha256.size() != 32)
                std::abort();
        }
    }
    CompareVersionNumbers(QString::fromLatin1(info.left(64)), QStringLiteral("1.3.0.0"));

    // A key whose secret half was thrown away: the reader runs up to the signature check.
    static const auto key =
        ParseMinisignPublicKey("RWRHE47DH6ChdpMZUTmezmgR8RWzIM9zjCmJd2W1cmwRWidme1iCD0RA");
    if (!key)
        std::abort();
    if (VerifyMinisign(*key, info, signature) == scOk)
        std::abort(); // nobody here holds the secret key
    ParseMinisignPublicKey(signature);
    return 0;
}
