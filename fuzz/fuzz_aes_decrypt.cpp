// Damaged ciphertext frames: Decrypt reports a code and never writes past the output size.
#include "settings/dsrAES.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

// Input: one byte of settings (key length, mode, how the output is sized), up to 32 bytes of key
// text, then the frame.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::uint8_t settings = data[0];
    const std::size_t keyLen = std::min<std::size_t>(settings >> 3, size - 1);
    TAESChipher aes;
    aes.SetKeyBits(static_cast<TAESChipherKeyBits>((settings & 3) % 3));
    aes.Mode = (settings & 4) ? cmCBC : cmECB;
    aes.SetKey(std::string(reinterpret_cast<const char*>(data + 1), keyLen));
    const auto* frame = data + 1 + keyLen;
    const int length = static_cast<int>(size - 1 - keyLen);

    // Ask for the size first, then decrypt into a buffer of exactly that size.
    int needed = 0;
    int rc = aes.Decrypt(frame, length, needed, nullptr);
    if (rc >= 1) {
        // Only a plaintext length of 0 fits an output size of 0.
        if (needed != 0) {
            std::abort();
        }
        return 0;
    }
    if (rc != TAESChipher::resOutputSmall) {
        if (needed != 0) {
            std::abort();
        }
        return 0;
    }
    std::vector<std::uint8_t> out(static_cast<std::size_t>(needed));
    int outSize = needed;
    rc = aes.Decrypt(frame, length, outSize, out.data());
    if (rc != length || outSize != needed) {
        std::abort();
    }
    // The plaintext encrypts back to a frame that decrypts to it again.
    if (needed > 0) {
        int frameSize = TAESChipher::EncryptedSize(needed);
        std::vector<std::uint8_t> again(static_cast<std::size_t>(frameSize));
        if (aes.Encrypt(out.data(), needed, frameSize, again.data()) != needed) {
            std::abort();
        }
        std::vector<std::uint8_t> back(static_cast<std::size_t>(needed));
        int backSize = needed;
        if (aes.Decrypt(again.data(), frameSize, backSize, back.data()) != frameSize ||
            back != out) {
            std::abort();
        }
    }
    return 0;
}
