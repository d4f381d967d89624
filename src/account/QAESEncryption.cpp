/*
 * Implements AES block encryption with compile-time lookup tables and the four block modes
 * declared in the header. The field arithmetic helpers build the S-boxes and the combined round
 * tables once as constants; each encode or decode call then builds a KeySchedule from the key, and
 * the mode loop feeds 16-byte blocks through its encrypt or decrypt. encode pads with pad() before
 * the loop, while decode returns the raw blocks and leaves removePadding to the caller. accepts()
 * guards both calls, so KeySchedule only ever sees a key of 16, 24 or 32 bytes.
 */
#include "account/QAESEncryption.h"

#include <array>
#include <cstring>

namespace {

using Word = quint32;
constexpr int kBlock = QAESEncryption::kBlockSize;
// AES-256 has the most rounds: nk = 8 key words gives 8 + 6 = 14, so 4 * 15 = 60 round-key words
// fit every level.
constexpr int kMaxRounds = 14;
constexpr int kMaxRoundKeyWords = 4 * (kMaxRounds + 1);

// Arithmetic in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1, used only to build the tables at compile time.
constexpr quint8 xtime(quint8 b)
{
    // Multiplication by x: shift left, and when the top bit falls out reduce by the polynomial's
    // low byte, so 0x80 becomes 0x00 ^ 0x1b = 0x1b.
    return quint8((b << 1) ^ ((b & 0x80) ? 0x1b : 0x00));
}

// Shift-and-add over the bits of b: for b = 3, the first pass adds a and doubles it, the second
// adds xtime(a), giving a ^ xtime(a).
constexpr quint8 gmul(quint8 a, quint8 b)
{
    quint8 product = 0;
    while (b) {
        if (b & 1)
            product ^= a;
        a = xtime(a);
        b >>= 1;
    }
    return product;
}

constexpr quint8 ginverse(quint8 a)
{
    // a^254 is the multiplicative inverse; 0 maps to 0 as the S-box definition requires.
    quint8 result = 1;
    quint8 base = a;
    // Square-and-multiply over the bits of 254 (eight passes), so each inverse costs at most
    // sixteen gmul calls, all at compile time.
    for (int exponent = 254; exponent; exponent >>= 1) {
        if (exponent & 1)
            result = gmul(result, base);
        base = gmul(base, base);
    }
    return a ? result : 0;
}

constexpr quint8 rotl8(quint8 x, int n)
{
    // Called only with n from 1 to 4 by the affine step of the S-box.
    return quint8((x << n) | (x >> (8 - n)));
}

constexpr Word rotr32(Word x, int n)
{
    // Callers guard n so it is 8, 16 or 24; a shift by 32 would be undefined.
    return (x >> n) | (x << (32 - n));
}

constexpr Word word(quint8 b0, quint8 b1, quint8 b2, quint8 b3)
{
    // Big-endian packing: b0 becomes the most significant byte, matching load() and byteOf(w, 0).
    return (Word(b0) << 24) | (Word(b1) << 16) | (Word(b2) << 8) | Word(b3);
}

// The S-boxes and the combined SubBytes/ShiftRows/MixColumns tables (and their inverses), one lookup per byte
// and round. Built by the compiler from the field arithmetic above, so no hand-copied constant can be wrong.
struct Tables
{
    std::array<quint8, 256> sbox{};
    std::array<quint8, 256> invSbox{};
    // enc[r] and dec[r] are enc[0] and dec[0] rotated right by 8r bits, one table per row position
    // so a round needs no rotation at run time.
    std::array<std::array<Word, 256>, 4> enc{};
    std::array<std::array<Word, 256>, 4> dec{};
};

constexpr Tables makeTables()
{
    Tables t;
    for (int x = 0; x < 256; ++x) {
        const quint8 b = ginverse(quint8(x));
        // The affine step XORs the inverse with four left rotations of itself and 0x63; invSbox is
        // filled as the mirror of each entry, which works because the S-box is a permutation.
        const quint8 s = quint8(b ^ rotl8(b, 1) ^ rotl8(b, 2) ^ rotl8(b, 3) ^ rotl8(b, 4) ^ 0x63);
        t.sbox[x] = s;
        t.invSbox[s] = quint8(x);
    }
    for (int x = 0; x < 256; ++x) {
        const quint8 s = t.sbox[x];
        const quint8 i = t.invSbox[x];
        // The MixColumns column for a substituted byte s is (2s, s, s, 3s); d is the InvMixColumns
        // column (14i, 9i, 13i, 11i) for an inverse-substituted byte i.
        const Word e = word(gmul(s, 2), s, s, gmul(s, 3));
        const Word d = word(gmul(i, 14), gmul(i, 9), gmul(i, 13), gmul(i, 11));
        for (int r = 0; r < 4; ++r) {
            // Row 0 is taken unrotated because rotr32 must not be called with a shift of 0, which
            // would turn into a shift by 32 inside it.
            t.enc[r][x] = r ? rotr32(e, 8 * r) : e;
            t.dec[r][x] = r ? rotr32(d, 8 * r) : d;
        }
    }
    return t;
}

// Being constexpr, the whole table set is computed by the compiler and the static_asserts below
// check it before the program can build.
constexpr Tables kTables = makeTables();
static_assert(kTables.sbox[0x00] == 0x63 && kTables.sbox[0x53] == 0xed, "S-box differs from FIPS-197");
static_assert(kTables.invSbox[0x63] == 0x00 && kTables.enc[0][0] == 0xc66363a5 && kTables.dec[0][0] == 0x51f4a750,
              "AES tables differ from FIPS-197");

inline Word load(const uchar* p)
{
    return word(p[0], p[1], p[2], p[3]);
}

inline void store(uchar* p, Word w)
{
    p[0] = uchar(w >> 24);
    p[1] = uchar(w >> 16);
    p[2] = uchar(w >> 8);
    p[3] = uchar(w);
}

inline quint8 byteOf(Word w, int index)
{
    // Index 0 is the most significant byte, the first byte of the four in memory.
    return quint8(w >> (24 - 8 * index));
}

inline Word subWord(Word w)
{
    const auto& s = kTables.sbox;
    return word(s[byteOf(w, 0)], s[byteOf(w, 1)], s[byteOf(w, 2)], s[byteOf(w, 3)]);
}

inline void xorBlock(uchar* out, const uchar* a, const uchar* b)
{
    for (int i = 0; i < kBlock; ++i)
        out[i] = uchar(a[i] ^ b[i]);
}

// The expanded key of one call: the round keys for the cipher and, when decryption needs them, those of the
// equivalent inverse cipher (reversed, with InvMixColumns applied to the inner rounds).
class KeySchedule
{
public:
    KeySchedule(const QByteArray& key, bool withDecryption)
    {
        // With the key length checked by accepts, nk is 4, 6 or 8, giving 10, 12 or 14 rounds and
        // 44, 52 or 60 round-key words.
        const int nk = key.size() / 4;
        m_rounds = nk + 6;
        const int total = 4 * (m_rounds + 1);
        const auto* bytes = reinterpret_cast<const uchar*>(key.constData());
        for (int i = 0; i < nk; ++i)
            m_enc[i] = load(bytes + 4 * i);
        quint8 rcon = 0x01;
        for (int i = nk; i < total; ++i) {
            Word t = m_enc[i - 1];
            if (i % nk == 0) {
                // (t << 8) | (t >> 24) rotates the word one byte left before substitution; rcon
                // then doubles each time through xtime, 0x01, 0x02, 0x04 and so on.
                t = subWord((t << 8) | (t >> 24)) ^ (Word(rcon) << 24);
                rcon = xtime(rcon);
            } else if (nk > 6 && i % nk == 4) {
                t = subWord(t);
            }
            m_enc[i] = m_enc[i - nk] ^ t;
        }
        // m_dec stays all zeros for an encrypt-only schedule, so decrypt() must never be used on
        // one built with withDecryption false.
        if (!withDecryption)
            return;
        const auto& s = kTables.sbox;
        const auto& d = kTables.dec;
        for (int round = 0; round <= m_rounds; ++round) {
            for (int j = 0; j < 4; ++j) {
                // Decryption round r uses the encryption round key of round m_rounds - r; the
                // first and last keep their words as they are.
                const Word w = m_enc[4 * (m_rounds - round) + j];
                const bool inner = round > 0 && round < m_rounds;
                // Td[k][S[b]] is InvMixColumns of b in row k, since InvSubBytes undoes the S-box lookup.
                m_dec[4 * round + j] = inner ? d[0][s[byteOf(w, 0)]] ^ d[1][s[byteOf(w, 1)]] ^ d[2][s[byteOf(w, 2)]] ^
                                                   d[3][s[byteOf(w, 3)]]
                                             : w;
            }
        }
    }

