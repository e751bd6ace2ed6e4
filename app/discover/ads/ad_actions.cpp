/*
 * Carries out what a user can do with an ad: press its button, choose from its menu, report it or
 * ask why it shows. The flows are coroutines that show a sheet, wait until it closes and read the
 * answer from the sheet object they still own; what follows goes to the server through
 * DiscoverAds. The client or the screen may go during a wait, so the button and menu flows hold
 * them in QPointers and check again afterwards. A hide or block enters the client's AdsMemory only
 * after the server call has succeeded, so a failed call leaves the ad in place.
 */
#include "discover/ads/ad_actions.h"

#include "api/api_error.h"
#include "api/messaging_records.h"
#include "discover/ads/ads_memory.h"
#include "discover/discover_api.h"
#include "discover/reel_controls/reel_labels.h"
#include "discover/ui/shared_reel.h"
#include "l10n/ads/ads_l10n.h"
#include "l10n/discover/discover_l10n.h"
#include "platform/detach.h"
#include "profile/profile_messaging.h"
#include "shell/share_targets.h"

#include <QCoro/QCoroTask>
#include <QDesktopServices>
#include <QUrl>

namespace {

QCoro::Task<bool> openWithDesktop(QString address) {
    co_return QDesktopServices::openUrl(QUrl(address, QUrl::StrictMode));
}

// Taps are fire and forget; a failure shows nowhere.
void reportTap(DiscoverApi& client, const QString& adId) {
    detach(&client, DiscoverAds(client).adTap(adId), QStringLiteral("Reporting an ad tap"),
           [](const DetachFailure&) {});
}

// The no-message text appears only for an ad without a handle. With a handle but no openProfile
// hook, nothing happens and nothing is said.
void profileFallback(const AdSurface& s, const Ad& ad) {
    if (ad.handle && !ad.handle->isEmpty()) {
        if (s.openProfile)
            s.openProfile(*ad.handle);
        return;
    }
    if (s.say)
        s.say(s.ads.adsNoMessage());
}

// Whether the hook opened the chat; every failure, a no and a gone screen answer false.
QCoro::Task<bool> messageThroughHook(QPointer<QObject> screen, QString accountId) {
    // Both functions must be set before anything is asked, so a half-filled hook counts as no
    // messaging and the caller falls back to the profile.
    ShellHook<ProfileMessaging*>& hook = profileMessagingHook();
    if (!hook.installed() || !hook.value() || !hook.value()->canMessage || !hook.value()->openChat)
        co_return false;
    try {
        auto checking = hook.value()->canMessage(accountId);
        const CanMessage answer = co_await checking;
        // The screen may have closed and the hook may have been taken away while canMessage was
        // running, so both are checked again before the chat opens.
        if (!answer.canMessage || !screen || !hook.installed() || !hook.value())
            co_return false;
        auto opening = hook.value()->openChat(screen.data(), accountId);
        co_await opening;
        // Reached only when openChat has finished without throwing; a throw there answers false,
        // and useAdButton then tries the profile.
        co_return true;
    } catch (...) {
        co_return false;
    }
}

// Rethrows the stored exception to sort it by type. An ApiError with status 429 gives the
// retry-later text; another status, say 500, or another exception type ends at the general error
// text.
QString failureText(const AdsL10n& ads, const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const ApiError& e) {
        if (e.status() == 429)
            return ads.adsRetryLater();
    } catch (...) {
    }
    return ads.adsError();
}

} // namespace

// The opener is a function-local static handed out by mutable reference, so assigning to the
// result replaces it for all later calls in the process.
AdsOpener& adsOpenExternal() {
    static AdsOpener opener = openWithDesktop;
    return opener;
}

// Any button value other than "message" and "website", the empty one included, counts as a profile
// button. adButtonIcon and useAdButton make the same choice, so a new kind has to be added in all
// three.
QString adButtonLabel(const AdsL10n& ads, const Ad& ad) {
    if (ad.button == QLatin1String("message"))
        return ads.adsMessage();
    if (ad.button == QLatin1String("website"))
        return ads.adsOpenWebsite();
    return ads.adsVisitProfile();
}

