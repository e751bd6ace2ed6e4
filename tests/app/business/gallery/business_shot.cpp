// Shows the business settings, seats, seat code, joining and seat log screens over the
// in-process bakery in a real 1280 x 720 window, for screenshots:
// business_shot <state> [light|dark] [language]. Runs until the window is closed.
#include "business/account_badge.h"
#include "business/audit_screen.h"
#include "business/business_runner.h"
#include "business/business_settings_screen.h"
#include "business/case_panel.h"
#include "business/customer_view.h"
#include "business/inbox_screens.h"
#include "business/join_business.h"
#include "business/seats_screen.h"
#include "chat/chat_qml.h"
#include "inbox_desk.h"
#include "kit/first_frame.h"
#include "kit/gallery_app.h"
#include "l10n/l10n_locale.h"
#include "l10n/l10n_qml.h"
#include "l10n/l10n_qml_register.h"
#include "l10n/locale_scope.h"
#include "platform/detach.h"
#include "scanner/frame_source.h"
#include "shell/app_environment.h"
#include "shell/app_mount.h"
#include "shell/pick_requests.h"
#include "shell/shell_types.h"
#include "theme/theme.h"
#include "theme/theme_types.h"
#include "theme/tokens.h"

#include <QCoro/QCoroTask>
#include <QGuiApplication>
#include <QMetaObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <cstdio>
#include <memory>

