/*
 * Drives the profile editor's model without a screen or real files. The rig supplies callbacks
 * that record what the model saves, says, closes and reads, and a clock that moves when told. A
 * test fills in the rig, calls make(), acts on the model and then spins the event loop, since
 * saving and photo preparation finish later than the call that starts them. What is checked before
 * the spin is therefore what happens at once.
 */
#include "kit/await.h"
#include "kit/debug_lines.h"
#include "kit/manual_clock.h"
#include "media/open_file_request.h"
#include "profile/edit_profile_model.h"
#include "profile/profile.h"

#include <QBuffer>
#include <QImage>
#include <QUrl>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// 2026-01-01T00:00:00Z in microseconds, the stamp of the profile an editor starts from.
const Time kEditAt{1767225600LL * 1000000LL, true};

// Encodes a one-colour picture in memory, so the tests need no image files and can choose the
// dimensions.
Bytes jpegOfSize(int width, int height) {
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    Bytes out;
    // The buffer writes straight into out, which holds the encoded file once save() returns.
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPEG");
    return out;
}

// An editor over a recording engine, a spy file system and the manual clock.
struct ProfileEditorRig {
    // The callbacks capture the rig by its address, so it must stay where it is once make() has
    // run.
    kit::ManualClock clock;
    std::optional<Profile> start;
    QList<Profile> saved;
    bool saveFails = false;
    int closes = 0;
    QStringList said;
    qint64 fileSize = 1000;
    Bytes fileBytes;
    int reads = 0;
    // Declared last and so destroyed first, while the fields its callbacks use are still alive.
    std::unique_ptr<EditProfileModel> model;

    // start is copied into the inputs here, so it has to be set before the call. saveFails,
    // fileSize and fileBytes are read when a callback runs and may change later.
    EditProfileModel& make() {
        EditProfileModel::Inputs in;
        in.accountId = QStringLiteral("acc-me");
        in.start = start;
        in.setMyProfile = [this](Profile profile) -> QCoro::Task<void> {
            // Recorded before the throw, so a failed attempt still shows up in saved.
            saved << profile;
            if (saveFails)
                throw std::runtime_error("store full");
            // Makes the lambda a coroutine; without it the body would be a plain function that
            // returns no task.
            co_return;
        };
        in.close = [this] { ++closes; };
        in.say = [this](const QString& text) { said << text; };
        in.clock = &clock;
        // Size and contents are separate calls, which lets a test see that a file was refused by
        // its size before anything was read.
        in.sizeOf = [this](const QString&) { return fileSize; };
        in.read = [this](const QString&) {
            ++reads;
            return fileBytes;
        };
        model = std::make_unique<EditProfileModel>(std::move(in));
        return *model;
    }
    // Picks a file through the open-file request and waits for the preparation.
    void pick() {
        model->choosePhoto();
        // Gives the model a turn to open the request before it is answered.
        kit::spin();
        ASSERT_TRUE(model->openFile().asking());
        // Busy on, then off again once the preparation has ended.
        int changes = 0;
        // Connected before the answer, so the change to busy is not missed. Waiting for "not busy"
        // alone could succeed before the work had begun.
        const auto watch =
            QObject::connect(model.get(), &EditProfileModel::changed, [&] { ++changes; });
        model->openFile().accept(QUrl::fromLocalFile(QStringLiteral("/pictures/me.jpg")));
        const bool ended = kit::eventually([&] { return changes >= 2 && !model->busy(); });
        // The handler refers to a local variable, so it has to go before this method returns, also
        // when the assertion below fails.
        QObject::disconnect(watch);
        ASSERT_TRUE(ended);
    }
};