    // One AddRoundKey, then m_rounds - 1 table rounds, then a last round of S-box lookups without
    // MixColumns. ShiftRows is folded into the indexing: output column c takes row k from column
    // (c + k) mod 4, so t0 reads s0, s1, s2, s3.
    void encrypt(const uchar* in, uchar* out) const
    {
        const auto& T = kTables.enc;
        const auto& S = kTables.sbox;
        const Word* rk = m_enc.data();
        Word s0 = load(in) ^ rk[0];
        Word s1 = load(in + 4) ^ rk[1];
        Word s2 = load(in + 8) ^ rk[2];
        Word s3 = load(in + 12) ^ rk[3];
        for (int round = 1; round < m_rounds; ++round) {
            rk += 4;
            const Word t0 = T[0][s0 >> 24] ^ T[1][(s1 >> 16) & 0xff] ^ T[2][(s2 >> 8) & 0xff] ^ T[3][s3 & 0xff] ^ rk[0];
            const Word t1 = T[0][s1 >> 24] ^ T[1][(s2 >> 16) & 0xff] ^ T[2][(s3 >> 8) & 0xff] ^ T[3][s0 & 0xff] ^ rk[1];
            const Word t2 = T[0][s2 >> 24] ^ T[1][(s3 >> 16) & 0xff] ^ T[2][(s0 >> 8) & 0xff] ^ T[3][s1 & 0xff] ^ rk[2];
            const Word t3 = T[0][s3 >> 24] ^ T[1][(s0 >> 16) & 0xff] ^ T[2][(s1 >> 8) & 0xff] ^ T[3][s2 & 0xff] ^ rk[3];
            s0 = t0;
            s1 = t1;
            s2 = t2;
            s3 = t3;
        }
        rk += 4;
        store(out, word(S[s0 >> 24], S[(s1 >> 16) & 0xff], S[(s2 >> 8) & 0xff], S[s3 & 0xff]) ^ rk[0]);
        store(out + 4, word(S[s1 >> 24], S[(s2 >> 16) & 0xff], S[(s3 >> 8) & 0xff], S[s0 & 0xff]) ^ rk[1]);
        store(out + 8, word(S[s2 >> 24], S[(s3 >> 16) & 0xff], S[(s0 >> 8) & 0xff], S[s1 & 0xff]) ^ rk[2]);
        store(out + 12, word(S[s3 >> 24], S[(s0 >> 16) & 0xff], S[(s1 >> 8) & 0xff], S[s2 & 0xff]) ^ rk[3]);
    }