QString adButtonIcon(const Ad& ad) {
    if (ad.button == QLatin1String("message"))
        return QStringLiteral("comment");
    if (ad.button == QLatin1String("website"))
        return QStringLiteral("open-external");
    return QStringLiteral("profile");
}

// Strict parsing refuses a malformed address instead of repairing it, and a missing one is parsed
// as an empty string, which is not valid. An https address with a user name before its host is
// refused too, and so is plain http.
std::optional<QString> adWebsiteAddress(const std::optional<QString>& url) {
    const QUrl parsed(url.value_or(QString()), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme().toLower() != QLatin1String("https") ||
        parsed.host().isEmpty() || !parsed.userInfo().isEmpty())
        return std::nullopt;
    // The fully encoded form is pure ASCII, so reading it as Latin-1 loses nothing.
    return QString::fromLatin1(parsed.toEncoded(QUrl::FullyEncoded));
}

AdWebsiteDialog::AdWebsiteDialog(const AdsL10n& ads, QString address, QObject* parent)
    : SheetModel(parent)
    , title_(ads.adsLeaveTitle())
    , text_(ads.adsLeaveText())
    , address_(std::move(address))
    , cancel_(ads.adsCancel())
    , continue_(ads.adsContinue()) {}

// A dialog that has already closed cannot be turned into a yes. The flag is set before finish(),
// because confirmAdWebsite reads it as soon as the sheet has closed.
void AdWebsiteDialog::proceed() {
    if (isClosed())
        return;
    accepted_ = true;
    finish();
}

// The dialog is owned by the coroutine frame, so it outlives its showing and can still be asked.
// Closing it in any way other than proceed() leaves the answer false.
QCoro::Task<bool> confirmAdWebsite(ReelSheetHost& sheets, const AdsL10n& ads, QString address) {
    auto dialog = std::make_unique<AdWebsiteDialog>(ads, std::move(address));
    auto showing = sheets.show(QStringLiteral("adWebsiteDialog"), dialog.get());
    co_await showing;
    co_return dialog->accepted();
}

// A website button is reported as a tap only after the user chose to continue, and a refused
// address does nothing at all. The other buttons are reported at once. A message button without an
// account id, or whose chat did not open, ends at the profile like a plain profile button.
QCoro::Task<void> useAdButton(AdSurface s, Ad ad) {
    QPointer<DiscoverApi> client(&s.client);
    if (ad.button == QLatin1String("website")) {
        const std::optional<QString> address = adWebsiteAddress(ad.url);
        if (!address)
            co_return;
        auto asking = confirmAdWebsite(s.sheets, s.ads, *address);
        const bool go = co_await asking;
        if (!go || !client)
            co_return;
        reportTap(*client, ad.id);
        // A false answer and a throw from the opener are treated alike: both leave this false and
        // lead to the error text.
        bool opened = false;
        try {
            auto opening = adsOpenExternal()(*address);
            opened = co_await opening;
        } catch (...) {
            opened = false;
        }
        if (!opened && s.say)
            s.say(s.ads.adsError());
        co_return;
    }
    reportTap(s.client, ad.id);
    if (ad.button == QLatin1String("message") && ad.accountId && !ad.accountId->isEmpty()) {
        auto messaging = messageThroughHook(s.screen, *ad.accountId);
        const bool done = co_await messaging;
        if (done)
            co_return;
    }
    profileFallback(s, ad);
}

const QStringList& adReportReasonOrder() {
    static const QStringList order{
        QStringLiteral("scam"), QStringLiteral("misleading"), QStringLiteral("R1.2"),
        QStringLiteral("R1.4"), QStringLiteral("R1.3"),       QStringLiteral("R1.6"),
        QStringLiteral("R1.1"), QStringLiteral("R1.5"),       QStringLiteral("R2.1"),
        QStringLiteral("R2.2"), QStringLiteral("R2.3"),       QStringLiteral("R2.4"),
        QStringLiteral("spam"), QStringLiteral("other"),
    };
    return order;
}

