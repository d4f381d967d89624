/*
 * Checks QAESEncryption, a block cipher object built from a key size, a chaining mode and a
 * padding scheme, whose encode and decode take the key and IV on each call. Each Qt data method
 * builds rows, and its partner method fetches the columns and runs once per row. The rows cover
 * known-answer vectors, exact padded layouts, malformed padding, rejected parameters, seeded round
 * trips and credential-sized plaintexts. Decode leaves the padding in place, so any check that
 * expects the original text calls removePadding afterwards. An empty result is how encode, decode
 * and removePadding signal a refusal.
 */
#include "account/QAESEncryption.h"

#include <QRandomGenerator>
#include <QtTest>

// Registering the three enums lets QTest columns and QFETCH carry them as typed values.
Q_DECLARE_METATYPE(QAESEncryption::Aes)
Q_DECLARE_METATYPE(QAESEncryption::Mode)
Q_DECLARE_METATYPE(QAESEncryption::Padding)

namespace {

// One block of IV for CBC, CFB and OFB; the ECB rows pass an empty IV instead.
const QByteArray kIv = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
// The keys are 16, 24 and 32 bytes long, matching AES_128, AES_192 and AES_256 in that order.
const QByteArray kKey128 = QByteArray::fromHex("2b7e151628aed2a6abf7158809cf4f3c");
const QByteArray kKey192 = QByteArray::fromHex("8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b");
const QByteArray kKey256 = QByteArray::fromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
// The four-block plaintext shared by every mode example.
const QByteArray kModePlain = QByteArray::fromHex("6bc1bee22e409f96e93d7e117393172a"
                                                  "ae2d8a571e03ac9c9eb76fac45af8e51"
                                                  "30c81c46a35ce411e5fbc1191a0a52ef"
                                                  "f69f2445df4f9b17ad2b417be66c3710");

// Returns the bytes 0, 1, …, length-1; for example, sequence(16) is 00 01 … 0f, the key shape used
// by the single-block vectors.
QByteArray sequence(int length)
{
    QByteArray bytes;
    for (int i = 0; i < length; ++i)
        bytes.append(char(i));
    return bytes;
}

// Each byte comes from bounded(256), so it is in 0..255; with a seeded generator the output
// repeats from run to run.
QByteArray randomBytes(QRandomGenerator& random, int length)
{
    // Qt::Uninitialized skips zero-filling because the loop overwrites every byte.
    QByteArray bytes(length, Qt::Uninitialized);
    for (char& b : bytes)
        b = char(random.bounded(256));
    return bytes;
}

} // namespace

// Qt runs each private slot once per row of its matching _data slot; the test object needs no
// application object.
class TestAes : public QObject
{
    Q_OBJECT

private slots:
    void vectors_data();
    void vectors();
    void padding_data();
    void padding();
    void malformedPadding_data();
    void malformedPadding();
    void rejected_data();
    void rejected();
    void roundTrip_data();
    void roundTrip();
    void storeSizedPlaintext_data();
    void storeSizedPlaintext();
};