    // The mirror of encrypt with the inverse tables and m_dec: InvShiftRows takes row k from
    // column (c - k) mod 4, which is why t0 reads s0, s3, s2, s1.
    void decrypt(const uchar* in, uchar* out) const
    {
        const auto& T = kTables.dec;
        const auto& S = kTables.invSbox;
        const Word* rk = m_dec.data();
        Word s0 = load(in) ^ rk[0];
        Word s1 = load(in + 4) ^ rk[1];
        Word s2 = load(in + 8) ^ rk[2];
        Word s3 = load(in + 12) ^ rk[3];
        for (int round = 1; round < m_rounds; ++round) {
            rk += 4;
            const Word t0 = T[0][s0 >> 24] ^ T[1][(s3 >> 16) & 0xff] ^ T[2][(s2 >> 8) & 0xff] ^ T[3][s1 & 0xff] ^ rk[0];
            const Word t1 = T[0][s1 >> 24] ^ T[1][(s0 >> 16) & 0xff] ^ T[2][(s3 >> 8) & 0xff] ^ T[3][s2 & 0xff] ^ rk[1];
            const Word t2 = T[0][s2 >> 24] ^ T[1][(s1 >> 16) & 0xff] ^ T[2][(s0 >> 8) & 0xff] ^ T[3][s3 & 0xff] ^ rk[2];
            const Word t3 = T[0][s3 >> 24] ^ T[1][(s2 >> 16) & 0xff] ^ T[2][(s1 >> 8) & 0xff] ^ T[3][s0 & 0xff] ^ rk[3];
            s0 = t0;
            s1 = t1;
            s2 = t2;
            s3 = t3;
        }
        rk += 4;
        store(out, word(S[s0 >> 24], S[(s3 >> 16) & 0xff], S[(s2 >> 8) & 0xff], S[s1 & 0xff]) ^ rk[0]);
        store(out + 4, word(S[s1 >> 24], S[(s0 >> 16) & 0xff], S[(s3 >> 8) & 0xff], S[s2 & 0xff]) ^ rk[1]);
        store(out + 8, word(S[s2 >> 24], S[(s1 >> 16) & 0xff], S[(s0 >> 8) & 0xff], S[s3 & 0xff]) ^ rk[2]);
        store(out + 12, word(S[s3 >> 24], S[(s2 >> 16) & 0xff], S[(s1 >> 8) & 0xff], S[s0 & 0xff]) ^ rk[3]);
    }

private:
    int m_rounds = 0;
    std::array<Word, kMaxRoundKeyWords> m_enc{};
    std::array<Word, kMaxRoundKeyWords> m_dec{};
};

} // namespace

