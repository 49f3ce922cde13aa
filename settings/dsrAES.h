#pragma once

#include <cstdint>
#include <string>

// Whole-buffer AES (FIPS-197) with 128-, 192- or 256-bit keys in ECB or CBC mode. The framing is
// this program's own: a 4-byte little-endian plaintext length, then the blocks, the last one
// filled up with zero bytes. CBC always starts from the zero vector, so equal input gives equal
// output under one key. Failures are result codes, never exceptions. Not for concurrent use:
// Encrypt and Decrypt may rebuild the schedules in place.

enum TAESChipherMode { cmECB, cmCBC };
enum TAESChipherKeyBits { ck128, ck192, ck256 };

class TAESChipher {
public:
    static constexpr int BlockSize = 16;
    static constexpr int HeaderSize = 4;

    // Result codes of Encrypt and Decrypt; success is the (positive) input length.
    static constexpr int resBadFrame = 0;     // Decrypt: not a header and whole blocks
    static constexpr int resNoInput = -1;     // no input buffer, or an input length of 0
    static constexpr int resNoOutput = -2;    // no output buffer
    static constexpr int resOutputSmall = -3; // the output size now holds the size needed
    static constexpr int resBadLength = -5;   // Decrypt: negative plaintext length in the header

    TAESChipher() = default;

    const std::string& Key() const { return FKey; }
    // The key bytes are the text's first KeySize() / 8 bytes, zero bytes after its end.
    void SetKey(const std::string& key);
    TAESChipherKeyBits KeyBits() const { return FKeyBits; }
    void SetKeyBits(TAESChipherKeyBits bits);
    int KeySize() const { return 128 + 64 * static_cast<int>(FKeyBits); }

    // Chaining does not touch the schedules.
    TAESChipherMode Mode = cmECB;

    // Builds the schedules when forced or when Key or KeyBits changed since the last build.
    void PrepareKey(bool force = false);
    bool ScheduleOutOfDate() const { return FOutOfDate; }
    int Rounds() const { return FRounds; }

    // Frames and encrypts length bytes of input into output. With outputSize too small (0 to
    // ask), returns resOutputSmall and sets outputSize to what is needed:
    // 4 + 16 * ceil(length / 16).
    int Encrypt(const void* input, int length, int& outputSize, void* output);
    // Decrypts a frame of length bytes; outputSize must hold at least the plaintext length of the
    // header and is set to it. Never writes more than that many bytes.
    int Decrypt(const void* input, int length, int& outputSize, void* output);

    // Where the CPU has AES instructions they do the rounds (same schedules, same results);
    // otherwise table code does. Tests and benchmarks switch them off to reach the table code.
    static bool AesInstructionsAvailable();
    static void UseAesInstructions(bool use);
    static bool UsingAesInstructions();

    // Room Encrypt needs for length bytes, or 0 when length is 0 or cannot be framed.
    static int EncryptedSize(int length);

private:
    std::string FKey;
    TAESChipherKeyBits FKeyBits = ck128;
    bool FOutOfDate = true;
    int FRounds = 10;
    // Round keys as little-endian words of the state's column bytes.
    std::uint32_t FEncKey[60] = {};
    std::uint32_t FDecKey[60] = {};
    // Stays zero: every buffer is chained on its own.
    unsigned char FChainVector[BlockSize] = {};
};
