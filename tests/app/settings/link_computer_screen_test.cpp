/*
 * Feeds scanned texts to a LinkComputerScreen and follows them through preview, confirmation,
 * optional owner check and approval. The fixture's callbacks take the place of the server, the
 * lock and the surrounding app: they record what the screen asks for and answer from fields the
 * test sets. scan() hands in a code as the camera would, and answerConfirm() continues from the
 * question. Approvals are recorded in LinkedDeviceWatch outside the screen, so they are cleared
 * around every test.
 */
#include "api/api_error.h"
#include "kit/await.h"
#include "kit/manual_clock.h"
#include "scanner/frame_source.h"
#include "settings/link_computer_screen.h"
#include "settings/linked_device_watch.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <gtest/gtest.h>
#include <optional>

namespace {

const QString kUuid = QStringLiteral("6f1c2d3e-4a5b-4c6d-8e7f-0123456789ab");
// Built from kUuid, which must stay above it: constants in one file are initialised in order.
const QString kCode = "varnok-link:1:" + kUuid;

using kit::spin;

class LinkScreen : public ::testing::Test {
protected:
    kit::ManualClock clock;
    QStringList previews;
    QStringList approvals;
    std::optional<ApiError> previewFails;
    std::optional<ApiError> approveFails;
    bool previewMalformed = false;
    bool appLock = false;
    // Both no value and false refuse the owner check.
    std::optional<bool> unlockAnswer = true;
    QStringList unlockReasons;
    // Has no value while the screen is open, then holds what it closed with. EXPECT_FALSE(closed)
    // therefore means "not closed yet", while EXPECT_EQ(closed, false) means "closed without
    // linking".
    std::optional<bool> closed;
    QStringList said;
    std::unique_ptr<LinkComputerScreen> screen;
    int changes = 0;

    void SetUp() override { fresh(); }
    // A new screen and a clean record, for each row of a table.
    void fresh() {
        // The approvals belong to no screen object, so replacing the screen would not clear them.
        LinkedDeviceWatch::forgetApprovals();
        previews.clear();
        approvals.clear();
        previewFails.reset();
        approveFails.reset();
        previewMalformed = false;
        appLock = false;
        unlockAnswer = true;
        unlockReasons.clear();
        closed.reset();
        said.clear();
        changes = 0;
        screen.reset();
        LinkComputerScreen::Deps deps;
        // The callbacks below contain no wait, so each finishes within the call that starts it.
        // The id is recorded before a failure is thrown, which lets a test count refused requests
        // as well.
        deps.preview = [this](QString id) -> QCoro::Task<LinkPreview> {
            previews << id;
            if (previewFails)
                throw *previewFails;
            // Stands for an answer that can't be read: an exception that is not an ApiError, which
            // the screen has to handle too.
            if (previewMalformed)
                throw std::invalid_argument("device_name");
            co_return LinkPreview{QStringLiteral("Work laptop"), QStringLiteral("macos")};
        };
        deps.approve = [this](QString id) -> QCoro::Task<void> {
            approvals << id;
            if (approveFails)
                throw *approveFails;
            co_return;
        };
        deps.appLockOn = [this] { return appLock; };
        deps.deviceUnlock = [this](QString reason) -> QCoro::Task<bool> {
            unlockReasons << reason;
            co_return unlockAnswer.value_or(false);
        };
        deps.close = [this](bool linked) { closed = linked; };
        deps.say = [this](const QString& text) { said << text; };
        deps.slot = QStringLiteral("s1");
        deps.clock = &clock;
        // The source is given no picture; codes reach the screen through scan() instead.
        screen = std::make_unique<LinkComputerScreen>(std::move(deps),
                                                      std::make_unique<ImageFrameSource>());
        QObject::connect(screen.get(), &LinkComputerScreen::changed, [this] { ++changes; });
    }
    // Keeps the last approval from showing up in whatever test runs next in this process.
    void TearDown() override { LinkedDeviceWatch::forgetApprovals(); }
    // spin() lets the preview that the code started run on to its result, so a test can check
    // right after the call.
    void scan(const QString& text) {
        screen->onCode(text);
        spin();
    }
};

} // namespace

