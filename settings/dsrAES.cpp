/*
 * Encrypts and decrypts byte buffers with AES in ECB or CBC mode, framed by a header that carries
 * the plaintext length. SetKey and SetKeyBits only mark the round keys as out of date; Encrypt and
 * Decrypt have PrepareKey rebuild them when needed, then choose a block routine and run it over
 * the whole blocks and once more for a partial last one. The routine uses either lookup tables
 * built at compile time or the CPU's AES instructions, and both take the same round keys and give
 * the same bytes. The chaining value starts from the object's chain vector in each call and is
 * passed from one routine call to the next within it. The switch between the two kinds of routine
 * is shared by the whole process.
 */
#include "settings/dsrAES.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstring>

// The CPU's AES instructions, where there are any, with the round keys built below. Our word
// layout matches their byte order only on little-endian hosts, which x86 always is.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define VOSTREL_AES_NI 1
#include <immintrin.h>
#else
// With 0 the instruction routines are not compiled at all, CpuHasAes is constantly false and the
// table rounds do the work.
#define VOSTREL_AES_NI 0
#endif

namespace {

// Tables built at compile time from the field arithmetic of GF(2^8) mod x^8 + x^4 + x^3 + x + 1.
// Words are little-endian: byte 0 of a state column is the word's low byte, so loads and stores
// are plain on little-endian hosts.
struct TAESTables {
    // The S-box and its inverse: InvS[S[i]] == i for every byte i.
    std::array<std::uint8_t, 256> S{};
    std::array<std::uint8_t, 256> InvS{};
    // Te[k][v] is what a byte v in row k adds to its output column after SubBytes and MixColumns,
    // so a round needs only four lookups and XORs per column. Td is the same for decryption, with
    // InvS and InvMixColumns.
    std::array<std::array<std::uint32_t, 256>, 4> Te{};
    std::array<std::array<std::uint32_t, 256>, 4> Td{};
};

// Multiplies by x in the field: a bit shifted out at the top is folded back in as 0x1B. For
// example 0x57 gives 0xAE, and 0x80 gives 0x1B.
constexpr std::uint8_t XTime(std::uint8_t a) {
    return static_cast<std::uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1B : 0));
}

// Shift-and-add multiplication where adding is XOR: a is doubled for each bit of b and added where
// that bit is set. GMul(3, 3) adds 3 and 6 and gives 5. The number of steps depends on b.
constexpr std::uint8_t GMul(std::uint8_t a, std::uint8_t b) {
    std::uint8_t r = 0;
    while (b) {
        if (b & 1) {
            r ^= a;
        }
        a = XTime(a);
        b >>= 1;
    }
    return r;
}

// Moves each byte of a column one row down, with the last row coming round to the first:
// 0x11223344 becomes 0x22334411.
constexpr std::uint32_t Rotl8(std::uint32_t v) {
    return (v << 8) | (v >> 24);
}

constexpr std::uint32_t Pack(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
    return std::uint32_t{b0} | (std::uint32_t{b1} << 8) | (std::uint32_t{b2} << 16) |
           (std::uint32_t{b3} << 24);
}

constexpr TAESTables MakeTables() {
    TAESTables t;
    // Powers of the generator 3 give the multiplicative inverses.
    std::array<std::uint8_t, 256> exp{};
    std::array<std::uint8_t, 256> log{};
    std::uint8_t x = 1;
    // The 255 powers of 3 run through every nonzero byte once (1, 3, 5, 15, ...), so every log
    // entry but log[0] is set. Zero is no power of 3 and is handled apart below.
    for (int i = 0; i < 255; ++i) {
        exp[i] = x;
        log[x] = static_cast<std::uint8_t>(i);
        x = static_cast<std::uint8_t>(x ^ XTime(x));
    }
    for (int i = 0; i < 256; ++i) {
        // The inverse of 3^n is 3^(255 - n). The modulo is needed for i = 1, whose log is 0:
        // exp[255] is never filled, while exp[0] holds the right answer, 1. Zero has no inverse
        // and maps to 0.
        const std::uint8_t inv = i == 0 ? 0 : exp[(255 - log[i]) % 255];
        std::uint8_t s = inv;
        std::uint8_t r = inv;
        // The affine step of the S-box: the inverse XORed with itself rotated left by 1 to 4 bits,
        // then with 0x63. For i = 1 that is 1 ^ 2 ^ 4 ^ 8 ^ 16 = 0x1F, and S[1] = 0x7C.
        for (int k = 0; k < 4; ++k) {
            r = static_cast<std::uint8_t>((r << 1) | (r >> 7));
            s ^= r;
        }
        s ^= 0x63;
        t.S[i] = s;
        t.InvS[s] = static_cast<std::uint8_t>(i);
    }
    // Needs a loop of its own: InvS is filled in the order of the S-box values, so it is complete
    // only once the loop above has ended.
    for (int i = 0; i < 256; ++i) {
        const std::uint8_t s = t.S[i];
        // Column contribution of a row-0 byte through MixColumns (2, 1, 1, 3).
        std::uint32_t e = Pack(GMul(s, 2), s, s, GMul(s, 3));
        const std::uint8_t si = t.InvS[i];
        // And through InvMixColumns (14, 9, 13, 11).
        std::uint32_t d = Pack(GMul(si, 14), GMul(si, 9), GMul(si, 13), GMul(si, 11));
        // The tables for rows 1 to 3 are the row 0 table rotated by one byte each time, because
        // the MixColumns matrix is circulant. Te[0][0] is 0xA56363C6 and Te[1][0] is 0x6363C6A5.
        for (int k = 0; k < 4; ++k) {
            t.Te[k][i] = e;
            t.Td[k][i] = d;
            e = Rotl8(e);
            d = Rotl8(d);
        }
    }
    return t;
}

