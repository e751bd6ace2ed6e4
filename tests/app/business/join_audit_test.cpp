// Joining from a scanned seat code (the claim's digest is the enrolled key's, a code is tried once
// while in view, failures leave the page usable), the seat log's wording and its one fetch, and
// the account badge's business line.
#include "api/api_error.h"
#include "business/account_badge.h"
#include "business/audit_screen.h"
#include "business/business_controller.h"
#include "business/join_business.h"
#include "fake_business.h"
#include "inbox_desk.h"
#include "kit/await.h"
#include "kit/fake_secure_values.h"
#include "kit/scoped_env.h"
#include "l10n/business/business_l10n.h"
#include "l10n/l10n.h"
#include "platform/computer_name.h"
#include "scanner/frame_source.h"

#include <QCryptographicHash>
#include <QVariantMap>
#include <gtest/gtest.h>

namespace {

using namespace businesstest;
using std::chrono::seconds;

// The claim test pins how this text is split: the third colon-separated field goes out as the link
// and the fourth as the secret, both unchanged. Editing either field here means editing the
// expected list in that test too.
const QString kCode =
    QStringLiteral("varnok-seat:1:0f8fad5b-d9cb-469f-a165-70867728950e:c2VjcmV0LXNlY3JldA");

// Stands in for the device's key and enrolment. The hook runs before the token is recorded, so a
// throwing hook leaves the list empty and the list holds just the tokens whose enrolment went
// through.
class FakeJoiningDevice final : public JoiningDevice {
public:
    Bytes key = QByteArrayLiteral("a DER public key");
    QStringList enrolled;
    std::function<void()> failEnrol;

    QCoro::Task<Bytes> publicKey() override { co_return key; }
    QCoro::Task<void> enroll(QString token) override {
        // This check sits in a coroutine body, so an exception from the hook reaches the code
        // awaiting the enrolment, as a real failure during the operation would.
        if (failEnrol)
            failEnrol();
        enrolled << token;
        co_return;
    }
};

// The order of the checks is what the mixed rows pin down. Status 410 with seat_full still reads
// as expired, so expiry is decided before the code for a full seat, while 429 with seat_full reads
// as full, so that code is decided before the rate limit. Anything unmatched, such as status 0 or
// 500, ends at the general failure text.
TEST(JoinTexts, TheFirstMatchingRowWins) {
    const struct {
        int status;
        const char* code;
        QString text;
    } rows[] = {{410, "x", englishBusiness().joinExpired()},
                {400, "link_expired", englishBusiness().joinExpired()},
                {410, "seat_full", englishBusiness().joinExpired()},
                {409, "seat_full", englishBusiness().joinSeatFull()},
                {403, "linking_off", englishBusiness().joinOff()},
                {403, "business_off", englishBusiness().joinOff()},
                {429, "x", englishBusiness().joinTryLater()},
                {429, "seat_full", englishBusiness().joinSeatFull()},
                {0, "network", englishBusiness().joinFailed()},
                {500, "x", englishBusiness().joinFailed()}};
    for (const auto& r : rows)
        EXPECT_EQ(joinErrorText(englishBusiness(), ApiError(r.status, QString::fromLatin1(r.code))),
                  r.text)
            << r.status << " " << r.code;
}

TEST(JoinSeat, ADeviceNamesItselfByTheHarness) {
    {
        // An empty value still counts as set: this block expects the phone identity, and just the
        // removed variable below gives the computer's own name with the windows platform. The
        // inner braces end this override before the next one begins.
        kit::ScopedEnv harness("VARNOK_TEST_HARNESS", "");
        EXPECT_EQ(seatDeviceName(), (SeatDeviceName{"Android phone", "android"}));
    }
    kit::ScopedEnv harness("VARNOK_TEST_HARNESS", kit::unset);
    EXPECT_EQ(seatDeviceName(), (SeatDeviceName{computerName(), "windows"}));
}

TEST(JoinSeat, TheClaimCarriesTheDigestOfTheKeyThatThenEnrols) {
    kit::ScopedEnv harness("VARNOK_TEST_HARNESS", "1");
    FakeBusinessApi api;
    FakeJoiningDevice device;
    QStringList claimed;
    Bytes digest;
    // Records the text arguments in the order name, link, platform, secret, which is the order the
    // expected list below has to follow. The digest is kept apart because it is compared as raw
    // bytes.
    api.onClaim = [&](QString name, Bytes d, QString link, QString platform,
                      QString secret) -> QCoro::Task<SeatClaim> {
        claimed << name << link << platform << secret;
        digest = d;
        co_return SeatClaim{"acc-bakery", "enrol-token"};
    };
    const Bytes key = device.key;
    const QString account = kit::await(joinSeat(api, *parseSeatCode(kCode), device));
    EXPECT_EQ(account, QStringLiteral("acc-bakery"));
    EXPECT_EQ(claimed, (QStringList{"Android phone", "0f8fad5b-d9cb-469f-a165-70867728950e",
                                    "android", "c2VjcmV0LXNlY3JldA"}));
    // The digest is SHA-256 over the key's raw bytes, and the comparison is with the raw hash, not
    // a hex text. Hashing anything but the key the device hands out would make the claim and the
    // enrolment disagree.
    EXPECT_EQ(digest, QCryptographicHash::hash(key, QCryptographicHash::Sha256));
    EXPECT_EQ(device.enrolled, QStringList{"enrol-token"});
}

// Drives the page with a scripted claim. Each test must set the claim function before its first
// code, since calling an empty std::function throws and the page would then report a failure the
// test did not intend. The clock and the claim are declared before the page, so they outlive it.
struct JoinPageTest : ::testing::Test {
    kit::ManualClock clock;
    std::function<QCoro::Task<SeatClaim>(QString, Bytes, QString, QString, QString)> claim;
    int made = 0;
    int claims = 0;
    FakeJoiningDevice* device = nullptr;
    std::unique_ptr<JoinBusinessScreenModel> page;
    bool joined = false;

