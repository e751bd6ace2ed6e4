// Sharing a profile: the card's link and colours, copy and send, and the picture written into
// the private folder under a safe name, never through a planted link.
#include "kit/temp_dir.h"
#include "linking/qr_code_item.h"
#include "profiles_public/share_profile.h"
#include "profiles_world.h"
#include "shell/share_targets.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QVariantMap>
#include <filesystem>

namespace {

// Replaces the clipboard, the folder and the system share with recorders. The seams capture the
// fixture, so a screen must not outlive it; the tests keep their screens as locals.
struct ShareProfile : ProfilesWorld {
    kit::TempDir dir;
    QStringList copied;
    QList<QPair<QString, QString>> shared;

    // A fixed web base makes the expected links exact.
    ProfilesEnv webEnv() {
        ProfilesEnv e = env();
        e.webBase = QStringLiteral("https://web.varnok.invalid");
        return e;
    }
    ShareProfileScreen::Seams seams() {
        ShareProfileScreen::Seams s;
        s.copy = [this](const QString& text) { copied << text; };
        s.folder = [this] { return std::optional<QString>(dir.path()); };
        // Finishes at once and reports success, leaving the path and text for the test to compare.
        s.shareFile = [this](QString path, QString text) -> QCoro::Task<bool> {
            shared << qMakePair(path, text);
            co_return true;
        };
        return s;
    }
    static PublicProfile alice(const char* handle = "alice_e2e") {
        PublicProfile p;
        p.handle = QString::fromLatin1(handle);
        p.displayName = QStringLiteral("Alice");
        return p;
    }
};

} // namespace