// Known-answer data: three single-block rows keyed with sequence(n), then four-block rows for
// every mode and key size.
void TestAes::vectors_data()
{
    QTest::addColumn<QAESEncryption::Aes>("level");
    QTest::addColumn<QAESEncryption::Mode>("mode");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("iv");
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("cipher");

    using A = QAESEncryption;
    const QByteArray fipsPlain = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    QTest::newRow("cipher example AES-128") << A::AES_128 << A::ECB << sequence(16) << QByteArray() << fipsPlain
                                            << QByteArray::fromHex("69c4e0d86a7b0430d8cdb78070b4c55a");
    QTest::newRow("cipher example AES-192") << A::AES_192 << A::ECB << sequence(24) << QByteArray() << fipsPlain
                                            << QByteArray::fromHex("dda97ca4864cdfe06eaf70a0ec0d7191");
    QTest::newRow("cipher example AES-256") << A::AES_256 << A::ECB << sequence(32) << QByteArray() << fipsPlain
                                            << QByteArray::fromHex("8ea2b7ca516745bfeafc49904b496089");

    QTest::newRow("ECB AES-128") << A::AES_128 << A::ECB << kKey128 << QByteArray() << kModePlain
                                 << QByteArray::fromHex(
                                        "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf"
                                        "43b1cd7f598ece23881b00e3ed0306887b0c785e27e8ad3f8223207104725dd4");
    QTest::newRow("ECB AES-192") << A::AES_192 << A::ECB << kKey192 << QByteArray() << kModePlain
                                 << QByteArray::fromHex(
                                        "bd334f1d6e45f25ff712a214571fa5cc974104846d0ad3ad7734ecb3ecee4eef"
                                        "ef7afd2270e2e60adce0ba2face6444e9a4b41ba738d6c72fb16691603c18e0e");
    QTest::newRow("ECB AES-256") << A::AES_256 << A::ECB << kKey256 << QByteArray() << kModePlain
                                 << QByteArray::fromHex(
                                        "f3eed1bdb5d2a03c064b5a7e3db181f8591ccb10d410ed26dc5ba74a31362870"
                                        "b6ed21b99ca6f4f9f153e7b1beafed1d23304b7a39f9f3ff067d8d8f9e24ecc7");
    QTest::newRow("CBC AES-128") << A::AES_128 << A::CBC << kKey128 << kIv << kModePlain
                                 << QByteArray::fromHex(
                                        "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
                                        "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7");
    QTest::newRow("CBC AES-192") << A::AES_192 << A::CBC << kKey192 << kIv << kModePlain
                                 << QByteArray::fromHex(
                                        "4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a"
                                        "571b242012fb7ae07fa9baac3df102e008b0e27988598881d920a9e64f5615cd");
    QTest::newRow("CBC AES-256") << A::AES_256 << A::CBC << kKey256 << kIv << kModePlain
                                 << QByteArray::fromHex(
                                        "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
                                        "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b");
    // CFB here feeds back whole 16-byte blocks; its first cipher block equals OFB's below, because
    // both modes start by encrypting the IV.
    QTest::newRow("CFB128 AES-128") << A::AES_128 << A::CFB << kKey128 << kIv << kModePlain
                                    << QByteArray::fromHex(
                                           "3b3fd92eb72dad20333449f8e83cfb4ac8a64537a0b3a93fcde3cdad9f1ce58b"
                                           "26751f67a3cbb140b1808cf187a4f4dfc04b05357c5d1c0eeac4c66f9ff7f2e6");
    QTest::newRow("CFB128 AES-192") << A::AES_192 << A::CFB << kKey192 << kIv << kModePlain
                                    << QByteArray::fromHex(
                                           "cdc80d6fddf18cab34c25909c99a417467ce7f7f81173621961a2b70171d3d7a"
                                           "2e1e8a1dd59b88b1c8e60fed1efac4c9c05f9f9ca9834fa042ae8fba584b09ff");
    QTest::newRow("CFB128 AES-256") << A::AES_256 << A::CFB << kKey256 << kIv << kModePlain
                                    << QByteArray::fromHex(
                                           "dc7e84bfda79164b7ecd8486985d386039ffed143b28b1c832113c6331e5407b"
                                           "df10132415e54b92a13ed0a8267ae2f975a385741ab9cef82031623d55b1e471");
    QTest::newRow("OFB AES-128") << A::AES_128 << A::OFB << kKey128 << kIv << kModePlain
                                 << QByteArray::fromHex(
                                        "3b3fd92eb72dad20333449f8e83cfb4a7789508d16918f03f53c52dac54ed825"
                                        "9740051e9c5fecf64344f7a82260edcc304c6528f659c77866a510d9c1d6ae5e");
    QTest::newRow("OFB AES-192") << A::AES_192 << A::OFB << kKey192 << kIv << kModePlain
                                 << QByteArray::fromHex(
                                        "cdc80d6fddf18cab34c25909c99a4174fcc28b8d4c63837c09e81700c1100401"
                                        "8d9a9aeac0f6596f559c6d4daf59a5f26d9f200857ca6c3e9cac524bd9acc92a");
    QTest::newRow("OFB AES-256") << A::AES_256 << A::OFB << kKey256 << kIv << kModePlain
                                 << QByteArray::fromHex(
                                        "dc7e84bfda79164b7ecd8486985d38604febdc6740d20b3ac88f6ad82a4fb08d"
                                        "71ab47a086e86eedf39d1c5bba97c4080126141d67f37be8538f5a8be740e484");
}

void TestAes::vectors()
{
    QFETCH(QAESEncryption::Aes, level);
    QFETCH(QAESEncryption::Mode, mode);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, iv);
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, cipher);

    // Whole blocks: zero padding adds nothing, so the results are the bare cipher.
    const QAESEncryption aes(level, mode, QAESEncryption::ZERO);
    // Comparing hex strings makes a failure print readable bytes.
    QCOMPARE(aes.encode(plain, key, iv).toHex(), cipher.toHex());
    QCOMPARE(aes.decode(cipher, key, iv).toHex(), plain.toHex());
}

