/*
 * Checks the finished build from outside: the paths handed over in environment variables must lead
 * to the expected files under bin, and the MLS library must not link to Qt.
 */
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <gtest/gtest.h>

namespace {

QString envPath(const char* name) {
    return qEnvironmentVariable(name);
}

} // namespace

TEST(BuiltTree, DeliverablesSitWhereTheHostLooksForThem) {
    const QString bin = QStringLiteral(VARNOK_BUILD_DIR) + "/bin";
    struct Row {
        const char* env;
        QString expected;
    } rows[] = {
        {"VARNOK_HOST_PATH", bin + "/varnok"},
        {"VARNOK_DEVSERVER_PATH", bin + "/varnok-devserver"},
        {"QUILLMOOR_MLS_PATH", bin + "/libquillmoor_mls.so"},
        {"VARNOK_APP_PATH", bin + "/data/app.so"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(QFileInfo(envPath(row.env)).canonicalFilePath(),
                  QFileInfo(row.expected).canonicalFilePath())
            << row.env;
        // Needed beside the comparison above: canonicalFilePath is empty for a missing file, so
        // two missing files would compare equal.
        EXPECT_TRUE(QFileInfo::exists(row.expected)) << row.expected.toStdString();
    }
}

TEST(BuiltTree, NativeLibraryNeedsNoQt) {
    QProcess readelf;
    readelf.start("readelf", {"-d", envPath("QUILLMOOR_MLS_PATH")});
    ASSERT_TRUE(readelf.waitForFinished(30000));
    // A failed readelf prints no library names, which would let the check for Qt below pass for
    // nothing.
    ASSERT_EQ(readelf.exitCode(), 0);
    const QString out = QString::fromUtf8(readelf.readAllStandardOutput());
    EXPECT_FALSE(out.contains("libQt", Qt::CaseInsensitive)) << out.toStdString();
}
