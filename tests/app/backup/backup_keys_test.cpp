/*
 * Pins the backup key code, from its digits and text form to the secret behind it, and the keys
 * derived from a code or a password. Fixed vectors hold the byte-exact results, since a changed
 * derivation would give other keys for the same input. The code tests come first, then derivation,
 * then the JSON form of a stored key. Password derivation and the choice by header are
 * asynchronous, so those results pass through kit::await, while code keys are returned directly.
 */
#include "backup/backup_keys.h"
#include "kit/await.h"
#include "platform/json.h"

#include <QThread>
#include <gtest/gtest.h>
#include <set>

namespace {

// The result is dereferenced without a check, so pass only well-formed hex literals.
Bytes hexBytes(const char* hex) {
    return *fromHexStrict(QString::fromLatin1(hex));
}

// Turns the outcome into text that can be compared. Success gives "parsed", which matches no
// expected failure, and an exception of another type escapes and fails the test.
std::string codeFailure(const QString& text) {
    try {
        BackupKeyCode::parse(text);
        return "parsed";
    } catch (const BackupCodeFormatError& e) {
        return e.what();
    }
}

// Six runs of ten digits plus "12" make the 62 payload digits; "69" is their check.
const QString kCodeA = QStringLiteral("1234567890").repeated(6) + QStringLiteral("1269");

TEST(BackupKeyCodeVectors, CheckDigitsAndSecrets) {
    struct Row {
        QString first62;
        const char* check;
        const char* secret;
    };
    // All three rows fit a check of 98 minus the remainder of 100 times the payload modulo 97: the
    // first leaves 29, giving 69, zero gives 98, and the nines leave 32, giving 66. The secret is
    // the payload as a big-endian number in 26 bytes, with leading zeros kept; 62 nines need 206
    // bits.
    const std::vector<Row> rows = {
        {QStringLiteral("1234567890").repeated(6) + "12", "69",
         "07aec7b5e9597bde5114d0fc25b2c5c28d27013a5ee890a03a14"},
        {QString(62, u'0'), "98", "0000000000000000000000000000000000000000000000000000"},
        {QString(62, u'9'), "66", "3e3aeb4ae1383562f4b82261d969f7ac94ca3fffffffffffffff"},
    };
    for (const Row& row : rows) {
        const QString code = row.first62 + row.check;
        SCOPED_TRACE(code.toStdString());
        EXPECT_TRUE(BackupKeyCode::isValid(code));
        EXPECT_EQ(BackupKeyCode::secretOf(code), hexBytes(row.secret));
    }
}

TEST(BackupKeyCodeText, FormatAndSeparatorsReadBackTheSameDigits) {
    const QString formatted = BackupKeyCode::format(kCodeA);
    EXPECT_EQ(formatted.size(), 79);
    EXPECT_EQ(formatted.left(10), QStringLiteral("1234 5678 "));
    EXPECT_EQ(formatted.split(u' ').size(), 16);
    // A short last group stays as it is, with no trailing space.
    EXPECT_EQ(BackupKeyCode::format(QStringLiteral("123456")), QStringLiteral("1234 56"));

    auto joined = [](QString sep) {
        QStringList groups;
        for (int i = 0; i < 64; i += 4)
            groups << kCodeA.mid(i, 4);
        return groups.join(sep);
    };
    // Separators may lie outside ASCII, like the middle dot and the en dash, or be several
    // characters long, like the last one.
    for (const QString& sep : {QStringLiteral(" "), QStringLiteral("-"), QStringLiteral("."),
                               QStringLiteral("\u00b7"), QStringLiteral("\u2013"),
                               QStringLiteral("\t"), QStringLiteral("\n"), QStringLiteral(" - ")}) {
        SCOPED_TRACE(sep.toStdString());
        EXPECT_EQ(BackupKeyCode::parse(joined(sep)), kCodeA);
    }
}

TEST(BackupKeyCodeText, MalformedCodesNameTheirFault) {
    struct Row {
        QString text;
        const char* failure;
    };
    QString changed = kCodeA;
    // Index 10 holds a "1", the start of the second run. The length stays 64, so the text passes
    // the digit count and fails only at the check.
    changed[10] = u'7';
    const std::vector<Row> rows = {
        {kCodeA.left(63), "not 64 digits"},
        {kCodeA + "1", "not 64 digits"},
        {kCodeA.left(30) + "a" + kCodeA.mid(31), "not 64 digits"},
        {QString(), "not 64 digits"},
        // Arabic-Indic digits are digits, but not the code's.
        {kCodeA.left(63) + QChar(0x0661), "not 64 digits"},
        {changed, "check digits"},
        {kCodeA.left(62) + "70", "check digits"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        EXPECT_EQ(codeFailure(row.text), row.failure);
        EXPECT_FALSE(BackupKeyCode::isValid(row.text));
    }
}

// A valid code, read as one number, leaves 1 modulo 97 in the vectors above. Changing a digit
// moves it by 1 to 9 times a power of ten, and swapping neighbours by 9 to 81 times one; neither
// is a multiple of 97, so the remainder must change.
TEST(BackupKeyCodeText, EverySingleDigitChangeAndAdjacentSwapFailsTheCheck) {
    const QString code = BackupKeyCode::generate();
    ASSERT_TRUE(BackupKeyCode::isValid(code));
    int changes = 0, swaps = 0;
    for (int i = 0; i < 64; ++i) {
        for (char16_t d = u'0'; d <= u'9'; ++d) {
            if (code[i] == QChar(d))
                continue;
            QString c = code;
            c[i] = QChar(d);
            EXPECT_EQ(codeFailure(c), "check digits") << i;
            ++changes;
        }
        // Swapping equal neighbours gives the same valid code, so those pairs are skipped.
        if (i < 63 && code[i] != code[i + 1]) {
            QString c = code;
            std::swap(c[i], c[i + 1]);
            EXPECT_EQ(codeFailure(c), "check digits") << i;
            ++swaps;
        }
    }
    // 64 positions with 9 other digits each.
    EXPECT_EQ(changes, 576);
    EXPECT_GT(swaps, 0);
}

// 256 is not a multiple of 10: without the redraw, digits 0 to 5 would each come from 26 byte
// values and 6 to 9 from only 25.
TEST(BackupKeyCodeText, GenerateRedrawsTheBiasedBytes) {
    // 250..255 are drawn again; the rest give their last decimal digit.
    std::vector<uint8_t> source = {250, 251, 252, 253, 254, 255, 249, 0, 17};
    for (int i = 0; i < 80; ++i)
        source.push_back(static_cast<uint8_t>(i * 7)); // 36 * 7 wraps to 252: one more redraw
    size_t at = 0;
    const QString code = BackupKeyCode::generate([&] { return source.at(at++); });
    // Seven redraws, six at the start and one for 252, plus 62 payload digits. The two check
    // digits are computed and take no bytes.
    EXPECT_EQ(at, 7u + 62u);
    // 249 gives 9, 0 gives 0 and 17 gives 7.
    EXPECT_EQ(code.left(3), QStringLiteral("907"));
    EXPECT_EQ(code,
              QStringLiteral("9070741852963074185296307418529630741853074185296307418529630758"));
    EXPECT_TRUE(BackupKeyCode::isValid(code));

    std::set<QString> seen;
    for (int i = 0; i < 20; ++i) {
        const QString g = BackupKeyCode::generate();
        EXPECT_EQ(g.size(), 64);
        EXPECT_TRUE(BackupKeyCode::isValid(g));
        seen.insert(g);
    }
    EXPECT_EQ(seen.size(), 20u);
}

TEST(BackupKeyDerivation, HkdfWithEmptySaltMatchesRfc5869Case3) {
    // 42 bytes are more than one 32-byte SHA-256 output, so the expansion has to run a second
    // block and cut it to 10 bytes.
    const Bytes okm = hkdfSha256(Bytes(22, '\x0b'), Bytes(), Bytes(), 42);
    EXPECT_EQ(okm, hexBytes("8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d"
                            "9d201395faa4b61a96c8"));
}

TEST(BackupKeyDerivation, CodeKeysAreStableAndDistinct) {
    const BackupKey a = keyFromCode(kCodeA);
    EXPECT_EQ(a.key.size(), 32);
    EXPECT_EQ(a.params, KdfParams::code());
    // Grouping spaces are dropped before derivation, so a code typed as displayed gives the same
    // key.
    EXPECT_EQ(keyFromCode(BackupKeyCode::format(kCodeA)), a);
    EXPECT_NE(keyFromCode(QString(62, u'0') + "98").key, a.key);
    EXPECT_THROW(keyFromCode(kCodeA.left(63)), BackupCodeFormatError);
}

TEST(BackupKeyDerivation, Argon2idVectors) {
    struct Row {
        const char* salt;
        // Passes, memory in KiB, lanes. KdfParams lists memory before passes, so the same numbers
        // appear in another order below.
        uint32_t t, m, p;
        const char* out;
    };
    const std::vector<Row> rows = {
        {"somesaltsomesalt", 3, 65536, 1,
         "7664ad4ba1a3c999fcdd0991ffc2270f78302d2383233db5e7befc85d1bb1819"},
        {"somesaltsomesalt", 1, 4096, 4,
         "71251dff51941e176c273d7be4fc7674b72c891c1aa6ef306fed41b3872c9f19"},
        {"somesalt", 2, 65536, 1,
         "09316115d5cf24ed5a15a31a3ba326e5cf32edc24702987c02b6566f61913cf7"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.out);
        EXPECT_EQ(argon2idRaw("password", row.salt, row.t, row.m, row.p), hexBytes(row.out));
    }
    // RFC 9106 section 5.3, with its secret and associated data.
    EXPECT_EQ(argon2idRaw(Bytes(32, '\x01'), Bytes(16, '\x02'), 3, 32, 4, Bytes(8, '\x03'),
                          Bytes(12, '\x04')),
              hexBytes("0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659"));
}

TEST(BackupKeyDerivation, PasswordKeysDeriveOnTheWorkerThread) {
    QThread* worker = nullptr;
    // The hook writes to a local variable, so it must be cleared before this test returns, or a
    // later derivation would write through a dangling reference.
    setArgon2WorkerHook([&] { worker = QThread::currentThread(); });
    // The same inputs as the second Argon2id vector, hence the same expected key.
    const KdfParams params{BackupKdf::password, 4096, 1, 4, Bytes("somesaltsomesalt")};
    const BackupKey key = kit::await(keyFromPassword(QStringLiteral("password"), params));
    setArgon2WorkerHook({});
    EXPECT_EQ(key.params, params);
    EXPECT_EQ(key.key,
              hexBytes("71251dff51941e176c273d7be4fc7674b72c891c1aa6ef306fed41b3872c9f19"));
    ASSERT_NE(worker, nullptr);
    EXPECT_NE(worker, QThread::currentThread());

    // A fresh salt gives another key for the same password.
    const KdfParams fresh = KdfParams::argon2id(1, 1, 1024);
    EXPECT_EQ(fresh.salt.size(), 16);
    // Each KdfParams::argon2id call draws its own salt; all other inputs are equal here.
    EXPECT_NE(kit::await(argon2id(QStringLiteral("password"), fresh)),
              kit::await(argon2id(QStringLiteral("password"), KdfParams::argon2id(1, 1, 1024))));
    const KdfParams defaults = KdfParams::argon2id();
    EXPECT_EQ(defaults.memoryKiB, 65536u);
    EXPECT_EQ(defaults.iterations, 3u);
    EXPECT_EQ(defaults.lanes, 1u);
}

TEST(BackupKeyDerivation, KeyForHeaderTakesTheHeadersKind) {
    BackupHeader code;
    code.params = KdfParams::code();
    EXPECT_EQ(kit::await(keyForHeader(code, kCodeA)), keyFromCode(kCodeA));
    try {
        // keyFromCode throws a format error for malformed digits, but through the header the
        // caller gets a refusal with wrongKey.
        kit::await(keyForHeader(code, QStringLiteral("1234")));
        ADD_FAILURE() << "derived";
    } catch (const BackupRefused& e) {
        EXPECT_EQ(e.problem(), BackupProblem::wrongKey);
    }
    BackupHeader password;
    password.params = {BackupKdf::password, 4096, 1, 4, Bytes("somesaltsomesalt")};
    EXPECT_EQ(kit::await(keyForHeader(password, QStringLiteral("password"))).key,
              hexBytes("71251dff51941e176c273d7be4fc7674b72c891c1aa6ef306fed41b3872c9f19"));
}

TEST(BackupKeyDerivation, PasswordLengthCountsUtf16Units) {
    EXPECT_TRUE(passwordTooShort(QStringLiteral("1234567")));
    EXPECT_FALSE(passwordTooShort(QStringLiteral("12345678")));
    // Four emoji are eight UTF-16 units.
    EXPECT_FALSE(passwordTooShort(QStringLiteral("\U0001F600\U0001F601\U0001F602\U0001F603")));
    // Six UTF-16 units, yet twelve UTF-8 bytes: a byte count would let this one through.
    EXPECT_TRUE(passwordTooShort(QStringLiteral("\U0001F600\U0001F601\U0001F602")));
}

TEST(BackupKeyJson, StoredKeysReadBackOrFail) {
    const BackupKey code = keyFromCode(kCodeA);
    const Json stored = code.toJson();
    // Thirty characters reach just into "salt", which fixes the field order, the compact form and
    // the zero costs of a code key.
    EXPECT_EQ(stored.dump().substr(0, 30), R"({"kdf":2,"m":0,"t":0,"p":0,"sa)");
    EXPECT_EQ(BackupKey::fromJson(stored), code);

    struct Row {
        const char* json;
        std::optional<BackupKdf> kdf; // none: the read fails
    };
    // The shared tail that completes each row's object, so the rows differ only in their
    // parameters.
    const char* key =
        R"("salt":"c29tZXNhbHRzb21lc2FsdA==","key":"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8="})";
    // An unknown kdf number such as 7 reads as password instead of failing. A string, a fraction
    // or a negative number in a numeric field is an error.
    const std::vector<Row> rows = {
        {R"({"kdf":1,"m":65536,"t":3,"p":1,)", BackupKdf::password},
        {R"({"kdf":2,"m":0,"t":0,"p":0,)", BackupKdf::code},
        {R"({"kdf":7,"m":0,"t":0,"p":0,)", BackupKdf::password},
        {R"({"kdf":1,"m":"65536","t":3,"p":1,)", std::nullopt},
        {R"({"kdf":1,"m":65536.5,"t":3,"p":1,)", std::nullopt},
        {R"({"kdf":1,"m":-1,"t":3,"p":1,)", std::nullopt},
        {R"({"kdf":"2","m":0,"t":0,"p":0,)", std::nullopt},
    };
    for (const Row& row : rows) {
        const std::string text = std::string(row.json) + key;
        SCOPED_TRACE(text);
        const Json j = Json::parse(text);
        if (!row.kdf) {
            EXPECT_THROW(BackupKey::fromJson(j), JsonFormatError);
            continue;
        }
        const BackupKey k = BackupKey::fromJson(j);
        EXPECT_EQ(k.params.kdf, *row.kdf);
        EXPECT_EQ(k.params.salt, Bytes("somesaltsomesalt"));
        EXPECT_EQ(k.key.size(), 32);
    }
    // In turn: no salt, a key whose base64 is one character short of a full group, and a key that
    // is not a string.
    for (const char* broken : {R"({"kdf":1,"m":1,"t":1,"p":1,"key":"AAAA"})",
                               R"({"kdf":1,"m":1,"t":1,"p":1,"salt":"AAAA","key":"AAA"})",
                               R"({"kdf":1,"m":1,"t":1,"p":1,"salt":"AAAA","key":5})"}) {
        SCOPED_TRACE(broken);
        EXPECT_THROW(BackupKey::fromJson(Json::parse(broken)), JsonFormatError);
    }
    // The parameters can be read from the whole stored key object; the extra "key" field does not
    // disturb them.
    EXPECT_EQ(KdfParams::fromJson(stored), code.params);
}

} // namespace