    void SetUp() override {
        auto fake = std::make_unique<FakeJoiningDevice>();
        // The raw pointer is taken before ownership moves into the page. It stays usable for as
        // long as the page lives, which lets a test change the device's behaviour after set-up.
        device = fake.get();
        page = std::make_unique<JoinBusinessScreenModel>(
            std::move(fake),
            [this] {
                // Counts the clients built, apart from the claims made on them, so a test can tell
                // a second attempt from a second call on the same client.
                ++made;
                auto api = std::make_unique<FakeBusinessApi>();
                // Looks up the fixture's claim when the call comes, not when the client is built,
                // so a test can assign it after SetUp has run.
                api->onClaim = [this](QString n, Bytes d, QString l, QString p, QString s) {
                    ++claims;
                    return claim(n, d, l, p, s);
                };
                return std::unique_ptr<BusinessApi>(std::move(api));
            },
            std::make_unique<ImageFrameSource>(), BuildContext{});
        QObject::connect(page.get(), &JoinBusinessScreenModel::joined, [this] { joined = true; });
    }
};

TEST_F(JoinPageTest, TheSameCodeInViewJoinsOnce) {
    claim = [this](QString, Bytes, QString, QString, QString) -> QCoro::Task<SeatClaim> {
        // The sleep keeps the claim in flight until the test advances the clock, so the three
        // repeated frames arrive while the first attempt is still running.
        co_await clock.sleep(seconds(1));
        co_return SeatClaim{"acc", "token"};
    };
    for (int frame = 0; frame < 4; ++frame)
        page->onCode(kCode);
    // Checked without running the event loop in between, so the page has to become busy within the
    // onCode call itself.
    EXPECT_TRUE(page->busy());
    clock.advance(seconds(1));
    EXPECT_TRUE(kit::eventually([&] { return joined; }));
    EXPECT_EQ(claims, 1);
    EXPECT_EQ(made, 1) << "a fresh client per attempt";
}

TEST_F(JoinPageTest, ARefusedCodeIsTriedAgainOnlyAfterAnotherText) {
    claim = [](QString, Bytes, QString, QString, QString) -> QCoro::Task<SeatClaim> {
        throw ApiError(410, QStringLiteral("gone"));
        // Not reached, but the co_return is what makes this lambda a coroutine. Without it the
        // exception would leave the call directly instead of arriving where the claim is awaited.
        co_return SeatClaim{};
    };
    page->onCode(kCode);
    EXPECT_TRUE(kit::eventually([&] { return !page->busy(); }));
    EXPECT_EQ(page->error(), englishBusiness().joinExpired());
    page->onCode(kCode);
    page->onCode(kCode);
    // Gives the event loop a chance to start a claim that should not happen. Without it the count
    // below could pass merely because the work had not run yet.
    kit::spin();
    EXPECT_EQ(claims, 1);

    int changes = 0;
    QObject::connect(page.get(), &JoinBusinessScreenModel::changed, [&] { ++changes; });
    // A different text takes the place of the refused code in the page's memory. That is why the
    // seat code counts as new again below and brings the claims from one to two.
    page->onCode(QStringLiteral("https://example.com/menu"));
    page->onCode(QStringLiteral("https://example.com/menu"));
    EXPECT_EQ(page->error(), englishBusiness().joinNotACode());
    EXPECT_EQ(changes, 1) << "the same other code says so once";

    page->onCode(kCode);
    EXPECT_TRUE(kit::eventually([&] { return !page->busy(); }));
    EXPECT_EQ(claims, 2);
    EXPECT_FALSE(joined);
}

TEST_F(JoinPageTest, AFailureThatIsNoApiErrorClearsBusyAndSaysSo) {
    claim = [](QString, Bytes, QString, QString, QString) -> QCoro::Task<SeatClaim> {
        co_return SeatClaim{"acc", "token"};
    };
    // The claim has already succeeded here and the failure comes at enrolment, with an exception
    // type that carries neither status nor code. The page must still clear its busy state and fall
    // back to the general text.
    device->failEnrol = [] { throw std::runtime_error("key store locked"); };
    page->onCode(kCode);
    EXPECT_TRUE(kit::eventually([&] { return !page->busy(); }));
    EXPECT_EQ(page->error(), englishBusiness().joinFailed());
    EXPECT_FALSE(joined);
    page->onCode(kCode);
    kit::spin();
    EXPECT_EQ(claims, 1) << "remembered like a refused code";
}

// --- the seat log ------------------------------------------------------------------------------

TEST(AuditWording, NamesComeFromTheSeatListOfTheMoment) {
    kit::ScopedEnv zone{"TZ", "UTC"};
    // An empty answer means the seat is not in the list. The wording then falls back to the text
    // for a removed seat, as the rows with seat-o and seat-x show.
    const auto label = [](const QString& seat) {
        return seat == u"seat-a" ? QStringLiteral("Aga") : QString();
    };
    AuditEntry dated{"seat-a", "seat_added", "seat", "seat-a", {}, {}, Time{0, true}};
    // The third field decides the second line: seat gives the acting seat's label, oskelt the
    // product's name, and system or an unknown kind the word for automatic changes. A seat actor
    // without an id leaves the name blank instead of calling it removed. An entry without a time
    // gets no date, while the dated row has the epoch appended.
    const struct {
        AuditEntry entry;
        AuditLine line;
    } rows[] = {
        {{"seat-a", "seat_added", "seat", "seat-o", {}, {}, {}},
         {"Seat added: Aga", "by A removed seat"}},
        {{"seat-x", "seat_removed", "oskelt", {}, {}, {}, {}},
         {"Seat removed: A removed seat", "by Varnok"}},
        {{"seat-a", "seat_relabelled", "system", {}, {}, {}, {}},
         {"Aga: role changed from  to ", "automatically"}},
        {{"seat-a", "role_changed", "seat", {}, SeatRole::agent, SeatRole::admin, {}},
         {"Aga: role changed from Agent to Admin", "by "}},
        {{"seat-a", "role_changed", "whoever", {}, {}, SeatRole::owner, {}},
         {"Aga: role changed from  to Owner", "automatically"}},
        {dated, {"Seat added: Aga", "by Aga · Jan 1, 1970 00:00"}},
    };
    for (const auto& r : rows)
        EXPECT_EQ(auditLine(englishBusiness(), r.entry, label), r.line)
            << r.entry.action.toStdString();
    EXPECT_EQ(AuditEntry{}.actor, QStringLiteral("system")) << "no actor counts as the system";

    // Right to left, a line that starts with a Latin name would otherwise be laid out left to
    // right; isolated, the name leaves the line its language's direction.
    const QString fsi(QChar(0x2068)), pdi(QChar(0x2069));
    // Both names are wrapped in isolates, the one in the title and the actor in the second line,
    // while the words around them stay outside. The rows above pass no direction and expect no
    // marks.
    EXPECT_EQ(
        auditLine(
            englishBusiness(),
            {"seat-a", "role_changed", "seat", "seat-a", SeatRole::agent, SeatRole::admin, {}},
            label, Qt::RightToLeft),
        (AuditLine{fsi + "Aga" + pdi + ": role changed from Agent to Admin",
                   "by " + fsi + "Aga" + pdi}));
}

TEST(AuditPage, OneFetchPerOpeningWhateverTheControllerSays) {
    InboxDesk desk{
        BusinessInfo{QStringLiteral("seat-o"), SeatRole::owner, QStringLiteral("Bakery")}};
    // Loads the seat list first, because the log entries carry seat ids and the page takes the
    // names it shows from that list.
    kit::await(desk.controller->refreshSeats());
    desk.api->onAudit = []() -> QCoro::Task<QList<AuditEntry>> {
        co_return QList<AuditEntry>{{"seat-a", "seat_added", "seat", "seat-o", {}, {}, {}}};
    };
    AuditScreenModel page{BuildContext{}};
    EXPECT_TRUE(kit::eventually([&] { return page.state() == u"shown"; }));
    // Each round stores a different text, so the controller has something new to report five times
    // while the page is open. The audit count must stay at one through all of it.
    for (int i = 0; i < 5; ++i)
        kit::await(desk.controller->setWelcome(AutoText{true, QString::number(i)}));
    kit::spin();
    EXPECT_EQ(desk.api->calls["audit"], 1);
    ASSERT_EQ(page.rows().size(), 1);
    EXPECT_EQ(page.rows()[0].toMap().value("title").toString(), QStringLiteral("Seat added: Aga"));
    EXPECT_EQ(page.rows()[0].toMap().value("subtitle").toString(), QStringLiteral("by Olga"));
    EXPECT_TRUE(page.empty().isEmpty());
}

TEST(AuditPage, AFailedFetchShowsItsSeatText) {
    InboxDesk desk{
        BusinessInfo{QStringLiteral("seat-o"), SeatRole::owner, QStringLiteral("Bakery")}};
    desk.api->onAudit = []() -> QCoro::Task<QList<AuditEntry>> {
        throw ApiError(500, QStringLiteral("x"));
        co_return QList<AuditEntry>{};
    };
    AuditScreenModel page{BuildContext{}};
    EXPECT_TRUE(kit::eventually([&] { return page.state() == u"failed"; }));
    EXPECT_EQ(page.errorText(), englishBusiness().errorGeneric());
    EXPECT_TRUE(page.rows().isEmpty());
}

// --- the account badge -------------------------------------------------------------------------

TEST(AccountBadge, AbsentWithoutADirectoryAndWordedWithoutAName) {
    kit::FakeSecureValues values;
    BusinessDirectory directory(values);
    // The badge gets a function returning the directory, not the directory itself. Null stands for
    // none yet, and the badge must then answer as hidden and empty.
    BusinessDirectory* made = nullptr;
    BusinessAccountBadgeModel before(QStringLiteral("slot-1"), BuildContext{},
                                     [&] { return made; });
    EXPECT_FALSE(before.shown());
    EXPECT_TRUE(before.text().isEmpty());

    made = &directory;
    BusinessAccountBadgeModel badge(QStringLiteral("slot-1"), BuildContext{}, [&] { return made; });
    EXPECT_FALSE(badge.shown()) << "a slot without a seat";
    int changes = 0;
    QObject::connect(&badge, &BusinessAccountBadgeModel::changed, [&] { ++changes; });
    kit::await(directory.set(QStringLiteral("slot-1"),
                             BusinessInfo{QStringLiteral("seat-o"), SeatRole::owner, QString()}));
    // Asks for at least one notification, as the exact number is not part of the rule. What
    // matters is that a badge already on screen hears about a business stored later.
    EXPECT_GE(changes, 1);
    EXPECT_TRUE(badge.shown());
    EXPECT_EQ(badge.text(), QStringLiteral("Business · Owner"));
    EXPECT_EQ(badge.key(), QStringLiteral("account-business-slot-1"));
    // Storing under the same slot replaces the earlier entry, so the badge moves from the stand-by
    // word Business to the name. The markup in the name must come through as plain characters.
    kit::await(directory.set(
        QStringLiteral("slot-1"),
        BusinessInfo{QStringLiteral("seat-o"), SeatRole::agent, QStringLiteral("<b>Bakery</b>")}));
    EXPECT_EQ(badge.text(), QStringLiteral("<b>Bakery</b> · Agent"));
}

} // namespace