QCoro::Task<std::optional<QString>> askAdReportReason(ReelSheetHost& sheets, const AdsL10n& ads,
                                                      const DiscoverL10n& texts) {
    QList<ChoiceSheetModel::Row> rows;
    // Only "scam" and "misleading" take their labels from the ad texts; the other codes share the
    // labels of reelLabels' reasonLabel, so a code added to the order must be known there or get
    // its own branch here.
    for (const QString& code : adReportReasonOrder()) {
        QString label;
        if (code == QLatin1String("scam"))
            label = ads.adsReasonScam();
        else if (code == QLatin1String("misleading"))
            label = ads.adsReasonMisleading();
        else
            label = reasonLabel(texts, code);
        rows.append({code, QStringLiteral("ad-reason-") + code, QString(), label, false});
    }
    auto sheet = std::make_unique<ChoiceSheetModel>(ads.adsReportTitle(), std::move(rows));
    auto showing = sheets.show(QStringLiteral("choiceSheet"), sheet.get());
    co_await showing;
    co_return sheet->answer();
}

// The first string of each row is what showAdMenu compares the sheet's answer with, so the two
// must change together.
QList<ChoiceSheetModel::Row> adMenuRows(const AdsL10n& ads) {
    return {
        {QStringLiteral("why"), QStringLiteral("ad-menu-why"), QStringLiteral("shield"),
         ads.adsWhy(), false},
        {QStringLiteral("hide"), QStringLiteral("ad-menu-hide"), QStringLiteral("eye-off"),
         ads.adsHide(), false},
        {QStringLiteral("block"), QStringLiteral("ad-menu-block"), QStringLiteral("block"),
         ads.adsBlock(), false},
        {QStringLiteral("report"), QStringLiteral("ad-menu-report"), QStringLiteral("flag"),
         ads.adsReport(), true},
    };
}

// Does nothing for a missing reel or one without an ad. Otherwise it waits for the menu, then for
// the request the choice needs, and says the outcome through the messenger.
QCoro::Task<void> showAdMenu(AdSurface s, std::shared_ptr<SharedReel> reel) {
    if (!reel || !reel->reel().ad)
        co_return;
    // Copied, so the ids and the name used after the waits do not depend on the shared reel, which
    // others may change meanwhile.
    const Ad ad = *reel->reel().ad;
    QPointer<DiscoverApi> client(&s.client);
    // The messenger is the one the screen had when the menu opened.
    const auto say = s.say;
    auto sheet = std::make_unique<ChoiceSheetModel>(QString(), adMenuRows(s.ads));
    auto showing = s.sheets.show(QStringLiteral("choiceSheet"), sheet.get());
    co_await showing;
    const std::optional<QString> choice = sheet->answer();
    // A dismissed menu, a closed screen or a destroyed client ends here, before any request is
    // sent.
    if (!choice || !s.screen || !client)
        co_return;
    // Handled outside the try below, since the sheet shows a failed request itself and needs no
    // snack bar text.
    if (*choice == QLatin1String("why")) {
        auto why = showAdWhy(s, ad);
        co_await why;
        co_return;
    }
    try {
        if (*choice == QLatin1String("hide")) {
            auto hiding = DiscoverAds(*client).hideAd(ad.id);
            co_await hiding;
            // The server has already accepted the hide, so it is announced even if the client went
            // during the wait; only the local memory is skipped, as it belongs to the client.
            if (client)
                adsMemory(*client).hide(ad.id);
            if (say)
                say(s.ads.adsHidden());
        } else if (*choice == QLatin1String("block")) {
            // The flag true blocks; the settings page calls the same method with false to unblock.
            auto blocking = DiscoverAds(*client).blockAdvertiser(ad.advertiserId, true);
            co_await blocking;
            if (client)
                adsMemory(*client).block(ad.advertiserId, true);
            if (say)
                say(s.ads.adsBlockedDone(ad.advertiserName));
        } else if (*choice == QLatin1String("report")) {
            // Opens a second sheet after the menu has closed. Dismissing it sends no report and
            // says nothing.
            auto asking = askAdReportReason(s.sheets, s.ads, s.texts);
            const std::optional<QString> reason = co_await asking;
            if (!reason || !client)
                co_return;
            auto reporting = DiscoverAds(*client).reportAd(ad.id, *reason);
            co_await reporting;
            if (say)
                say(s.ads.adsReported());
        }
    } catch (...) {
        if (say)
            say(failureText(s.ads, std::current_exception()));
    }
}

