#pragma once

#include <QByteArray>
#include <QObject>

// AES (FIPS-197) with the block modes ECB, CBC, CFB-128 and OFB. Every mode works on whole blocks: encode pads
// the input first, decode expects whole blocks and leaves the padding in place (see removePadding).
class QAESEncryption final : public QObject
{
    Q_OBJECT

public:
    enum Aes : int
    {
        AES_128 = 0,
        AES_192 = 1,
        AES_256 = 2
    };
    Q_ENUM(Aes)

    enum Mode : int
    {
        ECB = 0,
        CBC = 1,
        CFB = 2,
        OFB = 3
    };
    Q_ENUM(Mode)

    enum Padding : int
    {
        ZERO = 0,  // zero bytes up to the next block boundary, none when already aligned
        PKCS7 = 1, // n bytes of value n, 1 <= n <= 16
        ISO = 2    // 0x80 and then zero bytes, always at least one byte
    };
    Q_ENUM(Padding)

    static constexpr int kBlockSize = 16;

    explicit QAESEncryption(Aes level, Mode mode, Padding padding = ZERO, QObject* parent = nullptr);
    ~QAESEncryption() override;

    // Both return an empty array when the input is rejected: a mode other than ECB without a 16-byte IV,
    // a key of the wrong length for the level, or (decode only) a length that is not a multiple of 16.
    QByteArray encode(const QByteArray& plain, const QByteArray& key, const QByteArray& iv = {}) const;
    QByteArray decode(const QByteArray& cipher, const QByteArray& key, const QByteArray& iv = {}) const;

    // The decoded bytes without this object's padding. Zero padding cannot tell padding from data, so every
    // trailing zero byte goes. Malformed PKCS #7 or ISO padding gives an empty array.
    QByteArray removePadding(const QByteArray& decoded) const;

    // The key length in bytes for a level; 0 for an unknown level.
    static int keyLength(Aes level);

private:
    QByteArray pad(const QByteArray& plain) const;
    bool accepts(const QByteArray& key, const QByteArray& iv) const;

    Aes m_level;
    Mode m_mode;
    Padding m_padding;
};
