/*
 * Keeps the server's verification status in status_ and derives from it the strings and flags the
 * page binds to. The constructor, the app's return to the front, pull() and tapRefresh() all go
 * through reload(), which replaces status_ or sets failed_ and then emits changed(). apply()
 * checks the form, sends the application, reloads and hands the returned page to openUrl. Both
 * coroutines can outlive the screen, so they hold a QPointer to it and test that before touching
 * members after a wait.
 */
#include "profiles_public/verified_screen.h"

#include "api/api_error.h"
#include "discover/discover_api.h"
#include "discover/media_address.h"
#include "l10n/discover/discover_l10n.h"
#include "platform/detach.h"
#include "platform/regex.h"
#include "shell/app_lifecycle.h"
#include "shell/app_navigator.h"

#include <QCoro/QCoroTask>
#include <QDesktopServices>
#include <QVariantMap>

// Rethrows the stored exception to get at its type. A null pointer, an exception other than
// ApiError and an unknown code all end in the generic text.
QString verifiedErrorText(const DiscoverL10n& texts, const std::exception_ptr& failure) {
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const ApiError& e) {
        const QString code = e.error();
        if (code == QLatin1String("age_restricted"))
            return texts.verifiedAdultsOnly();
        if (code == QLatin1String("verification_off"))
            return texts.verifiedChecksOff();
        if (code == QLatin1String("verification_open"))
            return texts.verifiedOpenAlready();
        if (code == QLatin1String("no_profile"))
            return texts.verifiedNoProfile();
        if (code == QLatin1String("provider_unavailable"))
            return texts.verifiedProviderDown();
        // The status counts only when no code above matched: a 429 with the code "no_profile"
        // gives the no-profile text, a 429 with an unlisted code the retry text.
        if (e.status() == 429)
            return texts.retryLater();
    } catch (...) {
    }
    return texts.genericError();
}

// The opener gets the address that passed the check, not the one handed in. An empty opener yields
// false, since calling an empty std::function would throw.
bool openCheckPage(const QUrl& url, const std::function<bool(const QUrl&)>& opener) {
    // The server's address goes out of the app only in the forms a media address may take.
    const std::optional<QUrl> checked = loadableMediaUrl(url.toString(QUrl::FullyEncoded));
    if (!checked || !opener)
        return false;
    return opener(*checked);
}

namespace {

// False for a null pointer and for anything that is not an ApiError, so it can be asked about any
// failure.
bool isCode(const std::exception_ptr& failure, const char* code) {
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const ApiError& e) {
        return e.error() == QLatin1String(code);
    } catch (...) {
    }
    return false;
}

} // namespace

// The first load starts here, so a new screen is already loading. Without a lifecycle the screen
// still works, but does not reload when the app returns.
VerifiedScreen::VerifiedScreen(ProfilesEnv env, AppLifecycle* lifecycle, QObject* parent)
    : QObject(parent)
    , openUrl([](const QUrl& url) { return QDesktopServices::openUrl(url); })
    , env_(std::move(env))
    , lifecycle_(lifecycle) {
    if (lifecycle_)
        connect(lifecycle_, &AppLifecycle::show, this,
                [this] { detach(this, reload(), QStringLiteral("verification on resume")); });
    detach(this, reload(), QStringLiteral("verification load"));
}

VerifiedScreen::~VerifiedScreen() = default;

// Leaves status_ and failed_ alone until the answer is in, so the page keeps its content
// meanwhile. Exceptions end here, so awaiting callers see a normal finish either way.
QCoro::Task<void> VerifiedScreen::reload() {
    QPointer<VerifiedScreen> self(this);
    // Numbers this load. If the opening load is 1 and a resume starts load 2, generation_ is 2 and
    // load 1 is dropped when it ends, whether it ends before or after load 2.
    const int generation = ++generation_;
    ++loads_;
    std::optional<VerificationStatus> status;
    try {
        auto loading = env_.discover->verification();
        status = co_await std::move(loading);
    } catch (...) {
    }
    // Only the newest load shows.
    if (!self || generation != generation_)
        co_return;
    // A failed load also drops the earlier status, so badge() and canApply() turn false and step()
    // turns empty along with the "failed" state.
    failed_ = !status;
    if (status)
        status_ = std::move(status);
    else
        status_.reset();
    emit changed();
}