AdWhySheet::AdWhySheet(const AdsL10n& ads, QString advertiserName, QObject* parent)
    : SheetModel(parent)
    , ads_(ads)
    , advertiserName_(std::move(advertiserName)) {}

// Clearing the failure flag matters because state() looks at it first; left set, it would hide the
// answer.
void AdWhySheet::answer(AdWhy why) {
    why_ = std::move(why);
    failed_ = false;
    emit changed();
}

void AdWhySheet::fail() {
    failed_ = true;
    emit changed();
}

// A failure wins over an answer, and with neither the request is still running.
QString AdWhySheet::state() const {
    if (failed_)
        return QStringLiteral("failed");
    return why_ ? QStringLiteral("answered") : QStringLiteral("running");
}

QString AdWhySheet::title() const {
    return ads_.adsWhy();
}
QString AdWhySheet::sponsored() const {
    return ads_.adsSponsored();
}
QString AdWhySheet::failedText() const {
    return ads_.adsLoadFailed();
}
QString AdWhySheet::matchedTitle() const {
    return ads_.adsMatchedTitle();
}
QString AdWhySheet::privateText() const {
    return ads_.adsNoPrivateData();
}
QString AdWhySheet::closeText() const {
    return ads_.adsClose();
}

// The name given at construction is shown until the answer comes, and also afterwards if the
// answer leaves the name empty.
QString AdWhySheet::advertiser() const {
    if (why_ && !why_->advertiser.isEmpty())
        return why_->advertiser;
    return advertiserName_;
}

// Empty until the answer is there, so no payer is claimed too early. An answer with advertiser
// "Shop A" and an empty payer reads as paid by "Shop A".
QString AdWhySheet::paidBy() const {
    if (!why_)
        return {};
    return ads_.adsPaidBy(why_->paidBy.isEmpty() ? advertiser() : why_->paidBy);
}

QStringList AdWhySheet::matched() const {
    QStringList out;
    if (why_)
        for (const QString& m : why_->matched)
            out << QStringLiteral("\u2022  ") + m;
    return out;
}

// The request is detached rather than awaited, so the sheet appears while it runs. The lambda
// captures nothing and takes what it needs as parameters, which live in its own coroutine frame
// after the lambda object is gone. If the user closes the sheet first, the sheet is destroyed with
// this coroutine, the guard turns null and the late answer is dropped.
QCoro::Task<void> showAdWhy(AdSurface s, Ad ad) {
    auto sheet = std::make_unique<AdWhySheet>(s.ads, ad.advertiserName);
    QPointer<AdWhySheet> guard(sheet.get());
    // The request starts before the sheet shows.
    auto fetch = [](DiscoverApi& client, Ad ad, QString language,
                    QPointer<AdWhySheet> sheet) -> QCoro::Task<void> {
        try {
            auto asking = DiscoverAds(client).whyAd(std::move(ad), std::move(language));
            AdWhy why = co_await asking;
            if (sheet)
                sheet->answer(std::move(why));
        } catch (...) {
            if (sheet)
                sheet->fail();
        }
    };
    detach(&s.client, fetch(s.client, ad, adsLanguage(s.localeName), guard),
           QStringLiteral("Asking why an ad shows"));
    auto showing = s.sheets.show(QStringLiteral("adWhySheet"), sheet.get());
    co_await showing;
}