TEST(EditProfileTest, SavingCleansTheTextsKeepsThePhotoAndClosesAtOnce) {
    struct Case {
        const char* name;
        const char* about;
        bool keepPhoto;
        // The expected texts show the cleaning: line breaks and tabs become single spaces, the
        // ends are trimmed and U+200F is dropped. A field left blank is saved as no value, not as
        // empty text.
        std::optional<QString> savedName;
        std::optional<QString> savedAbout;
    };
    const Case cases[] = {
        {"Ada", "Counting engines", true, QString("Ada"), QString("Counting engines")},
        {"   ", "", true, std::nullopt, std::nullopt},
        {"Ada\nLovelace\u200F", " two\tlines\n", true, QString("Ada Lovelace"),
         QString("two lines")},
        {"Ada", "x", false, QString("Ada"), QString("x")},
    };
    for (const Case& c : cases) {
        ProfileEditorRig rig;
        rig.start = Profile(kEditAt, QString("Old"), jpegOfSize(4, 4), QString("was"));
        EditProfileModel& model = rig.make();
        EXPECT_EQ(model.name(), "Old");
        EXPECT_EQ(model.about(), "was");
        EXPECT_TRUE(model.hasPhoto());
        model.setName(QString::fromUtf8(c.name));
        model.setAbout(QString::fromUtf8(c.about));
        if (!c.keepPhoto)
            model.removePhoto();
        // Time passes between opening and saving, so the stamp checked below must be taken at the
        // save.
        rig.clock.advance(std::chrono::seconds(5));
        model.save();
        // Checked before the loop spins: closing does not wait for the store.
        EXPECT_EQ(rig.closes, 1) << c.name;
        kit::spin();
        ASSERT_EQ(rig.saved.size(), 1) << c.name;
        const Profile& saved = rig.saved[0];
        EXPECT_EQ(saved.displayName(), c.savedName) << c.name;
        EXPECT_EQ(saved.about(), c.savedAbout) << c.name;
        EXPECT_EQ(saved.photo().has_value(), c.keepPhoto) << c.name;
        EXPECT_EQ(saved.at(), rig.clock.now());
        model.save();
        kit::spin();
        EXPECT_EQ(rig.saved.size(), 1) << "one save per screen";
    }
}

TEST(EditProfileTest, TheFieldsStopAtTheirLimitsAndCountWhatIsTyped) {
    ProfileEditorRig rig;
    EditProfileModel& model = rig.make();
    EXPECT_EQ(model.nameCounter(), "0/40");
    model.setName(QString(41, u'a'));
    EXPECT_EQ(model.name().size(), 40) << "a pasted longer name is cut by the field";
    EXPECT_EQ(model.nameCounter(), "40/40");
    model.setAbout(QString(150, u'b'));
    EXPECT_EQ(model.about().size(), 140);
    EXPECT_EQ(model.aboutCounter(), "140/140");
}

TEST(EditProfileTest, ThePreviewFollowsTheCleanedNameAndThePhoto) {
    ProfileEditorRig rig;
    EditProfileModel& model = rig.make();
    EXPECT_EQ(model.previewInitials(), "?") << "no name: the avatar's fallback";
    // Initials come from the cleaned name, so the extra spaces neither add an empty word nor hide
    // the second one.
    model.setName(QStringLiteral("  grace   hopper "));
    EXPECT_EQ(model.previewInitials(), "GH");
    model.setName(QStringLiteral("   "));
    EXPECT_EQ(model.previewInitials(), "?");
    EXPECT_TRUE(model.previewPhoto().isEmpty());
    rig.fileBytes = jpegOfSize(40, 30);
    rig.pick();
    EXPECT_FALSE(model.previewPhoto().isEmpty());
}

