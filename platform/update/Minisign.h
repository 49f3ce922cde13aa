#pragma once

// Signatures in the minisign format: Ed25519 over the BLAKE2b-512 hash of the signed file (the
// prehashed form, algorithm "ED"), and a second Ed25519 signature over the first one followed by
// the trusted comment, so that the comment cannot be changed either. Checked with OpenSSL.

#include <QByteArray>

#include <array>
#include <cstdint>
#include <optional>

struct TMinisignKey {
    std::array<std::uint8_t, 8> KeyId{};
    std::array<std::uint8_t, 32> PublicKey{};
};

// The public key from its text: the base64 line that `minisign -P` takes, or the whole public
// key file (its untrusted comment line is skipped). Nothing for anything else.
std::optional<TMinisignKey> ParseMinisignPublicKey(const QByteArray& text);

enum TSignatureCheck {
    scOk,
    scMalformed,     // not a signature file of the minisign format
    scLegacyRefused, // the non-prehashed form ("Ed"), which our signing never produces
    scUnknownKind,   // another algorithm
    scOtherKey,      // signed by a key with another identifier
    scBadSignature,  // the signature does not fit the file
    scBadComment,    // the global signature does not fit the trusted comment
};

// Checks the text of a .minisig file against the signed bytes. The trusted comment (without its
// "trusted comment: " prefix) is handed back when the check passes.
TSignatureCheck VerifyMinisign(const TMinisignKey& key, const QByteArray& message,
                               const QByteArray& signatureFile,
                               QByteArray* trustedComment = nullptr);
