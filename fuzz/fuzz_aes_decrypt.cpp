// Damaged ciphertext frames: Decrypt reports a code and never writes past the output size; the
// table code and the AES instructions give the same bytes for every block, and a buffer one byte
// short is refused untouched. The table code runs on every CPU (the instructions are switched off
// for it); where the CPU has no AES instructions both runs take the table code.
#include "FuzzCheck.h"
#include "settings/dsrAES.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr std::uint8_t kUntouched = 0xA5;

struct TResult {
    int Rc = 0;
    int Size = 0;
    std::vector<std::uint8_t> Bytes;
    bool operator==(const TResult&) const = default;
};

using TRun = int (TAESChipher::*)(const void*, int, int&, void*);

// Runs Decrypt or Encrypt into a buffer of exactly the size asked for, or one byte short of it.
TResult Run(TRun run, TAESChipher& aes, bool instructions, const std::uint8_t* input, int length,
            int size) {
    TAESChipher::UseAesInstructions(instructions);
    TResult r;
    r.Bytes.assign(static_cast<std::size_t>(size), kUntouched);
    r.Size = size;
    r.Rc = (aes.*run)(input, length, r.Size, r.Bytes.data());
    return r;
}

TResult Decrypt(TAESChipher& aes, bool instructions, const std::uint8_t* frame, int length,
                int size) {
    return Run(&TAESChipher::Decrypt, aes, instructions, frame, length, size);
}

TResult Encrypt(TAESChipher& aes, bool instructions, const std::uint8_t* plain, int length,
                int size) {
    return Run(&TAESChipher::Encrypt, aes, instructions, plain, length, size);
}

bool Untouched(const TResult& r) {
    return std::all_of(r.Bytes.begin(), r.Bytes.end(),
                       [](std::uint8_t b) { return b == kUntouched; });
}

} // namespace

// Input: one byte of settings (key length, mode, key size), up to 31 bytes of key text, then the
// frame, which is also encrypted as a plaintext.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::uint8_t settings = data[0];
    const std::size_t keyLen = std::min<std::size_t>(settings >> 3, size - 1);
    TAESChipher aes;
    aes.SetKeyBits(static_cast<TAESChipherKeyBits>((settings & 3) % 3));
    aes.Mode = (settings & 4) ? cmCBC : cmECB;
    aes.SetKey(std::string(reinterpret_cast<const char*>(data + 1), keyLen));
    const auto* frame = data + 1 + keyLen;
    const int length = static_cast<int>(size - 1 - keyLen);

    // Ask for the size first.
    int needed = 0;
    const int asked = aes.Decrypt(frame, length, needed, nullptr);
    if (asked != TAESChipher::resOutputSmall) {
        // Only a plaintext length of 0 fits an output size of 0.
        Check(needed == 0);
    } else {
        Check(needed > 0);
        const TResult table = Decrypt(aes, false, frame, length, needed);
        const TResult fast = Decrypt(aes, true, frame, length, needed);
        Check(table.Rc == length && table.Size == needed);
        Check(fast == table);
        for (bool instructions : {false, true}) {
            const TResult shortBy1 = Decrypt(aes, instructions, frame, length, needed - 1);
            Check(shortBy1.Rc == TAESChipher::resOutputSmall && shortBy1.Size == needed);
            Check(Untouched(shortBy1));
        }
        // The plaintext encrypts back to a frame that decrypts to it again.
        const int frameSize = TAESChipher::EncryptedSize(needed);
        const TResult again = Encrypt(aes, false, table.Bytes.data(), needed, frameSize);
        Check(again.Rc == needed);
        const TResult back = Decrypt(aes, true, again.Bytes.data(), frameSize, needed);
        Check(back.Rc == frameSize && back.Bytes == table.Bytes);
    }

    // Every block of the input, encrypted by both paths: the same frame, one byte short refused
    // untouched, and each path's frame decrypts to the input on the other.
    if (length > 0) {
        const int frameSize = TAESChipher::EncryptedSize(length);
        const TResult table = Encrypt(aes, false, frame, length, frameSize);
        const TResult fast = Encrypt(aes, true, frame, length, frameSize);
        Check(table.Rc == length && table.Size == frameSize);
        Check(fast == table);
        for (bool instructions : {false, true}) {
            const TResult shortBy1 = Encrypt(aes, instructions, frame, length, frameSize - 1);
            Check(shortBy1.Rc == TAESChipher::resOutputSmall && shortBy1.Size == frameSize);
            Check(Untouched(shortBy1));
            const TResult plain =
                Decrypt(aes, !instructions, table.Bytes.data(), frameSize, length);
            Check(plain.Rc == frameSize &&
                  std::equal(plain.Bytes.begin(), plain.Bytes.end(), frame));
        }
    }
    TAESChipher::UseAesInstructions(true);
    return 0;
}
