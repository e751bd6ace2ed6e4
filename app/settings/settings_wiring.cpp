#include "settings/settings_wiring.h"

#include "api/api_error.h"
#include "discover/discover_api.h"
#include "l10n/l10n_locale.h"
#include "l10n/shell/shell_l10n.h"
#include "notices/reels_notices.h"
#include "platform/detach.h"
#include "settings/app_settings.h"
#include "settings/linked_devices.h"
#include "settings/notifications_page.h"
#include "settings/privacy_page.h"
#include "settings/profile_tab.h"
#include "settings/settings_account.h"
#include "settings/settings_blocks.h"
#include "settings/settings_discover.h"
#include "settings/settings_discover_client.h"
#include "settings/settings_engine.h"
#include "settings/settings_home.h"
#include "settings/settings_pages.h"
#include "shell/app_navigator.h"
#include "shell/licences.h"

#include <QCoro/QCoroTask>

namespace {

// Without a Discover client every settings call fails as unreachable, which the pages show as
// their offline forms.
class UnreachableDiscover final : public SettingsDiscover {
public:
    QCoro::Task<SettingsDiscoverMe> me() override {
        throw ApiError::network();
        co_return {};
    }
    QCoro::Task<void> setSearchable(bool) override {
        throw ApiError::network();
        co_return;
    }
    QCoro::Task<QStringList> notificationSettings() override {
        throw ApiError::network();
        co_return {};
    }
    QCoro::Task<QStringList> setNotificationsOff(QStringList) override {
        throw ApiError::network();
        co_return {};
    }
    QCoro::Task<bool> profileViewsOn() override {
        throw ApiError::network();
        co_return false;
    }
};

} // namespace

SettingsWiring::SettingsWiring(Context context, QObject* parent)
    : QObject(parent)
    , ctx_(std::move(context)) {
    if (ctx_.account)
        account_ = settingsAccountOf(*ctx_.account);
    if (ctx_.discover)
        discover_ = settingsDiscoverOver(*ctx_.discover);
    else
        discover_ = std::make_unique<UnreachableDiscover>();
}

QString SettingsWiring::localeName() const {
    if (ctx_.localeName)
        return ctx_.localeName();
    // The language chosen in the settings; English while the app follows the system.
    if (ctx_.settings && ctx_.settings->language)
        return *ctx_.settings->language;
    return QStringLiteral("en");
}

const ShellL10n* SettingsWiring::texts() {
    const QString name = localeName();
    std::unique_ptr<ShellL10n>& held = texts_[name];
    if (!held)
        held = lookupShellL10n(Locale(name));
    return held.get();
}

SettingsWiring::~SettingsWiring() = default;

SettingsEngine* SettingsWiring::engine() {
    ChatEngine* engine = ctx_.engine ? ctx_.engine() : nullptr;
    if (engine != facedEngine_) {
        facedEngine_ = engine;
        engineFace_ = engine ? settingsEngineOf(*engine) : nullptr;
    }
    return engineFace_.get();
}

QObject* SettingsWiring::makeHome(bool showStudio, std::function<void()> onStudioOpened,
                                  QObject* parent) {
    SettingsHomeModel::Inputs in;
    in.settings = ctx_.settings;
    in.account = account_.get();
    in.discover = discover_.get();
    in.hasEngine = engine() != nullptr;
    in.showStudio = showStudio;
    in.onStudioOpened = std::move(onStudioOpened);
    QPointer<ReelsActivity> activity(ctx_.activity);
    in.unseen = [activity] { return activity ? activity->unseen() : 0; };
    in.activity = ctx_.activity;
    QPointer<SettingsWiring> self(this);
    in.open = [self](QString kind) -> QCoro::Task<void> {
        if (!self)
            co_return;
        auto opening = self->open(kind);
        co_await opening;
    };
    in.openStudio = [self](SettingsDiscoverMe) -> QCoro::Task<void> {
        if (!self)
            co_return;
        auto opening = self->open(QStringLiteral("studio"));
        co_await opening;
    };
    in.signOut = ctx_.signOut;
    in.say = ctx_.say;
    in.localeName = localeName();
    in.texts = texts();
    return new SettingsHomeModel(in, parent);
}