TEST(EditProfileTest, APickedPictureIsPreparedElseRefusedKeepingThePhotoBefore) {
    struct Case {
        const char* what;
        qint64 size;
        Bytes bytes;
        bool taken;
        int reads;
        // The prepared square's side.
        int side;
    };
    // 2000 by 1500 comes out as a square of 256, while 8 by 8 stays at 8: small pictures are not
    // enlarged. An empty file is still read and then refused, but one byte over the limit means no
    // read at all.
    const Case cases[] = {
        {"a large photo", 4000000, jpegOfSize(2000, 1500), true, 1, 256},
        {"no picture", 100, Bytes("not a picture"), false, 1, 0},
        {"an empty file", 0, Bytes(), false, 1, 0},
        {"over 30 MiB", EditProfileModel::kMaxPickedBytes + 1, jpegOfSize(8, 8), false, 0, 0},
        {"exactly 30 MiB", EditProfileModel::kMaxPickedBytes, jpegOfSize(8, 8), true, 1, 8},
    };
    for (const Case& c : cases) {
        ProfileEditorRig rig;
        const Bytes before = jpegOfSize(6, 6);
        rig.start = Profile(kEditAt, QString("Me"), before);
        EditProfileModel& model = rig.make();
        // The reported size is independent of the bytes, so the limit is tested with a tiny
        // picture instead of 30 MiB of data.
        rig.fileSize = c.size;
        rig.fileBytes = c.bytes;
        rig.pick();
        EXPECT_EQ(rig.reads, c.reads) << c.what;
        if (c.taken) {
            EXPECT_TRUE(model.error().isEmpty()) << c.what;
            ASSERT_TRUE(model.photo()) << c.what;
            // The old photo is 6 by 6, so different bytes show that the new picture took its
            // place.
            EXPECT_NE(*model.photo(), before) << c.what;
            EXPECT_LE(model.photo()->size(), Profile::kMaxPhotoBytes) << c.what;
            EXPECT_EQ(QImage::fromData(*model.photo()).size(), QSize(c.side, c.side)) << c.what;
        } else {
            EXPECT_EQ(model.error(), "That picture couldn't be used. Try another one.") << c.what;
            // A refusal leaves the earlier photo in place rather than clearing it.
            EXPECT_EQ(model.photo(), before) << c.what;
        }
    }
}

TEST(EditProfileTest, AGoodPictureAfterABadOneClearsTheErrorAndNoFileChangesNothing) {
    ProfileEditorRig rig;
    EditProfileModel& model = rig.make();
    rig.fileBytes = Bytes("nope");
    rig.pick();
    EXPECT_FALSE(model.error().isEmpty());
    rig.fileBytes = jpegOfSize(20, 20);
    rig.pick();
    EXPECT_TRUE(model.error().isEmpty());
    EXPECT_TRUE(model.hasPhoto());

    // The third choice is cancelled, so the count of reads stays at the two picks above.
    model.choosePhoto();
    kit::spin();
    model.openFile().cancel();
    kit::spin();
    EXPECT_FALSE(model.busy());
    EXPECT_EQ(rig.reads, 2) << "a cancelled choice reads nothing";
}

TEST(EditProfileTest, AFailedSaveStillClosesAndIsToldOnce) {
    ProfileEditorRig rig;
    rig.saveFails = true;
    EditProfileModel& model = rig.make();
    model.setName(QStringLiteral("Ada"));
    // Starts collecting before the save, so the line about the failure is caught.
    kit::DebugLines lines;
    model.save();
    EXPECT_EQ(rig.closes, 1);
    // The editor is gone before the loop runs again, as when its screen has closed. The failure
    // still has to reach the user through say.
    rig.model.reset();
    kit::spin();
    EXPECT_EQ(rig.said, QStringList{"Something went wrong. Try again."});
    // The expected line names the type of the exception and not its text, "store full".
    EXPECT_TRUE(lines.lines.contains("profile not saved (std::runtime_error)"))
        << lines.lines.join("\n").toStdString();
}

TEST(EditProfileTest, BackDiscardsEverythingAndEndsAnOpenChoice) {
    ProfileEditorRig rig;
    EditProfileModel& model = rig.make();
    model.setName(QStringLiteral("Changed"));
    model.choosePhoto();
    kit::spin();
    ASSERT_TRUE(model.openFile().asking());
    model.back();
    kit::spin();
    // Going back also ends the pending request, so no file choice is left open behind a closed
    // editor.
    EXPECT_FALSE(model.openFile().asking());
    EXPECT_EQ(rig.closes, 1);
    EXPECT_TRUE(rig.saved.isEmpty());
}

} // namespace