// Expected decode output before unpadding: ZERO fills to the next multiple of 16 and adds nothing
// to empty or whole-block input, PKCS7 always adds 1 to 16 bytes each holding the count, and ISO
// always adds 0x80 followed by zeros.
void TestAes::padding_data()
{
    QTest::addColumn<QAESEncryption::Padding>("padding");
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("padded");

    using A = QAESEncryption;
    const QByteArray five("hello");
    const QByteArray block("0123456789abcdef");
    QTest::newRow("zero: empty stays empty") << A::ZERO << QByteArray() << QByteArray();
    QTest::newRow("zero: 5 bytes") << A::ZERO << five << five + QByteArray(11, '\0');
    QTest::newRow("zero: whole block adds nothing") << A::ZERO << block << block;
    // 17 bytes spill into a second block: 17 + 15 zeros = 32.
    QTest::newRow("zero: 17 bytes") << A::ZERO << block + "x" << block + "x" + QByteArray(15, '\0');
    QTest::newRow("PKCS7: empty is a full block") << A::PKCS7 << QByteArray() << QByteArray(16, '\x10');
    QTest::newRow("PKCS7: 5 bytes") << A::PKCS7 << five << five + QByteArray(11, '\x0b');
    // One byte short of a block needs one padding byte, whose value is 0x01.
    QTest::newRow("PKCS7: 15 bytes") << A::PKCS7 << block.left(15) << block.left(15) + "\x01";
    QTest::newRow("PKCS7: whole block adds a block") << A::PKCS7 << block << block + QByteArray(16, '\x10');
    QTest::newRow("ISO: empty") << A::ISO << QByteArray() << QByteArray("\x80") + QByteArray(15, '\0');
    QTest::newRow("ISO: 5 bytes") << A::ISO << five << five + "\x80" + QByteArray(10, '\0');
    QTest::newRow("ISO: 15 bytes") << A::ISO << block.left(15) << block.left(15) + "\x80";
    QTest::newRow("ISO: whole block adds a block") << A::ISO << block << block + "\x80" + QByteArray(15, '\0');
    // The data itself ends in 0x80 and zeros, so removal must take only the appended marker at
    // offset 5 and keep the data's own 0x80.
    QTest::newRow("ISO: data ending in 0x80 and zeros")
        << A::ISO << QByteArray("ab\x80\0\0", 5) << QByteArray("ab\x80\0\0\x80", 6) + QByteArray(10, '\0');
}

// Every row is run through all four modes, and the cipher size must equal the padded size, so CFB
// and OFB pad to whole blocks here too.
void TestAes::padding()
{
    QFETCH(QAESEncryption::Padding, padding);
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, padded);

    for (auto mode : {QAESEncryption::ECB, QAESEncryption::CBC, QAESEncryption::CFB, QAESEncryption::OFB}) {
        const QAESEncryption aes(QAESEncryption::AES_128, mode, padding);
        const QByteArray cipher = aes.encode(plain, kKey128, kIv);
        QCOMPARE(cipher.size(), padded.size());
        const QByteArray decoded = aes.decode(cipher, kKey128, kIv);
        QCOMPARE(decoded.toHex(), padded.toHex());
        // removePadding uses the scheme the object was built with, not one passed in.
        QCOMPARE(aes.removePadding(decoded).toHex(), plain.toHex());
    }
}

// Each buffer here is shaped like decode output whose padding must be refused.
void TestAes::malformedPadding_data()
{
    QTest::addColumn<QAESEncryption::Padding>("padding");
    QTest::addColumn<QByteArray>("decoded");

    using A = QAESEncryption;
    // A 15-character prefix, so one more byte makes a single 16-byte block.
    const QByteArray block("0123456789abcde");
    QTest::newRow("PKCS7: count 0") << A::PKCS7 << block + QByteArray(1, '\0');
    QTest::newRow("PKCS7: count above 16") << A::PKCS7 << block + "\x11";
    // The last byte claims three padding bytes, but the third from the end is 0x02.
    QTest::newRow("PKCS7: bytes disagree") << A::PKCS7 << QByteArray("0123456789abc\x02\x03\x03");
    // Four bytes are not a whole block, even though the final 0x01 would otherwise be valid.
    QTest::newRow("PKCS7: not whole blocks") << A::PKCS7 << QByteArray("abc\x01");
    QTest::newRow("PKCS7: empty") << A::PKCS7 << QByteArray();
    QTest::newRow("ISO: no marker") << A::ISO << QByteArray(16, '\0');
    QTest::newRow("ISO: data after marker") << A::ISO << block.left(14) + "\x80x";
    // The marker is followed by 31 zeros, so the padding would be 32 bytes long, more than one
    // block.
    QTest::newRow("ISO: marker beyond the last block") << A::ISO << QByteArray("\x80") + QByteArray(31, '\0');
}