// Finishes normally even when the load failed or a newer one overtook it; the outcome is read from
// state().
QCoro::Task<void> VerifiedScreen::pull() {
    auto reloading = reload();
    co_await std::move(reloading);
}

void VerifiedScreen::tapRefresh() {
    detach(this, reload(), QStringLiteral("verification reload"));
}

QString VerifiedScreen::title() const {
    return env_.texts().getVerified();
}

QString VerifiedScreen::state() const {
    // status_ is empty both before the first answer and after a failure, so the flag has to be
    // asked first. It is not cleared when a retry starts, so "failed" stays until the retry ends.
    if (failed_)
        return QStringLiteral("failed");
    return status_ ? QStringLiteral("loaded") : QStringLiteral("loading");
}

QString VerifiedScreen::failedText() const {
    return env_.texts().loadFailed();
}

QString VerifiedScreen::refreshText() const {
    return env_.texts().verifiedRefresh();
}

QString VerifiedScreen::intro() const {
    return env_.texts().verifiedIntro();
}

QVariantList VerifiedScreen::points() const {
    const DiscoverL10n& t = env_.texts();
    auto point = [](const char* icon, const QString& text) {
        return QVariantMap{{QStringLiteral("icon"), QString::fromLatin1(icon)},
                           {QStringLiteral("text"), text}};
    };
    return {point("shield", t.verifiedPointCheck()), point("edit", t.verifiedPointName()),
            point("people", t.verifiedPointWho())};
}

QString VerifiedScreen::statusLabel() const {
    return env_.texts().verifiedStatusLabel();
}

QString VerifiedScreen::statusText() const {
    const DiscoverL10n& t = env_.texts();
    // No status and an unknown status both end in the "none" text; state() is what tells a screen
    // still loading from an account without an application.
    const QString s = status_ ? status_->status : QString();
    if (s == QLatin1String("pending"))
        return t.verifiedStatusPending();
    if (s == QLatin1String("verified"))
        return t.verifiedStatusVerified();
    if (s == QLatin1String("rejected"))
        return t.verifiedStatusRejected();
    if (s == QLatin1String("revoked"))
        return t.verifiedStatusRevoked();
    return t.verifiedStatusNone();
}

QString VerifiedScreen::reasonText() const {
    if (!status_ || !status_->reason || status_->reason->isEmpty())
        return {};
    // A reason sent along with any other status, such as "pending", stays hidden.
    if (status_->status != QLatin1String("rejected") && status_->status != QLatin1String("revoked"))
        return {};
    return env_.texts().verifiedReason(*status_->reason);
}

QString VerifiedScreen::badgeLine() const {
    // canApply() is false without a status, so the waiting line cannot appear before the first
    // load ends.
    if (!canApply())
        return {};
    return badge() ? env_.texts().verifiedBadgeOn() : env_.texts().verifiedBadgeWaiting();
}

QString VerifiedScreen::stepTitle() const {
    return env_.texts().verifiedStepCheck();
}

QString VerifiedScreen::adultsOnlyText() const {
    return env_.texts().verifiedAdultsOnly();
}

// The order matters: a verified or pending account keeps its step even when checksOn is false.
// Every other status, "rejected" and "revoked" included, gets the form while checks are on, so the
// account can apply again.
QString VerifiedScreen::step() const {
    if (!status_)
        return {};
    if (status_->status == QLatin1String("verified"))
        return QStringLiteral("done");
    if (status_->status == QLatin1String("pending"))
        return QStringLiteral("pending");
    return status_->checksOn ? QStringLiteral("form") : QStringLiteral("off");
}