// Nothing is checked here; an unknown level, mode or padding is only caught by accepts() on each
// call.
QAESEncryption::QAESEncryption(Aes level, Mode mode, Padding padding, QObject* parent)
    : QObject(parent)
    , m_level(level)
    , m_mode(mode)
    , m_padding(padding)
{}

QAESEncryption::~QAESEncryption() = default;

int QAESEncryption::keyLength(Aes level)
{
    switch (level) {
    case AES_128:
        return 16;
    case AES_192:
        return 24;
    case AES_256:
        return 32;
    }
    return 0;
}

bool QAESEncryption::accepts(const QByteArray& key, const QByteArray& iv) const
{
    // Callers may pass plain numbers (the enums have a fixed underlying type); anything unknown is rejected.
    if (m_mode < ECB || m_mode > OFB || m_padding < ZERO || m_padding > ISO)
        return false;
    // ECB ignores the IV, so any IV, empty included, is fine there.
    if (m_mode != ECB && iv.size() != kBlock)
        return false;
    const int length = keyLength(m_level);
    return length != 0 && key.size() == length;
}

// For 20 bytes the remainder is 4: ZERO adds 12 zero bytes, PKCS7 adds 12 bytes of 0x0c, ISO adds
// 0x80 and 11 zeros. For 16 bytes ZERO adds nothing while PKCS7 and ISO add a whole block, so only
// ZERO can leave an empty input empty.
QByteArray QAESEncryption::pad(const QByteArray& plain) const
{
    const int remainder = plain.size() % kBlock;
    QByteArray padded = plain;
    switch (m_padding) {
    case ZERO:
        if (remainder)
            padded.append(kBlock - remainder, '\0');
        break;
    case PKCS7:
        padded.append(kBlock - remainder, char(kBlock - remainder));
        break;
    case ISO:
        padded.append('\x80');
        padded.append(kBlock - remainder - 1, '\0');
        break;
    }
    return padded;
}