ProfileTabModel* SettingsWiring::profileTab() {
    if (tab_)
        return tab_;
    ProfileTabModel::Inputs in;
    in.discover = discover_.get();
    QPointer<ReelsActivity> activity(ctx_.activity);
    in.unseen = [activity] { return activity ? activity->unseen() : 0; };
    in.activity = ctx_.activity;
    in.accountsScope = bool(ctx_.showAccounts);
    in.showAccounts = ctx_.showAccounts;
    // Call hours are kept in step by the public-profile side once it lands.
    in.keepCallHoursInStep = [](const SettingsDiscoverMe&) {};
    QPointer<SettingsWiring> self(this);
    auto openKind = [self](QString kind) {
        return [self, kind] {
            if (self)
                detach(self, self->open(kind), "open " + kind);
        };
    };
    in.openActivity = openKind(QStringLiteral("activity"));
    in.openSettings = openKind(QStringLiteral("settings"));
    in.makeHome = [self](std::function<void()> reload, QObject* parent) -> QObject* {
        return self ? self->makeHome(true, std::move(reload), parent) : nullptr;
    };
    in.texts = texts();
    tab_ = new ProfileTabModel(in, this);
    return tab_;
}

QObject* SettingsWiring::pageFor(const QString& kind) {
    const ShellL10n& t = *texts();
    const QString locale = localeName();
    const auto say = ctx_.say;
    QPointer<SettingsWiring> self(this);
    auto opener = [self](QString kind) {
        return [self, kind] {
            if (self)
                detach(self, self->open(kind), "open " + kind);
        };
    };
    if (kind == u"devices" && ctx_.account)
        return new DevicesPage(*ctx_.account);
    if (kind == u"settings")
        return makeHome(false, {}, nullptr);
    if (kind == u"privacy")
        return new PrivacyPageModel(
            engine(), discover_.get(), account_.get(), texts(), nullptr, nullptr, say,
            {opener("contacts"), opener("blocked"), opener("communityRules"), {}});
    if (kind == u"contacts" || kind == u"blocked")
        return new PeopleListModel(kind == u"contacts" ? PeopleListModel::Kind::contacts
                                                       : PeopleListModel::Kind::blocked,
                                   engine(), texts(), say);
    if (kind == u"chatSettings")
        return new ChatSettingsPageModel(
            ctx_.settings, [] { return std::optional<bool>(false); }, opener("chatBackup"),
            texts());
    if (kind == u"notifications") {
        NotificationsPageModel::Sources sources{
            []() -> QCoro::Task<bool> { co_return canRingFullScreen(); },
            [] {
                detach(nullptr, openFullScreenSettings(), QStringLiteral("full-screen settings"));
            },
            [] { return std::optional<PushCheckRecord>(); }};
        return new NotificationsPageModel(ctx_.settings, engine(), discover_.get(), sources, locale,
                                          texts(), say);
    }
    if (kind == u"dataStorage")
        return new DataStoragePageModel(ctx_.settings, engine(), locale, texts(), say);
    if (kind == u"appearance")
        return new AppearancePageModel(ctx_.settings, nullptr, texts());
    if (kind == u"powerSaving")
        return new PowerSavingPageModel(ctx_.settings, texts(), say);
    if (kind == u"language")
        return new LanguagePageModel(ctx_.settings, texts(), say);
    if (kind == u"licences") {
        QList<std::pair<QString, QString>> entries;
        for (const LicenceEntry& e : LicenceRegistry::instance().entries())
            entries.append({e.package, e.text});
        return new LicencesPageModel(entries, texts());
    }
    // Screens of other parts of the app that are still to come.
    const QString title = kind == u"chatBackup"   ? t.chatBackup()
                          : kind == u"account"    ? t.settingsAccount()
                          : kind == u"protection" ? t.settingsProtection()
                          : kind == u"devices"    ? t.settingsDevices()
                          : kind == u"myQr"       ? t.myQrTitle()
                          : kind == u"activity"   ? t.activity()
                          : kind == u"savedReels" ? t.savedVideos()
                          : kind == u"studio"     ? t.creatorStudio()
                                                  : QString();
    return new StandInPageModel(title, t.settingsBack());
}

QCoro::Task<void> SettingsWiring::open(QString kind) {
    if (!ctx_.navigator)
        co_return;
    QObject* page = pageFor(kind);
    QPointer<AppNavigator> navigator(ctx_.navigator);
    navigator->push(kind, page, true);
    auto closed = navigator->untilClosed(page);
    co_await closed;
}