QString VerifiedScreen::stepText() const {
    const QString s = step();
    const DiscoverL10n& t = env_.texts();
    if (s == QLatin1String("done"))
        return t.verifiedCheckDone();
    if (s == QLatin1String("pending"))
        return t.verifiedPendingHint();
    if (s == QLatin1String("off"))
        return t.verifiedChecksOff();
    // The form step has no text of its own, nor has the empty step before a status is there.
    return {};
}

QStringList VerifiedScreen::kindLabels() const {
    return {env_.texts().verifiedPerson(), env_.texts().verifiedBusiness()};
}

// The number error belongs to the business form, so a change of kind clears it. The typed number
// stays in org_ and is back when business is chosen again.
void VerifiedScreen::setBusiness(bool on) {
    business_ = on;
    orgError_.clear();
    emit changed();
}

QString VerifiedScreen::orgLabel() const {
    return env_.texts().verifiedOrgNumber();
}

void VerifiedScreen::setOrgText(const QString& text) {
    // The field holds at most 20; a longer text that gets here still fails the pattern.
    if (text == org_)
        return;
    org_ = text;
    emit changed();
}

QString VerifiedScreen::applyText() const {
    return env_.texts().verifiedStartCheck();
}

void VerifiedScreen::tapApply() {
    detach(this, apply(), QStringLiteral("verification apply"));
}

// Runs one application at a time. A bad number returns before applying_ is set, so the user can
// correct it and try again at once.
QCoro::Task<void> VerifiedScreen::apply() {
    if (applying_)
        co_return;
    const DiscoverL10n& t = env_.texts();
    const QString number = org_.trimmed();
    // Matched against the trimmed text: "AB-1234" has seven allowed characters and passes, "12345"
    // has only five and fails. Static, so the pattern is built once.
    static const Pattern orgNumber(QStringLiteral("[0-9A-Za-z\\-]{6,20}"));
    if (business_ && !orgNumber.matches(number)) {
        orgError_ = t.verifiedOrgNumberBad();
        emit changed();
        co_return;
    }
    QPointer<VerifiedScreen> self(this);
    orgError_.clear();
    // Set before the first wait, so a second tap during the request returns at the top.
    applying_ = true;
    emit changed();
    std::optional<QUrl> page;
    std::exception_ptr failure;
    try {
        // A person never carries a number, whatever the field still holds.
        auto applying = env_.discover->applyVerification(
            business_ ? QStringLiteral("business") : QStringLiteral("person"),
            business_ ? std::optional<QString>(number) : std::nullopt);
        page = co_await std::move(applying);
    } catch (...) {
        failure = std::current_exception();
    }
    // The screen may have been closed during the request; from here on members are used.
    if (!self)
        co_return;
    if (page) {
        // The new status is fetched before the browser opens, so the page already shows it when
        // the user comes back. applying_ stays true during this wait.
        auto reloading = reload();
        co_await std::move(reloading);
        // The reload waited again, so the earlier test no longer holds.
        if (!self)
            co_return;
        bool opened = false;
        // openUrl is replaceable and may throw. That counts as not opened, and applying_ below
        // still gets reset.
        try {
            opened = openCheckPage(*page, openUrl);
        } catch (...) {
        }
        if (!opened)
            env_.say(t.verifiedOpenFailed());
    } else {
        env_.say(verifiedErrorText(t, failure));
        // The server already has an open application, so the status shown here is out of date. The
        // reload is detached, so the button is released without waiting for it.
        if (isCode(failure, "verification_open"))
            detach(this, reload(), QStringLiteral("verification reload"));
    }
    // Success and failure both come through here; a return added above without this reset would
    // block every later apply().
    applying_ = false;
    emit changed();
}

QCoro::Task<void> openVerified(ProfilesEnv env, AppLifecycle* lifecycle) {
    // Tested before the screen is made, because its constructor at once starts a load that uses
    // the client.
    if (!env.navigator || !env.discover)
        co_return;
    auto opening = env.pushAndWait(QStringLiteral("verified"), new VerifiedScreen(env, lifecycle));
    co_await std::move(opening);
}