void TestAes::malformedPadding()
{
    QFETCH(QAESEncryption::Padding, padding);
    QFETCH(QByteArray, decoded);

    const QAESEncryption aes(QAESEncryption::AES_128, QAESEncryption::ECB, padding);
    // Refusal shows up as an empty result, not as the input returned unchanged.
    QVERIFY(aes.removePadding(decoded).isEmpty());
}

// Plain ints let rows pass values outside the enums (level 3, mode 4 or -1, padding 3); the row
// names show levels 0..2 as 128/192/256 and modes 0..3 as ECB, CBC, CFB, OFB.
void TestAes::rejected_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("padding");
    QTest::addColumn<int>("keyLength");
    QTest::addColumn<int>("ivLength");
    QTest::addColumn<int>("encodeLength");
    QTest::addColumn<int>("decodeLength");
    QTest::addColumn<bool>("accepted");

    // ECB accepts even a 5-byte IV, and here encode takes a 5-byte input.
    QTest::newRow("ECB ignores the IV") << 0 << 0 << 0 << 16 << 5 << 5 << 32 << true;
    QTest::newRow("ECB without IV") << 2 << 0 << 1 << 32 << 0 << 40 << 48 << true;
    QTest::newRow("CBC with 16-byte IV") << 1 << 1 << 2 << 24 << 16 << 1 << 16 << true;
    // The chained modes need an IV of exactly 16 bytes: 15, 0 and 17 are all refused.
    QTest::newRow("CBC IV 15 bytes") << 0 << 1 << 0 << 16 << 15 << 16 << 16 << false;
    QTest::newRow("CFB without IV") << 0 << 2 << 0 << 16 << 0 << 16 << 16 << false;
    QTest::newRow("OFB IV 17 bytes") << 0 << 3 << 0 << 16 << 17 << 16 << 16 << false;
    QTest::newRow("AES-128 key 15 bytes") << 0 << 0 << 0 << 15 << 0 << 16 << 16 << false;
    QTest::newRow("AES-128 key 24 bytes") << 0 << 0 << 0 << 24 << 0 << 16 << 16 << false;
    QTest::newRow("AES-192 key 16 bytes") << 1 << 1 << 0 << 16 << 16 << 16 << 16 << false;
    QTest::newRow("AES-256 key 24 bytes") << 2 << 3 << 0 << 24 << 16 << 16 << 16 << false;
    QTest::newRow("empty key") << 0 << 0 << 0 << 0 << 0 << 16 << 16 << false;
    // The level is unknown and the key is empty, so the row is refused whichever check runs first.
    QTest::newRow("unknown level with empty key") << 3 << 0 << 0 << 0 << 0 << 16 << 16 << false;
    QTest::newRow("unknown mode") << 0 << 4 << 0 << 16 << 16 << 16 << 16 << false;
    QTest::newRow("unknown padding") << 0 << 0 << 3 << 16 << 0 << 16 << 16 << false;
    QTest::newRow("negative mode") << 0 << -1 << 0 << 16 << 16 << 16 << 16 << false;
}

void TestAes::rejected()
{
    QFETCH(int, level);
    QFETCH(int, mode);
    QFETCH(int, padding);
    QFETCH(int, keyLength);
    QFETCH(int, ivLength);
    QFETCH(int, encodeLength);
    QFETCH(int, decodeLength);
    QFETCH(bool, accepted);

    // The casts can produce enum values that have no enumerator, so the class itself has to check
    // them.
    const QAESEncryption aes(static_cast<QAESEncryption::Aes>(level), static_cast<QAESEncryption::Mode>(mode),
                             static_cast<QAESEncryption::Padding>(padding));
    // Only the lengths of the key and IV matter here; their byte values are filler.
    const QByteArray key(keyLength, 'k');
    const QByteArray iv(ivLength, 'i');
    // Accepted rows must give non-empty output in both directions, and refused rows empty output
    // in both.
    QCOMPARE(aes.encode(QByteArray(encodeLength, 'p'), key, iv).isEmpty(), !accepted);
    QCOMPARE(aes.decode(QByteArray(decodeLength, 'c'), key, iv).isEmpty(), !accepted);
    // Whatever else is right, decoding a partial block is refused.
    QVERIFY(aes.decode(QByteArray(decodeLength + 1, 'c'), key, iv).isEmpty());
    // 15 bytes is under one block, so decode refuses it even when every parameter is valid.
    QVERIFY(aes.decode(QByteArray(15, 'c'), key, iv).isEmpty());
}

