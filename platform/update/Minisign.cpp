/*
 * Parses minisign public keys and checks detached signature files against them, using OpenSSL for
 * Ed25519 and BLAKE2b. A check goes from the file's layout to the signature kind, the key id, the
 * signature over the message's hash and last the signature over the trusted comment. The first
 * failure decides the result code.
 */
#include "platform/update/Minisign.h"

#include <QList>

#include <openssl/evp.h>

#include <memory>

namespace {

constexpr char UntrustedPrefix[] = "untrusted comment: ";
constexpr char TrustedPrefix[] = "trusted comment: ";

// Requires an exact decoded length, which lets callers cut fields at fixed offsets without further
// checks. A stray character, even a carriage return at the line's end, makes the decoding fail.
std::optional<QByteArray> StrictBase64(const QByteArray& text, qsizetype size) {
    auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != size)
        return std::nullopt;
    return decoded.decoded;
}

bool Ed25519Verify(const TMinisignKey& key, const QByteArray& signature,
                   const QByteArray& message) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.PublicKey.data(),
                                    key.PublicKey.size()),
        &EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!pkey || !ctx || signature.size() != 64)
        return false;
    // No digest is named because Ed25519 hashes internally and takes its message in one piece.
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return false;
    // Only 1 means a valid signature; errors can be negative, so testing for nonzero would accept
    // them.
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                            size_t(signature.size()),
                            reinterpret_cast<const unsigned char*>(message.constData()),
                            size_t(message.size())) == 1;
}

std::optional<QByteArray> Blake2b512(const QByteArray& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(data.constData(), size_t(data.size()), digest, &size, EVP_blake2b512(),
                   nullptr) != 1 ||
        size != 64)
        return std::nullopt;
    return QByteArray(reinterpret_cast<const char*>(digest), int(size));
}

} // namespace

std::optional<TMinisignKey> ParseMinisignPublicKey(const QByteArray& text) {
    QByteArray line;
    for (const QByteArray& raw : text.split('\n')) {
        const QByteArray l = raw.trimmed();
        if (l.isEmpty() || l.startsWith(UntrustedPrefix))
            continue;
        if (!line.isEmpty())
            return std::nullopt; // more than one key line
        line = l;
    }
    // The 42 bytes are a 2-byte algorithm mark, an 8-byte key id and the 32-byte key. Text without
    // a key line fails here on its length.
    const auto decoded = StrictBase64(line, 42);
    if (!decoded || !decoded->startsWith("Ed"))
        return std::nullopt;
    TMinisignKey key;
    std::copy(decoded->begin() + 2, decoded->begin() + 10, key.KeyId.begin());
    std::copy(decoded->begin() + 10, decoded->end(), key.PublicKey.begin());
    return key;
}

TSignatureCheck VerifyMinisign(const TMinisignKey& key, const QByteArray& message,
                               const QByteArray& signatureFile, QByteArray* trustedComment) {
    // Four lines: untrusted comment, signature, trusted comment, global signature; the last
    // one may end with a line feed.
    QList<QByteArray> lines = signatureFile.split('\n');
    if (lines.size() == 5 && lines.last().isEmpty())
        lines.removeLast();
    if (lines.size() != 4 || !lines[0].startsWith(UntrustedPrefix) ||
        !lines[2].startsWith(TrustedPrefix))
        return scMalformed;
    // The 74 bytes are a 2-byte kind, an 8-byte key id and the 64-byte signature; the global
    // signature is the bare 64 bytes.
    const auto signature = StrictBase64(lines[1], 74);
    const auto global = StrictBase64(lines[3], 64);
    if (!signature || !global)
        return scMalformed;
    const QByteArray kind = signature->left(2);
    // Case matters: "Ed" signs the message itself and is refused, "ED" signs its BLAKE2b-512 hash.
    // Public keys carry "Ed" even when their signatures are "ED".
    if (kind == "Ed")
        return scLegacyRefused;
    if (kind != "ED")
        return scUnknownKind;
    // The id only tells a different key from a bad signature; it proves nothing, and the
    // verification below still decides.
    if (!std::equal(key.KeyId.begin(), key.KeyId.end(),
                    reinterpret_cast<const std::uint8_t*>(signature->constData()) + 2))
        return scOtherKey;
    const QByteArray ed25519 = signature->mid(10);
    const auto digest = Blake2b512(message);
    if (!digest || !Ed25519Verify(key, ed25519, *digest))
        return scBadSignature;
    // sizeof counts the terminating zero, hence the minus one: the comment starts at byte 17.
    const QByteArray comment = lines[2].mid(qsizetype(sizeof TrustedPrefix - 1));
    // The global signature covers the first signature's 64 bytes followed by the comment, so a
    // comment cannot be changed or moved to another signature.
    if (!Ed25519Verify(key, *global, ed25519 + comment))
        return scBadComment;
    // Handed out only after both signatures hold; on any other result the caller's variable is
    // untouched.
    if (trustedComment)
        *trustedComment = comment;
    return scOk;
}
