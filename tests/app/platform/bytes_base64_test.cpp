/*
 * Pins the text encodings of byte strings (hex, padded standard Base64 and URL-safe Base64) and a
 * byte comparison. Encoders are checked against fixed vectors, and decoders are fed both good and
 * damaged text. A decoder's result is compared directly with the expected bytes or tested as a
 * truth value, so a refusal shows up as an empty result and not as an exception. The tests share
 * no state.
 */
#include "kit/printers.h"
#include "platform/base64.h"
#include "platform/bytes.h"

#include <gtest/gtest.h>

namespace {

TEST(Hex, WritesLowerCaseAndReadsEitherCase) {
    // The explicit length 4 keeps the leading zero byte, at which a length measured as for a C
    // string would already end.
    const Bytes b("\x00\xAB\xff\x10", 4);
    EXPECT_EQ(toHex(b), "00abff10");
    EXPECT_EQ(fromHexStrict(u"00ABff10"), b);
    EXPECT_EQ(fromHexStrict(u""), Bytes());
}

TEST(Hex, RefusesOddLengthAndNonHexCharacters) {
    // The last entry is the Arabic-Indic digits one and two: digits to Unicode but not hex
    // characters, so a decoder built on a general digit test would fail here.
    for (const char16_t* text : {u"abc", u"0g", u"0x12", u" 12", u"12 ", u"1-", u"\u0661\u0662"})
        EXPECT_FALSE(fromHexStrict(text)) << QString::fromUtf16(text).toStdString();
}

TEST(EqualBytes, ComparesContentAndLength) {
    // The last row differs only after a zero byte, so a comparison that stopped at the zero would
    // call the two equal. In the row before it, one value is a prefix of the other.
    struct Case {
        Bytes a, b;
        bool equal;
    } cases[] = {
        {"", "", true},
        {"tag-1", "tag-1", true},
        {"tag-1", "tag-2", false},
        {"tag", "tag-1", false},
        {Bytes("a\0b", 3), Bytes("a\0c", 3), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(equalBytes(c.a, c.b), c.equal) << c.a.toStdString() << " / " << c.b.toStdString();
}

// RFC 4648 section 10, in the padded standard form and the unpadded URL-safe form.
TEST(Base64, Rfc4648VectorsInBothForms) {
    struct Case {
        const char* bytes;
        const char* std;
        const char* url;
    } cases[] = {
        {"", "", ""},
        {"f", "Zg==", "Zg"},
        {"fo", "Zm8=", "Zm8"},
        {"foo", "Zm9v", "Zm9v"},
        {"foob", "Zm9vYg==", "Zm9vYg"},
        {"fooba", "Zm9vYmE=", "Zm9vYmE"},
        {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
    };
    for (const auto& c : cases) {
        const Bytes b(c.bytes);
        EXPECT_EQ(base64Std(b), QLatin1String(c.std));
        EXPECT_EQ(b64url(b), QLatin1String(c.url));
        EXPECT_EQ(fromBase64Std(QString::fromLatin1(c.std)), b) << c.std;
        EXPECT_EQ(fromB64url(QString::fromLatin1(c.url)), b) << c.url;
        // With the flag set the URL decoder also takes padded text. The std column can serve here
        // because none of these vectors contains a symbol on which the two alphabets differ.
        EXPECT_EQ(fromB64url(QString::fromLatin1(c.std), true), b) << c.std;
    }
}

TEST(Base64, AlphabetsDifferOnTheLastTwoSymbols) {
    // The 24 bits split into 111110 111111 111110 111111, that is symbols 62, 63, 62, 63, the two
    // places where the alphabets differ.
    const Bytes b("\xfb\xff\xbf", 3);
    EXPECT_EQ(base64Std(b), "+/+/");
    EXPECT_EQ(b64url(b), "-_-_");
}

TEST(Base64, UrlFormOfA91ByteKeyHas122CharactersAndNoPadding) {
    const Bytes key(91, '\x5a');
    const QString text = b64url(key);
    // 91 bytes are 30 groups of three, giving 120 characters, and one byte left over, giving two
    // more; padding would make it 124.
    EXPECT_EQ(text.size(), 122);
    EXPECT_FALSE(text.contains(u'='));
    EXPECT_EQ(fromB64url(text), key);
}

TEST(Base64, StandardDecoderRefusesNonCanonicalText) {
    // On trailing bits: "h" is 33, binary 100001, and a single byte uses only its top two bits.
    // The other four must be zero, as they are in "g", which is 32.
    const char16_t* refused[] = {
        u"Zg",            // padding missing
        u"Zg=",           // padding short
        u"Zg===",         // padding long
        u"Zm8==",         // two "=" after three symbols
        u"Zh==",          // non-zero trailing bits: would re-encode as "Zg=="
        u"Zm9=",          // non-zero trailing bits
        u"Zm 9v",         // white space
        u"Zm9v\n",        // trailing newline
        u"-_-_",          // URL-safe symbols
        u"Z=g=",          // "=" inside
        u"=Zg=",          // "=" first
        u"Zm9vY",         // length 1 mod 4
        u"Zm9v\u00e9A==", // non-ASCII
    };
    for (const char16_t* text : refused)
        EXPECT_FALSE(fromBase64Std(text)) << QString::fromUtf16(text).toStdString();
}

TEST(Base64, UrlDecoderRefusesPaddingStandardSymbolsAndBadLengths) {
    struct Case {
        const char16_t* text;
        bool allowPadding;
    } refused[] = {
        {u"Zg==", false},                    // padding unless told
        {u"Zm8=", false}, {u"+/+/", false},  // standard alphabet
        {u"+/+/", true},  {u"Zm9vY", false}, // length 1 mod 4
        {u"Zm9vY", true}, {u"Zh", false},    // non-zero trailing bits
        {u"Zg=", true},                      // wrong padding even when padding is allowed
        {u"Zg===", true}, {u"Z=g=", true},   {u"Zm9v ", false},
    };
    for (const auto& c : refused)
        EXPECT_FALSE(fromB64url(c.text, c.allowPadding))
            << QString::fromUtf16(c.text).toStdString() << " allowPadding=" << c.allowPadding;
}

TEST(Base64, AcceptedTextReEncodesToItself) {
    // Lengths 0 to 39 meet each remainder modulo three, and so each padding length, many times
    // over. The cast keeps the low eight bits of the sum: for n = 39 and i = 38 that is 1445,
    // stored as 165.
    for (int n = 0; n < 40; ++n) {
        Bytes b;
        for (int i = 0; i < n; ++i)
            b += char(i * 37 + n);
        EXPECT_EQ(base64Std(*fromBase64Std(base64Std(b))), base64Std(b));
        EXPECT_EQ(fromB64url(b64url(b)), b);
    }
}

} // namespace