QByteArray QAESEncryption::encode(const QByteArray& plain, const QByteArray& key, const QByteArray& iv) const
{
    if (!accepts(key, iv))
        return {};
    const QByteArray padded = pad(plain);
    QByteArray cipher(padded.size(), Qt::Uninitialized);
    // Encoding never runs the inverse cipher, so the decryption keys are not built.
    const KeySchedule schedule(key, false);
    const auto* in = reinterpret_cast<const uchar*>(padded.constData());
    auto* out = reinterpret_cast<uchar*>(cipher.data());
    const int size = padded.size();

    // Carries the chaining value from block to block; under ECB it is left unset and never read.
    uchar feedback[kBlock];
    if (m_mode != ECB)
        std::memcpy(feedback, iv.constData(), kBlock);
    uchar block[kBlock];
    for (int offset = 0; offset < size; offset += kBlock) {
        const uchar* p = in + offset;
        uchar* c = out + offset;
        switch (m_mode) {
        case ECB:
            schedule.encrypt(p, c);
            break;
        case CBC:
            // CBC XORs the plaintext with the previous ciphertext block (the IV first) before
            // encrypting; the ciphertext then becomes the next feedback.
            xorBlock(block, p, feedback);
            schedule.encrypt(block, c);
            std::memcpy(feedback, c, kBlock);
            break;
        case CFB:
            // CFB encrypts the previous ciphertext block to get a keystream and XORs it with the
            // plaintext.
            schedule.encrypt(feedback, block);
            xorBlock(c, p, block);
            std::memcpy(feedback, c, kBlock);
            break;
        case OFB:
            // OFB feeds the keystream back into itself, so it never depends on the data and
            // encoding and decoding run the same steps.
            schedule.encrypt(feedback, block);
            std::memcpy(feedback, block, kBlock);
            xorBlock(c, p, block);
            break;
        }
    }
    return cipher;
}

QByteArray QAESEncryption::decode(const QByteArray& cipher, const QByteArray& key, const QByteArray& iv) const
{
    // An empty cipher passes both checks and gives an empty array, the same as a rejected input.
    if (!accepts(key, iv) || cipher.size() % kBlock != 0)
        return {};
    QByteArray plain(cipher.size(), Qt::Uninitialized);
    // CFB and OFB only ever run the cipher forwards.
    const KeySchedule schedule(key, m_mode == ECB || m_mode == CBC);
    const auto* in = reinterpret_cast<const uchar*>(cipher.constData());
    auto* out = reinterpret_cast<uchar*>(plain.data());
    const int size = cipher.size();

    uchar feedback[kBlock];
    if (m_mode != ECB)
        std::memcpy(feedback, iv.constData(), kBlock);
    uchar block[kBlock];
    for (int offset = 0; offset < size; offset += kBlock) {
        const uchar* c = in + offset;
        uchar* p = out + offset;
        switch (m_mode) {
        case ECB:
            schedule.decrypt(c, p);
            break;
        case CBC:
            // CBC decrypts into a scratch block, XORs with the previous ciphertext block, and only
            // then takes this ciphertext block as the next feedback.
            schedule.decrypt(c, block);
            xorBlock(p, block, feedback);
            std::memcpy(feedback, c, kBlock);
            break;
        case CFB:
            schedule.encrypt(feedback, block);
            xorBlock(p, c, block);
            std::memcpy(feedback, c, kBlock);
            break;
        case OFB:
            schedule.encrypt(feedback, block);
            std::memcpy(feedback, block, kBlock);
            xorBlock(p, c, block);
            break;
        }
    }
    return plain;
}

// Works from the end of the decoded bytes; every padding except ZERO also requires a non-empty,
// block-aligned input.
QByteArray QAESEncryption::removePadding(const QByteArray& decoded) const
{
    int size = decoded.size();
    switch (m_padding) {
    case ZERO:
        // Strips every trailing zero, so a plaintext that itself ends in zero bytes loses them
        // too.
        while (size > 0 && decoded.at(size - 1) == '\0')
            --size;
        return decoded.left(size);
    case PKCS7: {
        if (size == 0 || size % kBlock != 0)
            return {};
        // The last byte gives the count: a final 0x03 requires the last three bytes all to be 0x03
        // and drops them; 0x00 or anything above 16 is malformed.
        const int count = uchar(decoded.at(size - 1));
        if (count < 1 || count > kBlock)
            return {};
        for (int i = size - count; i < size; ++i) {
            if (uchar(decoded.at(i)) != count)
                return {};
        }
        return decoded.left(size - count);
    }
    case ISO: {
        if (size == 0 || size % kBlock != 0)
            return {};
        // Scans back at most one block: zero bytes are skipped until the 0x80 marker, whose
        // position becomes the new length; any other byte, or no marker within 16 bytes, is
        // malformed.
        for (int i = size - 1; i >= size - kBlock; --i) {
            if (uchar(decoded.at(i)) == 0x80)
                return decoded.left(i);
            if (decoded.at(i) != '\0')
                return {};
        }
        return {};
    }
    }
    // Reached only for a padding value outside the enum.
    return {};
}
