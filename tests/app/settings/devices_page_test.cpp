/*
 * Drives a DevicesPage against a scripted server and checks its groups, row texts, sign-out, retry
 * and linking. A test fills `list` and calls open(), which builds the page and waits for its first
 * load to end; then it reads the rows or starts a flow. The page's calls go to two coroutines that
 * share one DevicesScript with the fixture, where the test sets the answers and reads back the
 * loads and sign-out requests. The list must be set before open(), because the page loads as soon
 * as it is built.
 */
#include "api/api_error.h"
#include "fake_settings_account.h"
#include "kit/await.h"
#include "platform/time.h"
#include "settings/devices_page.h"

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace {

using kit::spin;

// The server's side, held by the calls too: an answer may come after the test that asked is gone.
struct DevicesScript {
    // No value makes the load fail with a 500; an empty QList is a successful answer with no
    // devices.
    std::optional<QList<AccountDevice>> list;
    int loads = 0;
    QStringList revoked;
    bool revokeFails = false;
};

// Takes the script by value, so the coroutine keeps it alive over the wait. The load is counted
// before the wait and the answer is read after it, so a list set in between is the one returned.
QCoro::Task<QList<AccountDevice>> answerDevices(std::shared_ptr<DevicesScript> script) {
    ++script->loads;
    // The wait holds the page in "loading" until the event loop runs; the retry test checks for
    // that state right after its call.
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    if (!script->list)
        throw ApiError(500, "internal");
    // Copied so that the script still has its list for the next load.
    QList<AccountDevice> answer = *script->list;
    co_return answer;
}

QCoro::Task<void> answerRevoke(std::shared_ptr<DevicesScript> script, QString id) {
    // Recorded before the wait and the failure, so a refused request counts as sent too. The
    // script's list stays as it was, and a reload brings the same devices back.
    script->revoked << id;
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    if (script->revokeFails)
        throw ApiError(500, "internal");
}

class DevicesFixture : public ::testing::Test {
protected:
    // Declared before the references below, which bind to its fields while the members are built
    // in order. Setting `list` in a test therefore changes the answer the page gets next.
    const std::shared_ptr<DevicesScript> script = std::make_shared<DevicesScript>();
    std::optional<QList<AccountDevice>>& list = script->list;
    int& loads = script->loads;
    QStringList& revoked = script->revoked;
    bool& revokeFails = script->revokeFails;
    int linkShown = 0;
    QStringList said;
    // Declared last and so destroyed first, while `said` and `linkShown`, which its callbacks
    // write to, still exist.
    std::unique_ptr<DevicesPage> page;

    // May be called again in one test: the new page is built first and the assignment then
    // destroys the old one. The counters and `said` carry on from page to page.
    void open() {
        DevicesPage::Deps deps;
        // Both lambdas hold the script rather than the fixture and hand a copy to the coroutine,
        // which then needs neither the lambda nor the page.
        deps.devices = [script = script] { return answerDevices(script); };
        deps.revoke = [script = script](QString id) { return answerRevoke(script, std::move(id)); };
        // Ends at once, as if the link screen had opened and closed again, so linkFlow() goes
        // straight on to its reload.
        deps.openLink = [this]() -> QCoro::Task<void> {
            ++linkShown;
            co_return;
        };
        page = std::make_unique<DevicesPage>(std::move(deps), nullptr,
                                             [this](const QString& t) { said << t; });
        settled();
    }
    // Returns on "failed" as well as on "loaded", so a test that cares which one it was must check
    // the state itself.
    void settled() {
        kit::eventually([this] { return page->state() != u"loading"; });
    }
    QStringList keys(const QList<DeviceRow>& rows) const {
        QStringList k;
        for (const DeviceRow& r : rows)
            k << r.key;
        return k;
    }
};

} // namespace