// Replacement goes character by character: in "C:x" both the capital and the colon are replaced,
// giving "__x". Dots inside a handle stay, so "a/../b" gives "a_.._b", which is harmless as a name
// once the slashes are gone. A handle that is only ".." or is empty becomes a single underscore,
// and 31 characters are kept uncut.
TEST(SharePictureNames, EveryCharacterOutsideTheHandleAlphabetBecomesAnUnderscore) {
    struct Case {
        QString handle;
        QString name;
    };
    const std::vector<Case> cases{
        {"alice", "varnok-alice.png"},
        {"a/../b", "varnok-a_.._b.png"},
        {"C:x", "varnok-__x.png"},
        {"ab", "varnok-ab.png"},
        {QString(31, u'z'), "varnok-" + QString(31, u'z') + ".png"},
        {"..", "varnok-_.png"},
        {"", "varnok-_.png"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sharePictureName(c.handle), c.name) << c.handle.toStdString();
}

TEST_F(ShareProfile, ThePictureStaysInsideTheFolderAndAPlantedLinkIsReplacedNotFollowed) {
    for (const char* handle : {"alice", "a/../b", "C:x", "ab"}) {
        const std::optional<QString> path =
            writeSharePicture(dir.path(), QString::fromLatin1(handle), "png-bytes");
        ASSERT_TRUE(path) << handle;
        // The file's parent must be the folder itself, so neither a subfolder nor a parent folder
        // is accepted.
        EXPECT_EQ(QFileInfo(*path).absolutePath(), QFileInfo(dir.path()).absoluteFilePath())
            << handle;
    }
    kit::TempDir elsewhere;
    const QString target = elsewhere.path() + "/precious.txt";
    elsewhere.write(QStringLiteral("precious.txt"), "keep me");
    const QString planted = dir.path() + "/varnok-bob.png";
    // Sits under exactly the name that the handle bob produces. Writing through it would overwrite
    // the file in the other folder, so both files are read back below.
    std::filesystem::create_symlink(target.toStdString(), planted.toStdString());
    const std::optional<QString> path = writeSharePicture(dir.path(), "bob", "new picture");
    ASSERT_TRUE(path);
    EXPECT_FALSE(QFileInfo(*path).isSymLink());
    EXPECT_EQ(dir.read(QStringLiteral("varnok-bob.png")), QByteArray("new picture"));
    EXPECT_EQ(elsewhere.read(QStringLiteral("precious.txt")), QByteArray("keep me"));
    // An older picture of the same name is replaced.
    ASSERT_TRUE(writeSharePicture(dir.path(), "bob", "newer"));
    EXPECT_EQ(dir.read(QStringLiteral("varnok-bob.png")), QByteArray("newer"));
    // Empty bytes give no path, so a failed encoding cannot pass for a saved picture.
    EXPECT_FALSE(writeSharePicture(dir.path(), "bob", QByteArray()));
}

// The link is the web base, then /r/ and the handle; the shown form drops the scheme.
TEST_F(ShareProfile, TheCardShowsTheLinkAndTheChosenColour) {
    ShareProfileScreen s(webEnv(), alice(), seams());
    EXPECT_EQ(s.link(), QStringLiteral("https://web.varnok.invalid/r/alice_e2e"));
    EXPECT_EQ(s.linkShown(), QStringLiteral("web.varnok.invalid/r/alice_e2e"));
    EXPECT_EQ(s.shareText(),
              QStringLiteral("@alice_e2e on Varnok: https://web.varnok.invalid/r/alice_e2e"));
    EXPECT_EQ(s.qrLabel(), QStringLiteral("QR code for @alice_e2e's profile"));
    struct Case {
        int index;
        const char* fill;
        const char* ink;
    };
    for (const Case c : {Case{0, "#3A2160", "#FFFFFF"}, Case{1, "#FF5A3C", "#FFFFFF"},
                         Case{2, "#F2C14E", "#22113D"}}) {
        s.setColorIndex(c.index);
        EXPECT_EQ(s.cardFill(), QString::fromLatin1(c.fill));
        EXPECT_EQ(s.cardInk(), QString::fromLatin1(c.ink));
        // Keys count from 0 and labels from 1: index 0 has the key share-color-0 and the label
        // "Card colour 1".
        const QVariantMap swatch = s.swatches()[c.index].toMap();
        EXPECT_EQ(swatch["key"], QStringLiteral("share-color-%1").arg(c.index));
        EXPECT_TRUE(swatch["chosen"].toBool());
        EXPECT_EQ(swatch["label"], QStringLiteral("Card colour %1").arg(c.index + 1));
    }
    // One past the last colour; the index stays at 2, where the loop left it.
    s.setColorIndex(3);
    EXPECT_EQ(s.colorIndex(), 2);
}

// Copy takes the bare link, while send passes the whole share text.
TEST_F(ShareProfile, CopyAndSendUseTheLinkAndSendOnlyWithTheChatHook) {
    ShareProfileScreen without(webEnv(), alice(), seams());
    EXPECT_FALSE(without.showSendInChat());
    kit::await(without.sendInChat());
    without.copy();
    EXPECT_EQ(copied, QStringList{"https://web.varnok.invalid/r/alice_e2e"});
    // Exactly one snackbar, from the copy: sending without a hook ends quietly.
    EXPECT_EQ(said, QStringList{englishDiscover().linkCopied()});

    QStringList sent;
    // What the chat hook reports back: false stands for a cancelled send, true for a completed
    // one.
    bool answer = false;
    int owner = 0;
    // The lambda refers to locals of this test, so the hook has to be cleared before they go out
    // of scope. The address of owner serves only as the token for that.
    shareToChatHook().install(&owner, [&](QString text) -> QCoro::Task<bool> {
        sent << text;
        co_return answer;
    });
    ShareProfileScreen with(webEnv(), alice(), seams());
    EXPECT_TRUE(with.showSendInChat());
    kit::await(with.sendInChat());
    EXPECT_EQ(said.size(), 1); // a cancelled send says nothing
    answer = true;
    kit::await(with.sendInChat());
    shareToChatHook().clearIfHeldBy(&owner);
    EXPECT_EQ(sent.size(), 2);
    EXPECT_EQ(sent.last(), with.shareText());
    EXPECT_EQ(said.last(), QStringLiteral("Sent"));
}

// The screen asks for a picture by signal and waits; the test plays the view and hands the image
// to captured(). Saving stays on until the file has been written and shared, or the capture has
// failed.
TEST_F(ShareProfile, SavingWritesThePictureAndANullCaptureSaysLoadFailed) {
    ShareProfileScreen s(webEnv(), alice(), seams());
    QSignalSpy wanted(&s, &ShareProfileScreen::captureWanted);
    s.tapSaveImage();
    s.tapSaveImage(); // a second tap while saving does nothing
    EXPECT_EQ(wanted.count(), 1);
    EXPECT_EQ(wanted.first().first().toReal(), 3.0);
    QImage card(30, 30, QImage::Format_ARGB32);
    card.fill(Qt::white);
    s.captured(card);
    ASSERT_TRUE(until([&] { return !s.saving(); }));
    ASSERT_EQ(shared.size(), 1);
    EXPECT_EQ(shared[0].first, dir.path() + "/varnok-alice_e2e.png");
    EXPECT_EQ(shared[0].second, s.shareText());
    // Reading the file back as an image shows that real picture data was written, at the captured
    // size.
    EXPECT_EQ(QImage(shared[0].first).size(), QSize(30, 30));

    s.tapSaveImage();
    // A null image ends the save with the load-failed text and shares nothing, so the count stays
    // at 1 from the first save.
    s.captured(QImage());
    ASSERT_TRUE(until([&] { return !s.saving(); }));
    EXPECT_EQ(said.last(), englishDiscover().loadFailed());
    EXPECT_EQ(shared.size(), 1);
}

// Leaving out the level must give the same modules as M. H carries more error correction than M,
// so the same link needs a larger grid.
TEST(ProfileQrLevels, TheDefaultLevelKeepsTheLinkingCodesAndHHoldsMoreModules) {
    const QString link = QStringLiteral("https://web.varnok.invalid/r/alice_e2e");
    const QrMatrix m = encodeQr(link);
    const QrMatrix alsoM = encodeQr(link, QrLevel::M);
    EXPECT_EQ(m.width, alsoM.width);
    EXPECT_EQ(m.dark, alsoM.dark);
    const QrMatrix h = encodeQr(link, QrLevel::H);
    EXPECT_GT(h.width, m.width);
}