// Twelve rows, three key sizes times four modes; QMetaEnum::fromType only works if the enums are
// declared with Q_ENUM, and it supplies names such as "AES_128 CBC".
void TestAes::roundTrip_data()
{
    QTest::addColumn<QAESEncryption::Aes>("level");
    QTest::addColumn<QAESEncryption::Mode>("mode");

    for (auto level : {QAESEncryption::AES_128, QAESEncryption::AES_192, QAESEncryption::AES_256}) {
        for (auto mode : {QAESEncryption::ECB, QAESEncryption::CBC, QAESEncryption::CFB, QAESEncryption::OFB}) {
            const QByteArray name = QByteArray(QMetaEnum::fromType<QAESEncryption::Aes>().valueToKey(level)) + " " +
                                    QMetaEnum::fromType<QAESEncryption::Mode>().valueToKey(mode);
            QTest::newRow(name.constData()) << level << mode;
        }
    }
}

void TestAes::roundTrip()
{
    QFETCH(QAESEncryption::Aes, level);
    QFETCH(QAESEncryption::Mode, mode);

    // The fixed seed makes the key, IV and plaintext the same on every run, so a failure can be
    // reproduced.
    QRandomGenerator random(4711);
    // keyLength gives the key size in bytes for the level.
    const QByteArray key = randomBytes(random, QAESEncryption::keyLength(level));
    const QByteArray iv = randomBytes(random, 16);
    const QByteArray plain = randomBytes(random, 1000);
    const QAESEncryption aes(level, mode, QAESEncryption::PKCS7);
    const QByteArray cipher = aes.encode(plain, key, iv);
    // 1000 = 62*16 + 8, so PKCS7 adds 8 bytes and the result is 1008.
    QCOMPARE(cipher.size(), 1008);
    QCOMPARE(aes.removePadding(aes.decode(cipher, key, iv)), plain);

    // A changed block in the middle must not decode to the original everywhere.
    QByteArray damaged = cipher;
    // Byte 500 lies in block 31 (500/16); flipping its lowest bit changes that block only.
    damaged[500] = char(damaged.at(500) ^ 0x01);
    // In ECB only that block of the decode changes, and in the chained modes nearby blocks change
    // too; either way the whole decode must differ.
    QVERIFY(aes.decode(damaged, key, iv) != aes.decode(cipher, key, iv));
    // ECB ignores the IV, so changing it only has an effect in the chained modes.
    if (mode != QAESEncryption::ECB) {
        QByteArray otherIv = iv;
        otherIv[0] = char(otherIv.at(0) ^ 0x01);
        QVERIFY(aes.encode(plain, key, otherIv) != cipher);
    }
}

// JSON of the credential shape around two blocks with ZERO padding; Base64 length is 4*ceil(n/3),
// so 32 gives 44 and 48 gives 64.
void TestAes::storeSizedPlaintext_data()
{
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<int>("cipherLength");
    QTest::addColumn<int>("base64Length");

    // Exactly 32 bytes, so ZERO padding adds no bytes.
    QTest::newRow("32 bytes: no padding block") << QByteArray(R"({"uid":"12345","token":"abcdef"})") << 32 << 44;
    // 33 bytes round up to 48: 15 zero bytes are added.
    QTest::newRow("33 bytes: one padded block") << QByteArray(R"({"uid":"12345","token":"abcdefg"})") << 48 << 64;
    // 31 bytes get one zero byte to reach 32.
    QTest::newRow("31 bytes") << QByteArray(R"({"uid":"12345","token":"abcde"})") << 32 << 44;
}

void TestAes::storeSizedPlaintext()
{
    QFETCH(QByteArray, plain);
    QFETCH(int, cipherLength);
    QFETCH(int, base64Length);

    const QAESEncryption aes(QAESEncryption::AES_128, QAESEncryption::ECB, QAESEncryption::ZERO);
    // The same 16-character key the credential tests expect as the fallback device key.
    const QByteArray key("5a8172639041k3vd");
    // ECB takes no IV, so an empty one is passed.
    const QByteArray cipher = aes.encode(plain, key, QByteArray());
    QCOMPARE(cipher.size(), cipherLength);
    QCOMPARE(cipher.toBase64().size(), base64Length);
    // Decoding keeps the zero padding; readers cut the text at the first zero byte.
    const QByteArray decoded = aes.decode(cipher, key, QByteArray());
    // For the 33-byte row, 48 - 33 = 15 trailing zeros remain after decoding.
    QCOMPARE(decoded, plain + QByteArray(cipherLength - plain.size(), '\0'));
}

QTEST_APPLESS_MAIN(TestAes)
#include "tst_aes.moc"