// Named, not anonymous: the galleries share compile batches.
namespace business_shot {

using namespace businesstest;
using std::chrono::seconds;

// Also the list that readGalleryArgs gets to check the requested state against. A state added here
// needs a branch in the chain below as well, because whatever no branch matches ends up on the
// audit screen.
const QStringList& galleryStates() {
    static const QStringList all = {"settings-owner", "settings-agent",    "day-dialog",
                                    "time-picker",    "seats-owner",       "seats-agent",
                                    "add-seat",       "role-dialog",       "remove-confirm",
                                    "seat-code",      "seat-code-expired", "join",
                                    "join-busy",      "join-error",        "audit",
                                    "inbox",          "inbox-banner",      "inbox-empty",
                                    "case-panel",     "labels-dialog",     "notes-sheet",
                                    "replies-sheet",  "send-reply",        "inbox-entry",
                                    "chat-notice",    "staff-sheet",       "removed-dialog",
                                    "account-badge",  "automatic-reply"};
    return all;
}

// Names are read as UTF-8 so they may hold any characters; ids and platforms are plain ASCII.
SeatDevice device(const char* id, const char* name, const char* platform, bool current, Time seen) {
    return SeatDevice{QString::fromLatin1(id),
                      QString::fromUtf8(name),
                      QString::fromLatin1(platform),
                      true,
                      current,
                      seen};
}

// The role and the seat id have to agree, as nothing here checks them. The role also decides which
// device is marked current: the laptop o1 for an owner, the phone a1 for an agent. The weekend
// seat has no devices, so the list shows that case too.
SeatList bakery(SeatRole own, const QString& ownSeat, Time now) {
    SeatList list;
    list.mySeatId = ownSeat;
    list.myRole = own;
    list.organisation.name = QStringLiteral("Crumb & Co. Bakery");
    const Time hourAgo = now - std::chrono::hours(1);
    list.seats = {Seat{"seat-o",
                       "Olga",
                       SeatRole::owner,
                       {device("o1", "Olga's laptop", "linux", own == SeatRole::owner, now),
                        device("o2", "Olga's phone", "ios", false, hourAgo)}},
                  Seat{"seat-m",
                       "Front desk",
                       SeatRole::admin,
                       {device("m1", "Till", "windows", false, hourAgo)}},
                  Seat{"seat-a",
                       "Aga",
                       SeatRole::agent,
                       {device("a1", "Aga's phone", "android", own == SeatRole::agent, hourAgo)}},
                  Seat{"seat-n", "Weekend help", SeatRole::agent, {}}};
    return list;
}

// Does nothing; it is only there because the runner in the removed-dialog state needs a chat run
// passed to setServices.
struct IdleChat final : ChatRun {
    void background() override {}
    void foreground() override {}
    QCoro::Task<void> stop(bool, bool) override { co_return; }
    std::optional<QString> ownName() const override { return std::nullopt; }
};

// Both steps finish without waiting, so in the join states the only thing that can hold up joining
// is the claim itself.
class StillDevice final : public JoiningDevice {
public:
    QCoro::Task<Bytes> publicKey() override { co_return Bytes(44, 'k'); }
    QCoro::Task<void> enroll(QString) override { co_return; }
};

const kit::Gallery entry("business_shot", [](QGuiApplication& app, const QStringList& arguments) {
    const std::optional<kit::GalleryArgs> chosen =
        kit::readGalleryArgs(arguments, "business_shot", galleryStates());
    // Refused arguments exit with 2, while a scene that fails to load exits with 1 further down.
    if (!chosen)
        return 2;
    const QString state = chosen->state;
    registerShellTypes();
    // The context below keeps a pointer to this scope and the models get that context, so the
    // scope is declared first and destroyed after them.
    LocaleScope scope(appDelegates());
    kit::prepareGallery(*chosen, scope);
    BuildContext ctx;
    ctx.scope = &scope;

    // The banner state is the inbox seen from an agent's seat. It therefore gets the customer
    // chats but none of the case changes or settings below, which are made only for an owner.
    const bool agent =
        state == u"settings-agent" || state == u"seats-agent" || state == u"inbox-banner";
    // These states look from the other side: the desk gets no seat and the business is the peer.
    const bool customer =
        state == u"chat-notice" || state == u"staff-sheet" || state == u"automatic-reply";
    // The prefix takes in all four inbox states, including inbox-entry and inbox-empty.
    const bool cases = state.startsWith(u"inbox") || state == u"case-panel" ||
                       state == u"labels-dialog" || state == u"notes-sheet" ||
                       state == u"replies-sheet" || state == u"send-reply";
    const SeatRole role = agent ? SeatRole::agent : SeatRole::owner;
    const QString seat = agent ? QStringLiteral("seat-a") : QStringLiteral("seat-o");
    // 16 March 2026, 14:00 UTC: the last-seen and log times are fixed, so shots compare.
    const Time now{1773669600LL * 1000000, true};
    // The seat list function captures role, seat and now by reference; they are declared before
    // the desk and so outlive it.
    InboxDesk desk(customer ? std::nullopt
                            : std::optional<BusinessInfo>(
                                  BusinessInfo{seat, role, QStringLiteral("Crumb & Co. Bakery")}),
                   true, [&] { return bakery(role, seat, now); });
    desk.api->onReach = [](const QString& account) {
        BusinessReach reach;
        if (account == u"acc-shop")
            reach.name = QStringLiteral("Crumb & Co. Bakery");
        return reach;
    };
    // The customers' chats, their names and last messages, for the inbox and the case panel.
    auto caseChat = [&desk]() {
        // Each call builds a new chat, which the model that asked for it then owns. Lookups go
        // from thread to account to name: k1 leads to acc-k1, and that to Maja Lind.
        auto chat = std::make_unique<FakeCaseChat>();
        const struct {
            const char* id;
            const char* name;
            const char* last;
        } rows[] = {{"k1", "Maja Lind", "Could you write “Happy birthday, Ida” on the cake?"},
                    {"k2", "Tomas Berg", "Thanks, I'll pick it up at four."},
                    {"k3", "Ana Ruiz", "Do you have gluten-free bread today?"}};
        for (const auto& r : rows) {
            const QString id = QString::fromLatin1(r.id);
            chat->names.insert("acc-" + id, QString::fromUtf8(r.name));
            chat->peers.insert(id, "acc-" + id);
            ChatMessage m;
            m.id = id + "-last";
            m.conversationId = id;
            m.text = QString::fromUtf8(r.last);
            m.sentAt = desk.clock.now();
            chat->last.insert(id, m);
        }
        return chat;
    };
    // The thread has to exist before a marks model is made for it. Its second member is the one
    // account that onReach names, and the two devices are what the staff sheet counts.
    if (customer) {
        desk.chat->devices = 2;
        desk.chat->addThread(BusinessThread{false, "shop", {"bakery", "acc-shop"}, true});
        desk.chat->changedNow();
    }
    // The empty inbox differs from the normal one only in skipping this step.
    if (cases && state != u"inbox-empty") {
        for (const char* id : {"k1", "k2", "k3"})
            desk.customer(QString::fromLatin1(id));
        // Each change is awaited before the next, so the two notes are added in a fixed order. The
        // cases end up different on purpose: k1 has labels, high priority, an assignee and notes,
        // k2 is waiting, and k3 stays untouched.
        if (!agent) {
            BusinessController& c = *desk.controller;
            kit::await(c.setLabels("k1", {"Cake", "Order"}));
            kit::await(c.setPriority("k1", CasePriority::high));
            kit::await(c.assign("k1", QStringLiteral("seat-a")));
            kit::await(c.addNote("k1", "Ida's party is on Saturday; candles are in the box."));
            kit::await(c.addNote("k1", "Paid in advance."));
            kit::await(c.setStatus("k2", CaseStatus::waiting));
        }
    }
    // A lifetime of zero makes the code expired as soon as it is issued; the normal one lasts
    // three minutes.
    const seconds expiry = state == u"seat-code-expired" ? seconds(0) : seconds(180);
    // Must be in place before the page asks for a seat code further down, since the fake refuses
    // as long as this is unset.
    desk.api->onCreateLink = [expiry](QString) -> QCoro::Task<SeatLink> {
        co_return SeatLink{"0f8fad5b-d9cb-469f-a165-70867728950e", "gallery-secret",
                           "varnok-seat:1:0f8fad5b-d9cb-469f-a165-70867728950e:gallery-secret",
                           expiry};
    };
    // The captured time lives in the function object and not in the coroutine; storing the
    // function on the API keeps it alive while the answer is being made.
    desk.api->onAudit = [now]() -> QCoro::Task<QList<AuditEntry>> {
        // Listed newest first. Counted back from 14:00 on 16 March, 26 hours gives 12:00 on 15
        // March and 30 days gives 14:00 on 14 February, so the log covers several dates. The
        // removed seat-x is not in the bakery's seat list.
        co_return QList<AuditEntry>{
            {"seat-n", "seat_added", "seat", "seat-o", {}, {}, now - std::chrono::hours(2)},
            {"seat-a", "role_changed", "seat", "seat-o", SeatRole::admin, SeatRole::agent,
             now - std::chrono::hours(26)},
            {"seat-x", "seat_removed", "oskelt", {}, {}, {}, now - std::chrono::hours(72)},
            {"seat-o", "seat_added", "system", {}, {}, {}, now - std::chrono::hours(24 * 30)}};
    };
    // Runs for all owner states, not only the settings ones; the send-reply state needs the saved
    // replies made here.
    if (!agent && !customer) {
        // What an owner set up: both replies, weekday hours and two saved replies.
        BusinessController& c = *desk.controller;
        kit::await(c.setWelcome(AutoText{true, "Hi! Thanks for writing to Crumb & Co. We answer "
                                               "within the hour."}));
        // Away is stored switched off and without text, so the settings show one reply that is on
        // and one that is off.
        kit::await(c.setAway(AutoText{false, QString()}));
        OpeningHours hours;
        hours.offset = 60;
        // The ranges are minutes since midnight: 420 to 1080 is 07:00 to 18:00, the weekday hours
        // quoted in the saved reply below. Saturday has two ranges, 08:00 to 12:00 and 13:00 to
        // 16:00, which shows a day with a break.
        for (int day = 1; day <= 5; ++day)
            hours.days.push_back({day, {{420, 1080}}});
        hours.days.push_back({6, {{480, 720}, {780, 960}}});
        kit::await(c.setHours(hours));
        kit::await(c.saveReply(std::nullopt, "Opening hours",
                               "We are open Monday to Friday 07:00–18:00 and on Saturday "
                               "mornings."));
        kit::await(c.saveReply(std::nullopt, QString(), "Your order is ready to pick up."));
    }

    // Owns the screen's main object, and extra a second one where a state needs it. Both are
    // declared after the desk they work on and before the engine and window, so QML is torn down
    // before the objects it shows.
    std::unique_ptr<QObject> model;
    std::unique_ptr<QObject> extra;
    QString kind;
    QString dialog;
    // Items the window taps, in order, once its first frame is out.
    QStringList taps;
    IdleChat idle;
    // Holds work that has to wait until the scene is loaded; empty for all states but
    // removed-dialog.
    std::function<void()> afterLoad;
    kit::FakeSecureValues badgeValues;
    // Declared outside its branch because the badge model gets a function that returns this
    // object's address and may call it after the branch has ended.
    BusinessDirectory badgeDirectory(badgeValues);
    if (state == u"account-badge") {
        // The accounts sheet's line of a slot whose business has no name yet.
        kind = QStringLiteral("badge");
        kit::await(badgeDirectory.set(QStringLiteral("slot-1"),
                                      BusinessInfo{QStringLiteral("seat-o"), SeatRole::owner, {}}));
        model = std::make_unique<BusinessAccountBadgeModel>(
            QStringLiteral("slot-1"), ctx, [&badgeDirectory] { return &badgeDirectory; });
    } else if (state == u"removed-dialog") {
        // A runner whose controller is refused as it is made: the dialog comes up at once.
        kind = QStringLiteral("runner");
        // The factory reports the business as removed, waits for that to finish and then returns
        // no controller. The raw pointer is kept for afterLoad, while model takes ownership.
        auto* runner = new BusinessRunner(
            [](ChatRun&, BusinessRunner::OnRemoved removed)
                -> QCoro::Task<std::unique_ptr<BusinessController>> {
                auto telling = removed(QStringLiteral("Crumb & Co. Bakery"));
                co_await telling;
                co_return std::unique_ptr<BusinessController>();
            },
            []() -> QCoro::Task<void> { co_return; });
        model.reset(runner);
        // Started only once the scene is loaded, so there is something on screen to show the
        // dialog when the removal is reported.
        afterLoad = [runner, &idle] { runner->setServices(&idle); };
    } else if (state.startsWith(u"inbox-entry")) {
        // This branch has to come before the plain inbox one, whose prefix matches this state too.
        kind = QStringLiteral("entry");
        model = std::make_unique<BusinessInboxEntryModel>(ctx, [] {});
    } else if (state.startsWith(u"inbox")) {
        kind = QStringLiteral("inbox");
        model = std::make_unique<BusinessInboxModel>(caseChat(), ctx, [](const QString&) {});
    } else if (cases) {
        kind = QStringLiteral("panel");
        model = std::make_unique<CasePanelModel>(QStringLiteral("k1"), ctx, caseChat());
        // Sheets and dialogs of the panel are opened by tapping as a user would. For send-reply
        // that takes two taps, first the replies button and then a reply. The reply's id is read
        // back from the team's data because it is not known in advance, and front() relies on the
        // replies saved above.
        if (state == u"labels-dialog")
            taps = {QStringLiteral("case-labels")};
        else if (state == u"notes-sheet")
            taps = {QStringLiteral("case-notes")};
        else if (state == u"replies-sheet")
            taps = {QStringLiteral("case-replies")};
        else if (state == u"send-reply")
            taps = {QStringLiteral("case-replies"),
                    "reply-" + InboxView(desk.controller->team()).savedReplies().front().id};
    } else if (state == u"automatic-reply") {
        // The business's away reply as the customer's chat shows it.
        kind = QStringLiteral("bubble");
        // Sent from acc-shop because a reply is labelled automatic only when it comes from an
        // account known to be a business.
        desk.chat->deliver(QStringLiteral("shop"), QStringLiteral("acc-shop"),
                           QStringLiteral("dev-s"),
                           R"({"v":1,"type":"text","id":"a1","text":"We are closed","auto":true})");
        model = std::make_unique<CustomerMarksModel>(QStringLiteral("shop"), ctx);
    } else if (customer) {
        kind = QStringLiteral("customer");
        model = std::make_unique<CustomerMarksModel>(QStringLiteral("shop"), ctx);
        if (state == u"staff-sheet")
            taps = {QStringLiteral("business-badge")};
    } else if (state.startsWith(u"settings") || state == u"day-dialog" || state == u"time-picker") {
        kind = QStringLiteral("settings");
        model = std::make_unique<BusinessSettingsModel>(ctx);
        if (state == u"day-dialog")
            dialog = QStringLiteral("day");
        // The picker needs a pending request to show, so one is asked for 9:30 and left
        // unanswered.
        if (state == u"time-picker") {
            dialog = QStringLiteral("time-picker");
            auto* request = new TimePickRequest;
            extra.reset(request);
            // The lambda captures nothing and gets the request as a parameter. A coroutine copies
            // its parameters into its own frame, whereas captures would vanish with this temporary
            // lambda while the task still waits.
            detach(
                request,
                [](TimePickRequest* r) -> QCoro::Task<void> {
                    auto asking = r->ask(9, 30);
                    co_await std::move(asking);
                }(request),
                QStringLiteral("gallery: time"));
        }
    } else if (state.startsWith(u"seat") || state == u"add-seat" || state == u"role-dialog" ||
               state == u"remove-confirm") {
        kind = QStringLiteral("seats");
        // The plain pointer stays usable after model takes over the page, as the seat-code states
        // still have to call it.
        auto* page = new SeatsScreenModel(ctx, desk.clock, desk.clock);
        model.reset(page);
        if (state == u"add-seat")
            dialog = QStringLiteral("add-seat");
        else if (state == u"role-dialog")
            dialog = QStringLiteral("role");
        else if (state == u"remove-confirm")
            dialog = QStringLiteral("remove");
        else if (state.startsWith(u"seat-code")) {
            dialog = QStringLiteral("seat-code");
            // Asks for the code through onCreateLink, so the expiry chosen above decides between
            // the live and the expired look.
            extra.reset(page->seatCode(QStringLiteral("seat-a")));
        }
    } else if (state.startsWith(u"join")) {
        kind = QStringLiteral("join");
        // The page gets a function that makes its API and not the desk's own, so the claim below
        // is scripted on a separate fake.
        auto* page = new JoinBusinessScreenModel(
            std::make_unique<StillDevice>(),
            [&desk]() -> std::unique_ptr<BusinessApi> {
                auto api = std::make_unique<FakeBusinessApi>();
                api->onClaim = [&desk](QString, Bytes, QString, QString,
                                       QString) -> QCoro::Task<SeatClaim> {
                    // Never answers within the shot.
                    co_await desk.clock.sleep(std::chrono::hours(1));
                    co_return SeatClaim{};
                };
                return api;
            },
            std::make_unique<ImageFrameSource>(), ctx);
        model.reset(page);
        // A well-formed code leads on to the claim, which sleeps for an hour on the desk's clock
        // and so keeps the page busy. The web address in the other state is not a seat code, which
        // brings up the error without any claim.
        if (state == u"join-busy")
            page->onCode(QStringLiteral(
                "varnok-seat:1:0f8fad5b-d9cb-469f-a165-70867728950e:gallery-secret"));
        else if (state == u"join-error")
            page->onCode(QStringLiteral("https://example.com/menu"));
    } else {
        // Of the listed states only audit gets this far.
        kind = QStringLiteral("audit");
        model = std::make_unique<AuditScreenModel>(ctx);
    }

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    // The import path and the locale scope have to be set on the engine before the component below
    // is loaded with it.
    installLocaleScope(engine, scope);
    kit::GalleryWindow gallery(QStringLiteral("Business gallery"));
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/varnok/business_shot/Gallery.qml")));
    // QML gets plain pointers, and ownership stays with model and extra. Where a state has no
    // second object, extra is passed as null.
    QQuickItem* root = gallery.fill(
        component, {{QStringLiteral("kind"), kind},
                    {QStringLiteral("dialog"), dialog},
                    {QStringLiteral("taps"), taps},
                    {QStringLiteral("model"), QVariant::fromValue<QObject*>(model.get())},
                    {QStringLiteral("extra"), QVariant::fromValue<QObject*>(extra.get())}});
    if (!root)
        return 1;
    if (afterLoad)
        afterLoad();
    if (!dialog.isEmpty() || !taps.isEmpty()) {
        // Gallery.qml taps each item 400 ms after the one before; the frame after the last
        // tap is the one shown.
        kit::announceFrameAfter(
            gallery.window(), root, 50, [root] { QMetaObject::invokeMethod(root, "openDialog"); },
            static_cast<int>(taps.size()) * 400 + 50);
    } else {
        // With nothing to open, the first frame already shows the finished state.
        kit::announceFirstFrame(gallery.window());
    }
    return gallery.run();
});

} // namespace business_shot