// Case and outer spaces don't matter, and parts after the id are dropped. Another version number,
// an id without dashes, a missing id and a web address all give the error without a request.
TEST_F(LinkScreen, OnlyLinkCodesReachThePreviewWithTheIdInLowerCase) {
    struct Row {
        QString text;
        std::optional<QString> id;
    } rows[] = {
        {"VARNOK-LINK:1:" + kUuid.toUpper(), kUuid},
        {"  " + kCode + ":extra  ", kUuid},
        {"varnok-link:2:" + kUuid, std::nullopt},
        {"varnok-link:1:" + QString(kUuid).remove(u'-'), std::nullopt},
        {"varnok-link:1", std::nullopt},
        {"https://example.org/", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        // Needed in each row, because a screen that still shows a confirmation ignores the next
        // code.
        fresh();
        scan(row.text);
        if (row.id) {
            EXPECT_EQ(previews, QStringList{*row.id});
            EXPECT_TRUE(screen->confirmShown());
            EXPECT_TRUE(screen->error().isEmpty());
        } else {
            EXPECT_TRUE(previews.isEmpty());
            EXPECT_EQ(screen->error(), "This is not a Varnok link code.");
        }
    }
}

TEST_F(LinkScreen, AWebAddressScannedTwiceShowsTheErrorOnce) {
    scan(QStringLiteral("https://example.org/"));
    // Taken after the first error, so that any further signal from the second scan shows up as a
    // difference.
    const int after = changes;
    scan(QStringLiteral("https://example.org/"));
    EXPECT_EQ(changes, after) << "the same failed code changes nothing";
    EXPECT_EQ(screen->error(), "This is not a Varnok link code.");
}

TEST_F(LinkScreen, TheSameExpiredCodeTwiceSendsOnePreview) {
    previewFails = ApiError(404, QStringLiteral("not_found"));
    scan(kCode);
    scan(kCode);
    EXPECT_EQ(previews.size(), 1);
    EXPECT_EQ(screen->error(),
              "The code has expired or was already used. Show a new code on the computer.");
    // The screen was free to take a code, so the second scan was dropped because that code had
    // already failed, not because the first was still being handled.
    EXPECT_FALSE(screen->busy());
    EXPECT_FALSE(closed);
}

// Each refusal of the preview or the approval against the text under the camera.
TEST_F(LinkScreen, RefusalsShowTheirTextAndScanningGoesOn) {
    struct Row {
        const char* name;
        // At most one of these is set in a row. A refusal of the approval needs a preview that
        // succeeds, so such a row passes the confirmation first.
        std::optional<ApiError> preview, approve;
        bool malformed;
        const char* text;
    } rows[] = {
        {"expired",
         ApiError(404, "not_found"),
         {},
         false,
         "The code has expired or was already used. Show a new code on the computer."},
        {"too many",
         {},
         ApiError(409, "too_many_devices"),
         false,
         "You already have 4 computers linked. Unlink one first."},
        {"a 404 before the code",
         {},
         ApiError(404, "too_many_devices"),
         false,
         "The code has expired or was already used. Show a new code on the computer."},
        {"try later", {}, ApiError(429, "retry_later"), false, "Too many tries. Try again later."},
        {"server fault", {}, ApiError(500, "internal"), false, "Something went wrong. Try again."},
        {"offline", ApiError::network(), {}, false, "Something went wrong. Try again."},
        {"malformed preview", {}, {}, true, "Something went wrong. Try again."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fresh();
        previewFails = row.preview;
        approveFails = row.approve;
        previewMalformed = row.malformed;
        scan(kCode);
        // Not shown when the preview failed; the error is then already in place and there is
        // nothing to answer.
        if (screen->confirmShown()) {
            screen->answerConfirm(true);
            spin();
        }
        EXPECT_EQ(screen->error(), row.text);
        EXPECT_FALSE(screen->busy());
        EXPECT_FALSE(closed);
        // A refused approval must leave no record behind.
        EXPECT_TRUE(LinkedDeviceWatch::approvalsOf("s1").isEmpty());
    }
}

// The preview's answer supplies the name and platform in the question, the icon and later the
// record.
TEST_F(LinkScreen, AnApprovedLinkIsRecordedAnnouncedAndClosesWithTrue) {
    scan(kCode);
    ASSERT_TRUE(screen->confirmShown());
    EXPECT_EQ(screen->confirmIcon(), "laptop-mac");
    EXPECT_EQ(screen->confirmTitle(), "Link this computer to your account?");
    EXPECT_EQ(screen->confirmBody(), "Work laptop · macOS will be able to read and send your "
                                     "messages until you unlink it.");
    EXPECT_EQ(screen->approveText(), "Link");
    screen->answerConfirm(true);
    spin();
    EXPECT_EQ(approvals, QStringList{kUuid});
    EXPECT_TRUE(unlockReasons.isEmpty()) << "no owner check with the lock off";
    EXPECT_EQ(closed, true);
    EXPECT_EQ(said, QStringList{"Linked. Finish on the computer."});
    const QList<LinkApproval> recorded = LinkedDeviceWatch::approvalsOf("s1");
    ASSERT_EQ(recorded.size(), 1);
    // The manual clock stands still unless a test moves it, so the times can be compared exactly.
    EXPECT_EQ(recorded[0].at, clock.now());
    EXPECT_EQ(recorded[0].name, "Work laptop");
    EXPECT_EQ(recorded[0].platform, "macos");
}

// The third row refuses the owner check with the lock off: the check is never asked for, so the
// link is approved all the same.
TEST_F(LinkScreen, WithTheLockOnTheOwnerIsAskedAndACancelApprovesNothing) {
    struct Row {
        bool lock;
        bool owner;
        bool approved;
    } rows[] = {{true, false, false}, {true, true, true}, {false, false, true}};
    for (const Row& row : rows) {
        // Labels the rows 10, 11 and 0, the lock as the tens digit and the owner's answer as the
        // units.
        SCOPED_TRACE(row.lock * 10 + row.owner);
        fresh();
        appLock = row.lock;
        unlockAnswer = row.owner;
        scan(kCode);
        screen->answerConfirm(true);
        spin();
        EXPECT_EQ(unlockReasons.size(), row.lock ? 1 : 0);
        if (row.lock) {
            EXPECT_EQ(unlockReasons[0], "Confirm it's you to link a computer");
        }
        EXPECT_EQ(approvals.size(), row.approved ? 1 : 0);
        // A cancelled owner check closes the screen with false rather than leaving it open.
        EXPECT_EQ(closed, row.approved);
    }
}

TEST_F(LinkScreen, SayingNoOrGoingBackClosesWithFalse) {
    scan(kCode);
    screen->answerConfirm(false);
    spin();
    EXPECT_EQ(closed, false);
    EXPECT_TRUE(approvals.isEmpty());
    // The first screen has closed, so going back needs one that is still open.
    fresh();
    screen->back();
    EXPECT_EQ(closed, false);
    scan(kCode);
    EXPECT_TRUE(previews.isEmpty()) << "a closed screen takes no code";
}

// The first code stays at its confirmation. The third is a well-formed code with another id, so it
// is turned away because the screen is occupied and not because its text was seen before.
TEST_F(LinkScreen, ACodeInViewWhileOneIsHandledIsIgnored) {
    scan(kCode);
    scan(kCode);
    scan("varnok-link:1:" + QString(kUuid).replace(u'6', u'7'));
    EXPECT_EQ(previews.size(), 1);
}
