// The information file reader, the version numbers and the signature reader on any bytes: no
// crash, and what the reader accepts keeps its rules (a version, safe and unique paths, no file
// that is also a folder, sizes in range, modes, at most MaxUpdateFiles files) and reads back the
// same when written again. The input is split at its first NUL: the information file, then a
// signature file. The seed's signature is made with the key below, so mutations reach the hash
// and both Ed25519 checks; only the seed's own bytes may pass them.
#include "FuzzCheck.h"
#include "platform/update/Minisign.h"
#include "platform/update/UpdateInfo.h"

#include <QCryptographicHash>
#include <QSet>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// The format's writer, from its description: magic, version, then one line per file.
QByteArray WriteUpdateInfo(const TUpdateInfo& info) {
    QByteArray text = "vostrel-update 1\nversion " + info.Version.toLatin1() + "\n";
    for (const TUpdateFile& file : info.Files)
        text += "file " + QByteArray::number(file.Size) + " " + QByteArray::number(file.Mode, 8) +
                " " + file.Sha256.toHex() + " " + file.Path.toUtf8() + "\n";
    return text;
}

bool Equal(const TUpdateInfo& a, const TUpdateInfo& b) {
    if (a.Version != b.Version || a.Files.size() != b.Files.size())
        return false;
    for (qsizetype i = 0; i < a.Files.size(); ++i) {
        const TUpdateFile& x = a.Files[i];
        const TUpdateFile& y = b.Files[i];
        if (x.Path != y.Path || x.Size != y.Size || x.Mode != y.Mode || x.Sha256 != y.Sha256)
            return false;
    }
    return true;
}

void CheckRules(const TUpdateInfo& info) {
    Check(ParseVersionNumber(info.Version).has_value());
    Check(!info.Files.isEmpty() && info.Files.size() <= MaxUpdateFiles);
    QSet<QString> paths;
    for (const TUpdateFile& file : info.Files) {
        Check(IsSafeRelativePath(file.Path));
        Check(file.Size >= 0 && file.Size <= MaxUpdateFileSize);
        Check(file.Mode == 0644 || file.Mode == 0755);
        Check(file.Sha256.size() == 32);
        Check(!paths.contains(file.Path));
        paths.insert(file.Path);
    }
    for (const TUpdateFile& file : info.Files)
        for (const QString& other : paths)
            Check(!other.startsWith(file.Path + u'/'));
}

// What the key below signed: the seed's information file with this trusted comment.
const char kSignedSha256[] = "6e5caaf9d6a4fb6cc7ac71db815c7f9d03c5e55c10ca49fc2c1b21899c056127";
const char kSignedComment[] = "fuzz seed 1.3.0.1";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const QByteArray all(reinterpret_cast<const char*>(Data), qsizetype(Size));
    const qsizetype nul = all.indexOf('\0');
    const QByteArray info = nul < 0 ? all : all.left(nul);
    const QByteArray signature = nul < 0 ? QByteArray() : all.mid(nul + 1);

    if (const auto parsed = ParseUpdateInfo(info)) {
        CheckRules(*parsed);
        const QByteArray written = WriteUpdateInfo(*parsed);
        const auto again = ParseUpdateInfo(written);
        Check(again.Ok() && Equal(*again, *parsed));
        Check(WriteUpdateInfo(*again) == written);
    }
    CompareVersionNumbers(QString::fromLatin1(info.left(64)), QStringLiteral("1.3.0.0"));

    // A key whose secret half was thrown away after signing the seed.
    static const auto key =
        ParseMinisignPublicKey("RWSgdzwiubixSjKoGe/GzrK3Nltry0s/p2nJWESzHgO/Lpi1CmCQEKLN");
    Check(key.has_value());
    QByteArray comment;
    if (VerifyMinisign(*key, info, signature, &comment) == scOk) {
        Check(QCryptographicHash::hash(info, QCryptographicHash::Sha256).toHex() == kSignedSha256);
        Check(comment == kSignedComment);
    }
    ParseMinisignPublicKey(signature);
    return 0;
}
