/*
 * Holds the in-memory fake and the platform's secret store to one contract, so that tests built on
 * the fake can rely on the same answers. Typed tests run the shared cases against both. A further
 * case writes a unique value to the platform store and then searches the files below the app's
 * folders for it.
 */
#include "kit/await.h"
#include "kit/fake_secure_values.h"
#include "platform/ids.h"
#include "storage/platform_secure_values.h"

#include <QDirIterator>
#include <QFile>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <memory>

// Runs under tests/kit/with-keyring: a throwaway, unlocked secret store on a private bus.
namespace {

// A fresh object is made for each case, but the platform's entries can outlast it, so cases use
// unique keys and remove them at the end.
template <typename T> class SecureValuesContract : public ::testing::Test {
protected:
    T values;
};

using Stores = ::testing::Types<kit::FakeSecureValues, PlatformSecureValues>;
TYPED_TEST_SUITE(SecureValuesContract, Stores);

TYPED_TEST(SecureValuesContract, ReadWriteOverwriteDeleteAnswerAlike) {
    // A new id in each key keeps entries left by an earlier run from being read here.
    const QString keys[] = {QStringLiteral("varnok.test.a.") + newId(),
                            QStringLiteral("varnok.test.b.") + newId()};
    for (const QString& key : keys) {
        EXPECT_EQ(kit::await(this->values.read(key)), std::nullopt);
        kit::await(this->values.remove(key)); // absent is no error
        kit::await(this->values.write(key, "first"));
        kit::await(this->values.write(key, "second"));
    }
    // Two keys do not share a value.
    kit::await(this->values.write(keys[1], "other"));
    EXPECT_EQ(kit::await(this->values.read(keys[0])), QString("second"));
    EXPECT_EQ(kit::await(this->values.read(keys[1])), QString("other"));
    for (const QString& key : keys) {
        kit::await(this->values.remove(key));
        EXPECT_EQ(kit::await(this->values.read(key)), std::nullopt);
    }
    kit::await(this->values.write(keys[0], ""));
    EXPECT_EQ(kit::await(this->values.read(keys[0])), QString(""));
    kit::await(this->values.remove(keys[0]));
}

// An insecure fallback would put the value in a settings file below the app's folders.
TEST(PlatformSecureValuesTest, SecretNeverLandsInAFileBelowTheAppFolders) {
    PlatformSecureValues values;
    const QString key = QStringLiteral("varnok.test.clear.") + newId();
    const QByteArray secret = "secret-" + newId().toLatin1();
    kit::await(values.write(key, QString::fromLatin1(secret)));
    // Stops here if the value was not stored, since the search below would then prove nothing.
    // Comparing inside ASSERT_TRUE keeps the value out of the failure message.
    ASSERT_TRUE(kit::await(values.read(key)) == QString::fromLatin1(secret));

    QStringList roots;
    // The roots can lie inside one another, so a file may be read and counted more than once.
    for (auto location : {QStandardPaths::AppConfigLocation, QStandardPaths::AppDataLocation,
                          QStandardPaths::GenericConfigLocation, QStandardPaths::HomeLocation})
        roots << QStandardPaths::writableLocation(location);
    int scanned = 0;
    for (const QString& root : roots) {
        QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            // Files that cannot be opened are passed over and not counted.
            if (!file.open(QIODevice::ReadOnly))
                continue;
            ++scanned;
            EXPECT_FALSE(file.readAll().contains(secret)) << "a file holds the secret in clear";
        }
    }
    kit::await(values.remove(key));
    EXPECT_EQ(kit::await(values.read(key)), std::nullopt);
    // Recorded in the test report, so that a run that searched few files or none can be
    // recognised.
    RecordProperty("files_scanned", scanned);
}

} // namespace