// The `linked` flag decides the group and the current device moves to the front of its own. In the
// first row the server sends p2, c1, p3, p1, which gives the phones p1, p2, p3 and the computer
// c1. The link row goes away when the current device is itself a linked computer.
TEST_F(DevicesFixture, TheCurrentDeviceComesFirstAndPhonesPrecedeComputers) {
    struct Row {
        QList<AccountDevice> devices;
        QStringList phones, computers;
        bool link;
    } rows[] = {
        // Current listed last: first; the others keep the server's order.
        {{listedDevice("p2", "Old", false, false), listedDevice("c1", "Mac", false, true, "macos"),
          listedDevice("p3", "Other", false, false), listedDevice("p1", "Mine", true, false)},
         {"device-p1", "device-p2", "device-p3"},
         {"device-c1"},
         true},
        // On a linked computer there is no link row.
        {{listedDevice("p1", "Phone", false, false),
          listedDevice("c1", "Here", true, true, "linux")},
         {"device-p1"},
         {"device-c1"},
         false},
        // No current device at all still offers the link; no phones, no phone group.
        {{listedDevice("c1", "Mac", false, true, "macos")}, {}, {"device-c1"}, true},
        {{}, {}, {}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.computers.join(",").toStdString());
        list = row.devices;
        open();
        EXPECT_EQ(keys(page->phones()), row.phones);
        EXPECT_EQ(keys(page->computers()), row.computers);
        EXPECT_EQ(page->showLink(), row.link);
    }
}

// An empty name falls back to "Phone" or "Computer", and a platform the page doesn't know, such as
// "beos", is shown as it came with the Windows icon.
TEST_F(DevicesFixture, RowsShowTheirIconTitleSubtitleAndButton) {
    list = QList<AccountDevice>{
        listedDevice("p1", "", true, false),
        listedDevice("p2", "Pixel", false, false),
        listedDevice("c1", "", false, true),
        listedDevice("c2", "Work laptop", false, true, "macos"),
        listedDevice("c3", "Box", false, true, "linux"),
        listedDevice("c4", "Browser", false, true, "web"),
        listedDevice("c5", "PC", false, true, "windows"),
        listedDevice("c6", "Odd", false, true, "beos"),
    };
    (*list)[1].lastSeenAt = parseIso(u"2024-04-09T12:00:00Z"); // a phone never shows it
    open();
    struct Expect {
        QString icon, title, subtitle, button;
        bool current;
    } expected[] = {
        {"phone", "Phone", "This phone · Added Mar 5, 2024", "", true},
        {"phone-android", "Pixel", "Added Mar 5, 2024", "Sign out", false},
        {"laptop-windows", "Computer", " · Added Mar 5, 2024 · Active Apr 9, 2024", "Unlink",
         false},
        {"laptop-mac", "Work laptop", "macOS · Added Mar 5, 2024 · Active Apr 9, 2024", "Unlink",
         false},
        {"laptop", "Box", "Linux · Added Mar 5, 2024 · Active Apr 9, 2024", "Unlink", false},
        {"globe", "Browser", "Web · Added Mar 5, 2024 · Active Apr 9, 2024", "Unlink", false},
        {"laptop-windows", "PC", "Windows · Added Mar 5, 2024 · Active Apr 9, 2024", "Unlink",
         false},
        {"laptop-windows", "Odd", "beos · Added Mar 5, 2024 · Active Apr 9, 2024", "Unlink", false},
    };
    // Phones come before computers here, so `expected` must list its rows in that order too.
    QList<DeviceRow> rows = page->phones() + page->computers();
    // Stops the test on a wrong count, since the loop indexes both lists up to 7.
    ASSERT_EQ(rows.size(), 8);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(rows[i].key.toStdString());
        EXPECT_EQ(rows[i].icon, expected[i].icon);
        EXPECT_EQ(rows[i].title, expected[i].title);
        EXPECT_EQ(rows[i].subtitle, expected[i].subtitle);
        EXPECT_EQ(rows[i].signOutText, expected[i].button);
        // The key is empty for the current device alone, which is also the row without button
        // text.
        EXPECT_EQ(rows[i].signOutKey.isEmpty(), expected[i].current);
        EXPECT_EQ(rows[i].current, expected[i].current);
    }
    // A device without a known added date leaves that part out.
    list = QList<AccountDevice>{listedDevice("p9", "Bare", false, false)};
    (*list)[0].createdAt.reset();
    open();
    EXPECT_EQ(page->phones().value(0).subtitle, "");
}