// constexpr makes the compiler evaluate the tables, so they need no initialisation at run time and
// can be read from several threads.
constexpr TAESTables T = MakeTables();

// Put together byte by byte, so p needs no alignment and the result does not depend on the host's
// byte order: 01 02 03 04 loads as 0x04030201.
inline std::uint32_t Load32(const unsigned char* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

// The inverse of Load32. Besides state columns it also writes the length header of a frame.
inline void Store32(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

inline void LoadBlock(const unsigned char* p, std::uint32_t s[4]) {
    s[0] = Load32(p);
    s[1] = Load32(p + 4);
    s[2] = Load32(p + 8);
    s[3] = Load32(p + 12);
}

// B0 to B3 take the byte of row 0 to 3 out of a column. B3 needs no mask, since the shift leaves
// only eight bits.
constexpr std::uint32_t B0(std::uint32_t v) {
    return v & 0xFF;
}
constexpr std::uint32_t B1(std::uint32_t v) {
    return (v >> 8) & 0xFF;
}
constexpr std::uint32_t B2(std::uint32_t v) {
    return (v >> 16) & 0xFF;
}
constexpr std::uint32_t B3(std::uint32_t v) {
    return v >> 24;
}

// Used by the key schedule only; the rounds get their substitution from the tables.
std::uint32_t SubWord(std::uint32_t v) {
    return Pack(T.S[B0(v)], T.S[B1(v)], T.S[B2(v)], T.S[B3(v)]);
}

// Multiplies one column by the InvMixColumns matrix. It goes the slow way through GMul, but only
// PrepareKey uses it, not the block loop. Each matrix row XORs to 1 (14 ^ 11 ^ 13 ^ 9), so a
// column of four equal bytes comes out unchanged.
std::uint32_t InvMixColumn(std::uint32_t v) {
    const auto a0 = static_cast<std::uint8_t>(B0(v));
    const auto a1 = static_cast<std::uint8_t>(B1(v));
    const auto a2 = static_cast<std::uint8_t>(B2(v));
    const auto a3 = static_cast<std::uint8_t>(B3(v));
    return Pack(GMul(a0, 14) ^ GMul(a1, 11) ^ GMul(a2, 13) ^ GMul(a3, 9),
                GMul(a0, 9) ^ GMul(a1, 14) ^ GMul(a2, 11) ^ GMul(a3, 13),
                GMul(a0, 13) ^ GMul(a1, 9) ^ GMul(a2, 14) ^ GMul(a3, 11),
                GMul(a0, 11) ^ GMul(a1, 13) ^ GMul(a2, 9) ^ GMul(a3, 14));
}

// One round: the table lookups of SubBytes, ShiftRows and MixColumns, then AddRoundKey. Each
// input column is taken apart once and its four bytes go to the output columns that ShiftRows
// sends them to (byte k of column j to column j - k); that keeps the byte extraction cheap.
#define VOSTREL_AES_SPREAD(Tab, v, a, b, c, d)                                                     \
    (a) ^= Tab##0 [B0(v)];                                                                         \
    (b) ^= Tab##1 [B1(v)];                                                                         \
    (c) ^= Tab##2 [B2(v)];                                                                         \
    (d) ^= Tab##3 [B3(v)]

// t and s are name prefixes: the macro pastes 0 to 3 onto them, and onto Te, so those variables
// must exist where it is used. The two prefixes must differ, because every t is written while the
// s columns are still being read. Row 1 of column 0, for example, goes to column 3.
#define VOSTREL_AES_ENC_ROUND(t, s, rk)                                                            \
    t##0 = (rk)[0];                                                                                \
    t##1 = (rk)[1];                                                                                \
    t##2 = (rk)[2];                                                                                \
    t##3 = (rk)[3];                                                                                \
    VOSTREL_AES_SPREAD(Te, s##0, t##0, t##3, t##2, t##1);                                          \
    VOSTREL_AES_SPREAD(Te, s##1, t##1, t##0, t##3, t##2);                                          \
    VOSTREL_AES_SPREAD(Te, s##2, t##2, t##1, t##0, t##3);                                          \
    VOSTREL_AES_SPREAD(Te, s##3, t##3, t##2, t##1, t##0)

// The equivalent inverse cipher has the same shape; InvShiftRows sends byte k of column j to
// column j + k.
#define VOSTREL_AES_DEC_ROUND(t, s, rk)                                                            \
    t##0 = (rk)[0];                                                                                \
    t##1 = (rk)[1];                                                                                \
    t##2 = (rk)[2];                                                                                \
    t##3 = (rk)[3];                                                                                \
    VOSTREL_AES_SPREAD(Td, s##0, t##0, t##1, t##2, t##3);                                          \
    VOSTREL_AES_SPREAD(Td, s##1, t##1, t##2, t##3, t##0);                                          \
    VOSTREL_AES_SPREAD(Td, s##2, t##2, t##3, t##0, t##1);                                          \
    VOSTREL_AES_SPREAD(Td, s##3, t##3, t##0, t##1, t##2)

#if defined(__GNUC__)
// The columns are passed by reference; forced inlining lets the compiler keep them in registers
// instead of going through memory on each block.
#define VOSTREL_AES_INLINE inline __attribute__((always_inline))
#else
#define VOSTREL_AES_INLINE inline
#endif

// Rounds is a template argument so that the rounds unroll and the state stays in registers.
template <int Rounds>
VOSTREL_AES_INLINE void EncryptColumns(const std::uint32_t* rk, std::uint32_t& c0,
                                       std::uint32_t& c1, std::uint32_t& c2, std::uint32_t& c3) {
    // These names are what the round macro pastes together, so they cannot be renamed on their
    // own.
    const auto& Te0 = T.Te[0];
    const auto& Te1 = T.Te[1];
    const auto& Te2 = T.Te[2];
    const auto& Te3 = T.Te[3];
    std::uint32_t s0 = c0 ^ rk[0];
    std::uint32_t s1 = c1 ^ rk[1];
    std::uint32_t s2 = c2 ^ rk[2];
    std::uint32_t s3 = c3 ^ rk[3];
    std::uint32_t t0, t1, t2, t3;
    // Two rounds per step, so that no copying between the state and the temporaries is needed.
    for (int r = 1; r + 1 < Rounds; r += 2) {
        // With 10 rounds, r takes 1, 3, 5 and 7 and covers rounds 1 to 8; round 9 follows the loop
        // and leaves its result in t for the last round. This pairing relies on Rounds being even,
        // as 10, 12 and 14 are.
        VOSTREL_AES_ENC_ROUND(t, s, rk + 4 * r);
        VOSTREL_AES_ENC_ROUND(s, t, rk + 4 * (r + 1));
    }
    VOSTREL_AES_ENC_ROUND(t, s, rk + 4 * (Rounds - 1));
    // Now points at the last round key, words 40 to 43 for 10 rounds.
    rk += 4 * Rounds;
    // The last round has no MixColumns: each T-table holds the plain S-box value in two of its
    // bytes, so masking picks SubBytes' result already in place.
    c0 = (Te2[B0(t0)] & 0x000000FFu) ^ (Te3[B1(t1)] & 0x0000FF00u) ^ (Te0[B2(t2)] & 0x00FF0000u) ^
         (Te1[B3(t3)] & 0xFF000000u) ^ rk[0];
    // ShiftRows in the last round: output column j takes its row k from column j + k modulo 4, so
    // column 1 reads t1, t2, t3 and t0.
    c1 = (Te2[B0(t1)] & 0x000000FFu) ^ (Te3[B1(t2)] & 0x0000FF00u) ^ (Te0[B2(t3)] & 0x00FF0000u) ^
         (Te1[B3(t0)] & 0xFF000000u) ^ rk[1];
    c2 = (Te2[B0(t2)] & 0x000000FFu) ^ (Te3[B1(t3)] & 0x0000FF00u) ^ (Te0[B2(t0)] & 0x00FF0000u) ^
         (Te1[B3(t1)] & 0xFF000000u) ^ rk[2];
    c3 = (Te2[B0(t3)] & 0x000000FFu) ^ (Te3[B1(t0)] & 0x0000FF00u) ^ (Te0[B2(t1)] & 0x00FF0000u) ^
         (Te1[B3(t2)] & 0xFF000000u) ^ rk[3];
}

// Expects the schedule in FDecKey: reversed round order, with InvMixColumn already applied to the
// middle keys. Given the encryption schedule it would produce garbage without any error.
template <int Rounds>
VOSTREL_AES_INLINE void DecryptColumns(const std::uint32_t* rk, std::uint32_t& c0,
                                       std::uint32_t& c1, std::uint32_t& c2, std::uint32_t& c3) {
    const auto& Td0 = T.Td[0];
    const auto& Td1 = T.Td[1];
    const auto& Td2 = T.Td[2];
    const auto& Td3 = T.Td[3];
    std::uint32_t s0 = c0 ^ rk[0];
    std::uint32_t s1 = c1 ^ rk[1];
    std::uint32_t s2 = c2 ^ rk[2];
    std::uint32_t s3 = c3 ^ rk[3];
    std::uint32_t t0, t1, t2, t3;
    for (int r = 1; r + 1 < Rounds; r += 2) {
        VOSTREL_AES_DEC_ROUND(t, s, rk + 4 * r);
        VOSTREL_AES_DEC_ROUND(s, t, rk + 4 * (r + 1));
    }
    VOSTREL_AES_DEC_ROUND(t, s, rk + 4 * (Rounds - 1));
    rk += 4 * Rounds;
    // The Td tables hold only the multiples by 14, 9, 13 and 11, never the plain inverse S-box
    // byte, so the masking used for encryption does not work here and the last round reads InvS
    // directly.
    const auto& Si = T.InvS;
    // The inverse shift: output column j takes its row k from column j - k modulo 4, so column 0
    // reads t0, t3, t2 and t1.
    c0 = (std::uint32_t{Si[B0(t0)]} | (std::uint32_t{Si[B1(t3)]} << 8) |
          (std::uint32_t{Si[B2(t2)]} << 16) | (std::uint32_t{Si[B3(t1)]} << 24)) ^
         rk[0];
    c1 = (std::uint32_t{Si[B0(t1)]} | (std::uint32_t{Si[B1(t0)]} << 8) |
          (std::uint32_t{Si[B2(t3)]} << 16) | (std::uint32_t{Si[B3(t2)]} << 24)) ^
         rk[1];
    c2 = (std::uint32_t{Si[B0(t2)]} | (std::uint32_t{Si[B1(t1)]} << 8) |
          (std::uint32_t{Si[B2(t0)]} << 16) | (std::uint32_t{Si[B3(t3)]} << 24)) ^
         rk[2];
    c3 = (std::uint32_t{Si[B0(t3)]} | (std::uint32_t{Si[B1(t2)]} << 8) |
          (std::uint32_t{Si[B2(t1)]} << 16) | (std::uint32_t{Si[B3(t0)]} << 24)) ^
         rk[3];
}

#undef VOSTREL_AES_ENC_ROUND
#undef VOSTREL_AES_DEC_ROUND
#undef VOSTREL_AES_SPREAD

// Whole blocks from in to out; chain is the CBC chaining value, carried across calls.
template <int Rounds, bool Cbc>
void EncryptBlocks(const std::uint32_t* rk, int /*rounds*/, const unsigned char* in,
                   unsigned char* out, std::size_t blocks, std::uint32_t chain[4]) {
    // The chaining value lives in locals during the loop and is written back at the end. That lets
    // a caller process the whole blocks first and a padded last block in a second call, with the
    // same result as one run.
    std::uint32_t v0 = chain[0], v1 = chain[1], v2 = chain[2], v3 = chain[3];
    for (std::size_t b = 0; b < blocks; ++b, in += 16, out += 16) {
        // The whole block is read before any of it is written, so in and out may be the same
        // buffer.
        std::uint32_t c0 = Load32(in), c1 = Load32(in + 4), c2 = Load32(in + 8),
                      c3 = Load32(in + 12);
        // Cbc is a template argument, so the mode is not tested for each block. In ECB the
        // chaining value is neither used nor changed.
        if constexpr (Cbc) {
            c0 ^= v0;
            c1 ^= v1;
            c2 ^= v2;
            c3 ^= v3;
        }
        EncryptColumns<Rounds>(rk, c0, c1, c2, c3);
        Store32(out, c0);
        Store32(out + 4, c1);
        Store32(out + 8, c2);
        Store32(out + 12, c3);
        if constexpr (Cbc) {
            // In CBC the ciphertext just made is what the next plaintext block is mixed with.
            v0 = c0;
            v1 = c1;
            v2 = c2;
            v3 = c3;
        }
    }
    chain[0] = v0;
    chain[1] = v1;
    chain[2] = v2;
    chain[3] = v3;
}

template <int Rounds, bool Cbc>
void DecryptBlocks(const std::uint32_t* rk, int /*rounds*/, const unsigned char* in,
                   unsigned char* out, std::size_t blocks, std::uint32_t chain[4]) {
    std::uint32_t v0 = chain[0], v1 = chain[1], v2 = chain[2], v3 = chain[3];
    for (std::size_t b = 0; b < blocks; ++b, in += 16, out += 16) {
        // The ciphertext is kept in x0 to x3 because CBC needs it for the next block, and when
        // decrypting in place the store below overwrites it.
        const std::uint32_t x0 = Load32(in), x1 = Load32(in + 4), x2 = Load32(in + 8),
                            x3 = Load32(in + 12);
        std::uint32_t c0 = x0, c1 = x1, c2 = x2, c3 = x3;
        DecryptColumns<Rounds>(rk, c0, c1, c2, c3);
        if constexpr (Cbc) {
            // Undo the chaining with the previous ciphertext block first, and only then let this
            // block take its place.
            c0 ^= v0;
            c1 ^= v1;
            c2 ^= v2;
            c3 ^= v3;
            v0 = x0;
            v1 = x1;
            v2 = x2;
            v3 = x3;
        }
        Store32(out, c0);
        Store32(out + 4, c1);
        Store32(out + 8, c2);
        Store32(out + 12, c3);
    }
    chain[0] = v0;
    chain[1] = v1;
    chain[2] = v2;
    chain[3] = v3;
}

#if VOSTREL_AES_NI
// The CPU's AES instructions take the same round keys: our little-endian words lie in memory in
// FIPS-197 byte order, and the decryption schedule is already the equivalent inverse cipher's.
// Independent blocks (ECB, CBC decryption) go several at a time to fill the pipeline.
#define VOSTREL_AES_NI_TARGET __attribute__((target("aes,sse2")))
// The number of blocks in flight at once; a remainder smaller than this goes block by block.
constexpr std::size_t Lanes = 8;

// Round key i is the four words from 4 * i on. The unaligned load is needed because an array of
// 32-bit words does not promise 16-byte alignment.
VOSTREL_AES_NI_TARGET inline __m128i LoadKey(const std::uint32_t* rk, int i) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(rk + 4 * i));
}

// Unlike the table version, this one reads the round count at run time, so one instance per mode
// serves every key size.
template <bool Cbc>
VOSTREL_AES_NI_TARGET void EncryptBlocksNI(const std::uint32_t* rk, int rounds,
                                           const unsigned char* in, unsigned char* out,
                                           std::size_t blocks, std::uint32_t chain[4]) {
    // Room for the longest schedule: 14 rounds and the initial key. Only the first rounds + 1
    // entries are filled and used.
    __m128i k[15];
    for (int i = 0; i <= rounds; ++i) {
        k[i] = LoadKey(rk, i);
    }
    auto* src = reinterpret_cast<const __m128i*>(in);
    auto* dst = reinterpret_cast<__m128i*>(out);
    std::size_t b = 0;
    if constexpr (Cbc) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chain));
        // One block at a time: each CBC block is mixed with the ciphertext of the one before, so
        // it cannot start until that one is finished.
        for (; b < blocks; ++b) {
            __m128i x = _mm_xor_si128(_mm_xor_si128(_mm_loadu_si128(src + b), v), k[0]);
            for (int r = 1; r < rounds; ++r) {
                x = _mm_aesenc_si128(x, k[r]);
            }
            v = _mm_aesenclast_si128(x, k[rounds]);
            _mm_storeu_si128(dst + b, v);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(chain), v);
    } else {
        // For 19 blocks this loop runs twice and handles 16; the loop after it takes the other
        // three.
        for (; b + Lanes <= blocks; b += Lanes) {
            __m128i x[Lanes];
            for (std::size_t j = 0; j < Lanes; ++j) {
                x[j] = _mm_xor_si128(_mm_loadu_si128(src + b + j), k[0]);
            }
            // The rounds are the outer loop, so neighbouring instructions work on different blocks
            // and none has to wait for the result of the one just before it.
            for (int r = 1; r < rounds; ++r) {
                for (std::size_t j = 0; j < Lanes; ++j) {
                    x[j] = _mm_aesenc_si128(x[j], k[r]);
                }
            }
            for (std::size_t j = 0; j < Lanes; ++j) {
                _mm_storeu_si128(dst + b + j, _mm_aesenclast_si128(x[j], k[rounds]));
            }
        }
        for (; b < blocks; ++b) {
            __m128i x = _mm_xor_si128(_mm_loadu_si128(src + b), k[0]);
            for (int r = 1; r < rounds; ++r) {
                x = _mm_aesenc_si128(x, k[r]);
            }
            _mm_storeu_si128(dst + b, _mm_aesenclast_si128(x, k[rounds]));
        }
    }
}

// Decryption can run several blocks at a time even in CBC, since each block depends only on
// ciphertext, which is all there from the start.
template <bool Cbc>
VOSTREL_AES_NI_TARGET void DecryptBlocksNI(const std::uint32_t* rk, int rounds,
                                           const unsigned char* in, unsigned char* out,
                                           std::size_t blocks, std::uint32_t chain[4]) {
    __m128i k[15];
    for (int i = 0; i <= rounds; ++i) {
        k[i] = LoadKey(rk, i);
    }
    auto* src = reinterpret_cast<const __m128i*>(in);
    auto* dst = reinterpret_cast<__m128i*>(out);
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chain));
    std::size_t b = 0;
    for (; b + Lanes <= blocks; b += Lanes) {
        __m128i c[Lanes];
        __m128i x[Lanes];
        for (std::size_t j = 0; j < Lanes; ++j) {
            // The ciphertext of the whole group is kept: block j needs that of block j - 1, which
            // an in-place call has overwritten by then.
            c[j] = _mm_loadu_si128(src + b + j);
            x[j] = _mm_xor_si128(c[j], k[0]);
        }
        for (int r = 1; r < rounds; ++r) {
            for (std::size_t j = 0; j < Lanes; ++j) {
                x[j] = _mm_aesdec_si128(x[j], k[r]);
            }
        }
        for (std::size_t j = 0; j < Lanes; ++j) {
            x[j] = _mm_aesdeclast_si128(x[j], k[rounds]);
            if constexpr (Cbc) {
                // The first block of a group is chained to the last ciphertext of the group
                // before, or to the caller's chaining value.
                x[j] = _mm_xor_si128(x[j], j == 0 ? v : c[j - 1]);
            }
            _mm_storeu_si128(dst + b + j, x[j]);
        }
        if constexpr (Cbc) {
            // Hands the last ciphertext of the group to the next group or to the single-block loop
            // below.
            v = c[Lanes - 1];
        }
    }
    // The remaining blocks, up to seven; v already holds the ciphertext just before them.
    for (; b < blocks; ++b) {
        const __m128i c = _mm_loadu_si128(src + b);
        __m128i x = _mm_xor_si128(c, k[0]);
        for (int r = 1; r < rounds; ++r) {
            x = _mm_aesdec_si128(x, k[r]);
        }
        x = _mm_aesdeclast_si128(x, k[rounds]);
        if constexpr (Cbc) {
            x = _mm_xor_si128(x, v);
            v = c;
        }
        _mm_storeu_si128(dst + b, x);
    }
    // Written back in both modes; in ECB v still holds the value loaded at the start, so the
    // chaining value stays as it was.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(chain), v);
}

// Both features are asked for, because the routines above are compiled for both; running them on a
// CPU without them would stop the program with an illegal instruction.
bool CpuHasAes() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("aes") && __builtin_cpu_supports("sse2");
}
#else
bool CpuHasAes() {
    return false;
}
#endif

// One switch for every cipher object in the process, on at first. It is read each time a routine
// is chosen, so a change takes effect from the next choice on and needs no new round keys.
std::atomic<bool> AesInstructionsWanted{true};

using TBlockRoutine = void (*)(const std::uint32_t*, int, const unsigned char*, unsigned char*,
                               std::size_t, std::uint32_t*);

bool UseInstructions() {
    // The CPU is asked once, at the first call; the initialisation of a local static is
    // thread-safe. Relaxed order is enough for the switch, since no other data depends on it and
    // either kind of routine gives the same result.
    static const bool available = CpuHasAes();
    return available && AesInstructionsWanted.load(std::memory_order_relaxed);
}

// Returns one routine for the whole call, so the mode and the round count are settled before the
// block loop. Any count other than 10 and 12 falls to the 14-round version; the count comes from
// PrepareKey, which must therefore have run.
template <bool Cbc> TBlockRoutine EncryptRoutine(int rounds) {
#if VOSTREL_AES_NI
    if (UseInstructions()) {
        return EncryptBlocksNI<Cbc>;
    }
#endif
    return rounds == 10   ? EncryptBlocks<10, Cbc>
           : rounds == 12 ? EncryptBlocks<12, Cbc>
                          : EncryptBlocks<14, Cbc>;
}

template <bool Cbc> TBlockRoutine DecryptRoutine(int rounds) {
#if VOSTREL_AES_NI
    if (UseInstructions()) {
        return DecryptBlocksNI<Cbc>;
    }
#endif
    return rounds == 10   ? DecryptBlocks<10, Cbc>
           : rounds == 12 ? DecryptBlocks<12, Cbc>
                          : DecryptBlocks<14, Cbc>;
}

} // namespace

// Tells what the CPU can do, whatever the switch says; UsingAesInstructions takes both into
// account.
bool TAESChipher::AesInstructionsAvailable() {
    return CpuHasAes();
}

void TAESChipher::UseAesInstructions(bool use) {
    AesInstructionsWanted.store(use);
}

bool TAESChipher::UsingAesInstructions() {
    return UseInstructions();
}

// Stores the key and marks the schedule stale; the expansion waits for the next PrepareKey.
// Setting the same key again costs only the comparison.
void TAESChipher::SetKey(const std::string& key) {
    if (key != FKey) {
        FKey = key;
        FOutOfDate = true;
    }
}

// The key itself is kept in full, so a change of size cuts or pads the same FKey anew at the next
// expansion.
void TAESChipher::SetKeyBits(TAESChipherKeyBits bits) {
    if (bits != FKeyBits) {
        FKeyBits = bits;
        FOutOfDate = true;
    }
}

// Builds both schedules from FKey, since one object may encrypt and decrypt. With force it
// rebuilds them even when nothing has changed.
void TAESChipher::PrepareKey(bool force) {
    if (!force && !FOutOfDate) {
        return;
    }
    unsigned char keyBytes[32] = {};
    const int nk = KeySize() / 32;
    // The key is cut or filled up with zero bytes to the chosen size. A 20-byte key loses its last
    // 4 bytes at 128 bits and gains 12 zero bytes at 256 bits.
    std::memcpy(keyBytes, FKey.data(), std::min<std::size_t>(FKey.size(), std::size_t(nk) * 4));

    // Key sizes of 4, 6 and 8 words give 10, 12 and 14 rounds. Each round needs four words and the
    // initial key four more: 44, 52 or 60 words.
    FRounds = nk + 6;
    const int words = 4 * (FRounds + 1);
    for (int i = 0; i < nk; ++i) {
        FEncKey[i] = Load32(keyBytes + 4 * i);
    }
    std::uint8_t rcon = 1;
    for (int i = nk; i < words; ++i) {
        std::uint32_t temp = FEncKey[i - 1];
        if (i % nk == 0) {
            // RotWord moves byte 1 to byte 0: a right rotation of the little-endian word.
            temp = SubWord((temp >> 8) | (temp << 24)) ^ rcon;
            // The round constant doubles in the field: 1, 2, 4 and so on up to 0x80, then 0x1B and
            // 0x36. It is XORed into the low byte, which is byte 0 of the word.
            rcon = XTime(rcon);
        } else if (nk > 6 && i % nk == 4) {
            // Only the 256-bit schedule has this extra substitution, halfway through each group of
            // eight words.
            temp = SubWord(temp);
        }
        FEncKey[i] = FEncKey[i - nk] ^ temp;
    }

    // Round keys in reverse round order, InvMixColumns on all but the first and the last.
    for (int r = 0; r <= FRounds; ++r) {
        for (int c = 0; c < 4; ++c) {
            // With 10 rounds, r = 0 reads words 40 to 43 and r = 10 reads words 0 to 3. The four
            // words within a round key keep their order.
            const std::uint32_t w = FEncKey[4 * (FRounds - r) + c];
            FDecKey[4 * r + c] = (r == 0 || r == FRounds) ? w : InvMixColumn(w);
        }
    }
    std::memset(keyBytes, 0, sizeof keyBytes);
    FOutOfDate = false;
}

// The header plus the length rounded up to whole blocks: 16 bytes take one block and 17 take two.
// An exact multiple gets no extra padding block. The sum is made in 64 bits so that lengths near
// INT_MAX do not overflow before the check.
int TAESChipher::EncryptedSize(int length) {
    if (length <= 0) {
        return 0;
    }
    const long long needed =
        HeaderSize + (static_cast<long long>(length) + BlockSize - 1) / BlockSize * BlockSize;
    return needed > INT_MAX ? 0 : static_cast<int>(needed);
}

// Returns the plaintext length on success and a result code otherwise; outputSize goes in as the
// room in output and comes back as the frame size. The order of the checks matters to callers.
int TAESChipher::Encrypt(const void* input, int length, int& outputSize, void* output) {
    if (length <= 0) {
        return resNoInput;
    }
    const int needed = EncryptedSize(length);
    if (needed == 0) {
        // Too long for the 32-bit framing.
        return resNoInput;
    }
    // Comes before the pointer checks, so a caller may pass an outputSize of 0 and no buffer to
    // learn the size needed.
    if (outputSize < needed) {
        outputSize = needed;
        return resOutputSmall;
    }
    if (input == nullptr) {
        return resNoInput;
    }
    if (output == nullptr) {
        return resNoOutput;
    }
    outputSize = needed;
    PrepareKey(false);

    const auto* in = static_cast<const unsigned char*>(input);
    auto* out = static_cast<unsigned char*>(output);
    // The header stays unencrypted, and Decrypt reads from it how many of the decrypted bytes are
    // data and how many are padding.
    Store32(out, static_cast<std::uint32_t>(length));
    out += HeaderSize;

    std::uint32_t chain[4];
    // A local copy, so FChainVector is unchanged and each call starts its chain afresh.
    LoadBlock(FChainVector, chain);
    const TBlockRoutine encrypt =
        Mode == cmCBC ? EncryptRoutine<true>(FRounds) : EncryptRoutine<false>(FRounds);
    const int full = length / BlockSize;
    const int rest = length % BlockSize;
    // For inputs shorter than a block full is 0 and this call does nothing; the padded block below
    // is then the only one.
    encrypt(FEncKey, FRounds, in, out, std::size_t(full), chain);
    if (rest != 0) {
        // The rest is filled up with zeros in a scratch block, so nothing is read beyond the
        // input. With 20 bytes, 4 are copied and 12 are zeros; chain carries on from the call
        // above.
        unsigned char last[BlockSize] = {};
        std::memcpy(last, in + full * BlockSize, static_cast<std::size_t>(rest));
        encrypt(FEncKey, FRounds, last, out + full * BlockSize, 1, chain);
    }
    return length;
}

// Takes a frame as Encrypt writes it. The frame and its announced length are checked before
// anything is decrypted or written. On success outputSize holds the plaintext length, while the
// return value is the length of the frame.
int TAESChipher::Decrypt(const void* input, int length, int& outputSize, void* output) {
    if (input == nullptr || length <= 0) {
        return resNoInput;
    }
    if (length < HeaderSize || (length - HeaderSize) % BlockSize != 0) {
        return resBadFrame;
    }
    const auto* in = static_cast<const unsigned char*>(input);
    // Read as a signed number, so a header with its top bit set becomes negative and is refused
    // here, before the size comparisons.
    const auto plainLength = static_cast<std::int32_t>(Load32(in));
    if (plainLength < 0) {
        return resBadLength;
    }
    // A frame must hold at least one block and every byte its header announces.
    const int blocks = (length - HeaderSize) / BlockSize;
    // The product is at most the frame length, so it cannot overflow. An announced length of 0
    // passes if there is a block, and then no plaintext is written.
    if (blocks == 0 || plainLength > blocks * BlockSize) {
        return resBadFrame;
    }
    // As in Encrypt, too small a buffer is answered with the size needed before output is looked
    // at.
    if (outputSize < plainLength) {
        outputSize = plainLength;
        return resOutputSmall;
    }
    if (output == nullptr) {
        return resNoOutput;
    }
    PrepareKey(false);
    outputSize = plainLength;

    auto* out = static_cast<unsigned char*>(output);
    in += HeaderSize;
    std::uint32_t chain[4];
    LoadBlock(FChainVector, chain);
    const TBlockRoutine decrypt =
        Mode == cmCBC ? DecryptRoutine<true>(FRounds) : DecryptRoutine<false>(FRounds);
    // Blocks beyond the announced length are not needed: CBC only looks one block back. The last
    // block goes through a scratch block, so nothing beyond the plaintext length is written.
    const int full = plainLength / BlockSize;
    const int rest = plainLength % BlockSize;
    // Uses the reversed schedule in FDecKey. An announced length of 20 gives one whole block here
    // and 4 bytes from the next, even if the frame holds more blocks.
    decrypt(FDecKey, FRounds, in, out, std::size_t(full), chain);
    if (rest != 0) {
        unsigned char last[BlockSize];
        // In CBC chain now holds the last ciphertext block of the call above, or the chain vector
        // if there was none, which is what this block must be mixed with.
        decrypt(FDecKey, FRounds, in + full * BlockSize, last, 1, chain);
        std::memcpy(out + full * BlockSize, last, static_cast<std::size_t>(rest));
    }
    return length;
}