// Each row runs one sign-out from question to outcome. The devices have no name, so the question
// must use the title shown in the list, "Phone" or "Computer". A failed request still reloads; a
// declined question sends nothing and reloads nothing.
TEST_F(DevicesFixture, SigningOutAsksWithTheShownNameSaysTheOutcomeAndAlwaysReloads) {
    list = QList<AccountDevice>{listedDevice("p1", "Mine", true, false),
                                listedDevice("p2", "", false, false),
                                listedDevice("c1", "", false, true)};
    open();
    struct Row {
        QString id;
        bool yes, fails;
        QString question, button, said;
        bool sent;
    } rows[] = {
        {"p2", true, false, "Sign out Phone? It can't use your account until it signs in again.",
         "Sign out", "Signed out", true},
        {"c1", true, false, "Unlink Computer? It loses access to your account at once.", "Unlink",
         "Computer unlinked", true},
        {"c1", true, true, "Unlink Computer? It loses access to your account at once.", "Unlink",
         "Something went wrong. Try again.", true},
        {"p2", false, false, "Sign out Phone? It can't use your account until it signs in again.",
         "Sign out", "", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.said.toStdString());
        revokeFails = row.fails;
        revoked.clear();
        said.clear();
        // The count runs on over all rows, so each row compares with its own start.
        const int before = loads;
        // Kept and not awaited yet: the flow stops at the question, and waiting for it here would
        // block before answer() could be called.
        auto flow = page->signOutFlow(row.id);
        spin();
        ASSERT_TRUE(page->confirmShown());
        EXPECT_EQ(page->confirmText(), row.question);
        EXPECT_EQ(page->confirmButton(), row.button);
        page->answer(row.yes);
        kit::await(std::move(flow));
        // The reload may still be running when the flow ends; the next row needs the page loaded
        // again.
        settled();
        EXPECT_EQ(revoked, row.sent ? QStringList{row.id} : QStringList{});
        EXPECT_EQ(said, row.said.isEmpty() ? QStringList{} : QStringList{row.said});
        EXPECT_EQ(loads, before + (row.sent ? 1 : 0)) << "a reload follows every request";
    }
    // The device in use has no button, and a request for it does nothing.
    kit::await(page->signOutFlow(QStringLiteral("p1")));
    EXPECT_FALSE(page->confirmShown());
}

TEST_F(DevicesFixture, AFailedLoadRetriesAndLinkingReloadsAfterTheScreenCloses) {
    list.reset();
    open();
    EXPECT_EQ(page->state(), "failed");
    list = QList<AccountDevice>{listedDevice("p1", "Mine", true, false)};
    page->retry();
    // Checked before the event loop runs, so the page must change its state within retry() itself.
    EXPECT_EQ(page->state(), "loading");
    settled();
    EXPECT_EQ(page->state(), "loaded");
    const int before = loads;
    kit::await(page->linkFlow());
    EXPECT_EQ(linkShown, 1);
    // The load is counted when it starts, so there is no need to wait for its answer.
    EXPECT_EQ(loads, before + 1);
}

TEST_F(DevicesFixture, AnswersThatArriveAfterThePageClosedChangeNothing) {
    list = QList<AccountDevice>{listedDevice("p1", "Mine", true, false),
                                listedDevice("p2", "Old", false, false)};
    open();
    auto flow = page->signOutFlow(QStringLiteral("p2"));
    spin();
    // Destroys the page while its question is open. The flow must still come to an end, or the
    // await below would never see it finish.
    page.reset();
    kit::await(std::move(flow));
    EXPECT_TRUE(revoked.isEmpty()) << "closing the page answers no";
    EXPECT_TRUE(said.isEmpty());
}
