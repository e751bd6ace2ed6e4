#include "shell/reels_wiring.h"

#include "discover/clip_editor.h"
#include "discover/comments/blocked_words_screen.h"
#include "discover/comments/community_rules_screen.h"
#include "discover/creator_settings_screen.h"
#include "discover/discover_api.h"
#include "discover/drafts_screen.h"
#include "discover/entry_points/entry_points.h"
#include "discover/new_reel.h"
#include "discover/reels_tab/discover_tab.h"
#include "discover/reels_tab/reels_tab.h"
#include "discover/studio.h"
#include "discover/ui/reel_sheets.h"
#include "discover/view_reports.h"
#include "discover/viewer/reels_screen.h"
#include "l10n/app_language.h"
#include "l10n/discover/discover_l10n.h"
#include "platform/detach.h"
#include "profiles_public/owner_openers.h"
#include "settings/settings_wiring.h"
#include "shell/app_navigator.h"

#include <QCoro/QCoroTask>

namespace {

QCoro::Task<bool> noEntryPage() {
    co_return false;
}

} // namespace

ReelsWiring::ReelsWiring(Parts parts, QObject* parent)
    : QObject(parent)
    , parts_(std::move(parts))
    , sheets_(std::make_shared<ReelSheetHost>()) {
    // The clip editor goes on to this slot's form; the newest wiring holds the opener.
    QPointer<ReelsWiring> self(this);
    ClipEditorScreen::newReelOpener() = [self](NewReelRequest request) {
        return self ? self->openNewReelFrom(std::move(request)) : noEntryPage();
    };
}

ReelsWiring::~ReelsWiring() = default;

const DiscoverL10n& ReelsWiring::texts() const {
    return inAppLanguage(&lookupDiscoverL10n);
}

ReelPageContext ReelsWiring::pageContext(const QString& source) const {
    ReelPageContext page(*parts_.client, texts(), *parts_.clock, *parts_.timers,
                         ViewReports::instance(), source);
    page.say = parts_.say;
    page.openProfile = parts_.openProfile;
    page.sheets = sheets_.get();
    return page;
}

EntryContext ReelsWiring::entryContext() {
    EntryContext context;
    context.screen = this;
    context.sheets = sheets_.get();
    context.say = parts_.say;
    QPointer<ReelsWiring> self(this);
    context.open = [self](QString kind, DiscoverMe me) {
        return self ? self->openEntryPage(std::move(kind), std::move(me)) : noEntryPage();
    };
    return context;
}

void ReelsWiring::wireTab(ReelsTab& tab) {
    QPointer<ReelsWiring> self(this);
    ReelsTab::HeaderRoutes routes;
    routes.live = [self] {
        if (self)
            detach(self, self->showEntryPage(QStringLiteral("liveList")),
                   QStringLiteral("lives on air"));
    };
    routes.search = [self] {
        if (self)
            self->openSearch();
    };
    routes.create = [self] {
        if (self)
            self->openCreate();
    };
    tab.setHeaderRoutes(std::move(routes));
}

void ReelsWiring::openSearch() {
    if (!parts_.navigator)
        return;
    QPointer<ReelsWiring> self(this);
    DiscoverTab::Routes routes;
    routes.openReels = [self](const std::vector<SharedReelPtr>& reels, int index) {
        if (self)
            self->openReels(reels, index, QStringLiteral("search"));
    };
    routes.openProfile = parts_.openProfile;
    std::shared_ptr<DiscoverApi> client = parts_.client;
    // Without the wiring the entry context names no screen, so nothing opens.
    routes.openStudio = [self, client](DiscoverMe me) {
        return ::openStudio(self ? self->entryContext() : EntryContext{}, *client, std::move(me));
    };
    const DiscoverL10n* words = &texts();
    routes.create = [self, client, words] {
        return ::openCreate(self ? self->entryContext() : EntryContext{}, *client, *words);
    };
    auto* tab = new DiscoverTab(pageContext(QStringLiteral("search")),
                                AppLanguage::instance().locale().language, std::move(routes));
    connect(tab, &QObject::destroyed, [client, sheets = sheets_] {});
    parts_.navigator->push(QStringLiteral("discoverSearch"), tab, true);
    tab->start();
}

void ReelsWiring::openReels(const std::vector<SharedReelPtr>& reels, int index,
                            const QString& source) {
    if (!parts_.navigator || reels.empty())
        return;
    auto* screen = new ReelsScreen(pageContext(source), reels, index, parts_.players);
    connect(screen, &QObject::destroyed, [keep = parts_.client, sheets = sheets_] {});
    parts_.navigator->push(QStringLiteral("reels"), screen, true);
}

void ReelsWiring::openCreate() {
    detach(this, ::openCreate(entryContext(), *parts_.client, texts()),
           QStringLiteral("reels create"));
}

DeviceVideoTools& ReelsWiring::tools() {
    if (!tools_)
        tools_ = std::make_shared<DeviceVideoTools>();
    return *tools_;
}

QCoro::Task<bool> ReelsWiring::openNewReelFrom(NewReelRequest request) {
    NewReelInputs inputs;
    inputs.client = request.client ? request.client : parts_.client.get();
    if (inputs.client == parts_.client.get())
        inputs.keepClient = parts_.client;
    inputs.tools = request.tools ? request.tools : &tools();
    inputs.video = std::move(request.video);
    inputs.draft = std::move(request.draft);
    inputs.store = std::move(request.store);
    inputs.navigator = request.navigator ? request.navigator : parts_.navigator;
    inputs.snacks = parts_.snacks;
    inputs.clock = parts_.clock;
    inputs.timers = parts_.timers;
    auto opening = openNewReelForm(std::move(inputs), texts());
    co_return co_await std::move(opening);
}

QCoro::Task<void> ReelsWiring::pushAndWait(QString kind, QObject* model) {
    QPointer<AppNavigator> navigator(parts_.navigator);
    if (!navigator) {
        delete model;
        co_return;
    }
    navigator->push(kind, model, true);
    auto closing = navigator->untilClosed(model);
    co_await std::move(closing);
}

QCoro::Task<void> ReelsWiring::watchReels(std::vector<std::shared_ptr<SharedReel>> reels, int index,
                                          QString source) {
    if (reels.empty())
        co_return;
    auto* viewer = new ReelsScreen(pageContext(source), std::move(reels), index, parts_.players);
    connect(viewer, &QObject::destroyed, [keep = parts_.client] {});
    auto watching = pushAndWait(QStringLiteral("reels"), viewer);
    co_await std::move(watching);
}

QCoro::Task<bool> ReelsWiring::openProfileForm(std::optional<PublicProfile> profile) {
    QPointer<AppNavigator> navigator(parts_.navigator);
    if (!navigator)
        co_return false;
    ProfilesEnv owner;
    owner.discover = parts_.client.get();
    owner.navigator = parts_.navigator;
    owner.snack = parts_.say;
    auto* form = new PublicProfileForm(*parts_.client, std::move(profile), texts(),
                                       profilePhotoChanger(owner));
    // Read while the form lives: a back gesture takes it off with the changed flag.
    auto answer = std::make_shared<bool>(false);
    connect(form, &PublicProfileForm::changed, form,
            [form, answer] { *answer = *answer || form->changedPicture(); });
    connect(form, &PublicProfileForm::finished, form, [form, answer, navigator] {
        *answer = form->result().value_or(false);
        if (navigator)
            navigator->pop(form);
    });
    connect(form, &QObject::destroyed, [keep = parts_.client] {});
    navigator->push(QStringLiteral("publicProfileForm"), form, true);
    auto closing = navigator->untilClosed(form);
    co_await std::move(closing);
    co_return bool(*answer);
}

StudioScreen* ReelsWiring::makeStudio(PublicProfile profile, std::function<void()> noProfile,
                                      QObject* parent) {
    QPointer<ReelsWiring> self(this);
    std::shared_ptr<DiscoverApi> client = parts_.client;
    const DiscoverL10n* t = &texts();
    const auto say = parts_.say;
    StudioInputs in;
    in.client = client.get();
    in.profile = std::move(profile);
    in.navigator = parts_.navigator;
    in.say = say;
    in.clock = parts_.clock;
    in.noProfile = std::move(noProfile);
    in.sheets = sheets_.get();
    in.snacks = parts_.snacks;
    in.lifecycle = parts_.lifecycle;
    in.webBase = parts_.webBase;
    in.openReels = [self](std::vector<SharedReelPtr> reels, int index) -> QCoro::Task<void> {
        if (self)
            co_await self->watchReels(std::move(reels), index, QStringLiteral("profile"));
    };
    in.open.accounts = parts_.showAccounts;
    in.open.rules = [self, client, t]() -> QCoro::Task<void> {
        if (self)
            co_await self->pushAndWait(QStringLiteral("communityRules"),
                                       new CommunityRulesScreen(*client, *t));
    };
    in.open.settings = [self, client, t, say]() -> QCoro::Task<void> {
        if (!self)
            co_return;
        QPointer<ReelsWiring> wiring = self;
        auto* screen = new CreatorSettingsScreen(*client, *t, say, [wiring, client, t, say] {
            if (wiring)
                detach(wiring,
                       wiring->pushAndWait(QStringLiteral("blockedWords"),
                                           new BlockedWordsScreen(*client, *t, say)),
                       QStringLiteral("blocked words"));
        });
        co_await self->pushAndWait(QStringLiteral("creatorSettings"), screen);
    };
    in.open.drafts = [self, client, t,
                      say](std::shared_ptr<DraftStore> store) -> QCoro::Task<void> {
        if (!self)
            co_return;
        QPointer<ReelsWiring> wiring = self;
        auto* screen =
            new DraftsScreen(store, *t, AppLanguage::instance().locale().language, say,
                             [wiring, client, t, say, store](DraftPtr draft) -> QCoro::Task<void> {
                                 if (!wiring)
                                     co_return;
                                 ClipEditorInputs editing;
                                 editing.client = client.get();
                                 editing.tools = &wiring->tools();
                                 editing.clips = draft->clips;
                                 editing.edits = draft->filters;
                                 editing.draft = draft;
                                 editing.store = store;
                                 editing.navigator = wiring->parts_.navigator;
                                 co_await openClipEditor(std::move(editing), *t, say);
                             });
        co_await self->pushAndWait(QStringLiteral("drafts"), screen);
    };
    in.open.requests = [self, client, t, say]() -> QCoro::Task<void> {
        if (self)
            co_await self->pushAndWait(QStringLiteral("followRequests"),
                                       new FollowRequestsScreen(*client, *t, say));
    };
    in.open.create = [self, client, t]() -> QCoro::Task<void> {
        if (self)
            co_await ::openCreate(self->entryContext(), *client, *t);
    };
    in.open.edit = [self](PublicProfile shown) -> QCoro::Task<bool> {
        if (!self)
            co_return false;
        co_return co_await self->openProfileForm(std::move(shown));
    };
    // The owner's tools come through studioProfileOpeners, which every studio runs.
    auto* studio = new StudioScreen(std::move(in), *t, parent);
    connect(studio, &QObject::destroyed, [client, keep = tools_, sheets = sheets_] {});
    return studio;
}

QCoro::Task<void> ReelsWiring::openStudioPage(PublicProfile profile) {
    auto opening = pushAndWait(QStringLiteral("studio"), makeStudio(std::move(profile)));
    co_await std::move(opening);
}

QCoro::Task<bool> ReelsWiring::openEntryPage(QString kind, DiscoverMe me) {
    QPointer<AppNavigator> navigator(parts_.navigator);
    if (!navigator)
        co_return false;
    if (kind == QLatin1String("savedReels")) {
        QPointer<ReelsWiring> self(this);
        auto* saved = new SavedReelsScreen(
            *parts_.client, texts(),
            [self](std::vector<SharedReelPtr> reels, int index) -> QCoro::Task<void> {
                if (!self || reels.empty())
                    co_return;
                auto* viewer = new ReelsScreen(self->pageContext(QStringLiteral("link")), reels,
                                               index, self->parts_.players);
                connect(viewer, &QObject::destroyed, [keep = self->parts_.client] {});
                co_await self->pushAndWait(QStringLiteral("reels"), viewer);
            });
        connect(saved, &QObject::destroyed, [keep = parts_.client] {});
        auto opening = pushAndWait(QStringLiteral("savedReels"), saved);
        co_await std::move(opening);
        co_return false;
    }
    if (kind == QLatin1String("publicProfileForm")) {
        auto opening = openProfileForm(me.profile);
        co_return co_await std::move(opening);
    }
    if (kind == QLatin1String("studio") && me.profile) {
        auto opening = openStudioPage(*me.profile);
        co_await std::move(opening);
        co_return false;
    }
    if (kind == QLatin1String("newReel")) {
        NewReelInputs inputs;
        inputs.client = parts_.client.get();
        inputs.keepClient = parts_.client;
        inputs.tools = &tools();
        inputs.navigator = navigator;
        inputs.snacks = parts_.snacks;
        inputs.clock = parts_.clock;
        inputs.timers = parts_.timers;
        // The tools go with the form, which may outlive this wiring.
        auto keepTools = tools_;
        auto opening = openNewReelForm(std::move(inputs), texts());
        const bool published = co_await std::move(opening);
        Q_UNUSED(keepTools);
        co_return published;
    }
    const DiscoverL10n& t = texts();
    const QString title = kind == QLatin1String("liveList")            ? t.liveNow()
                          : kind == QLatin1String("goLive")            ? t.goLive()
                          : kind == QLatin1String("reelCamera")        ? t.recordReel()
                          : kind == QLatin1String("publicProfileForm") ? t.createProfile()
                                                                       : t.myProfile();
    auto* page = new StandInPageModel(title, t.back());
    navigator->push(kind, page, true);
    auto closing = navigator->untilClosed(page);
    co_await closing;
    co_return false;
}

QCoro::Task<void> ReelsWiring::showEntryPage(QString kind) {
    auto opening = openEntryPage(std::move(kind), DiscoverMe{});
    co_await opening;
}

void ReelsWiring::suspendPages(bool hidden) {
    if (!parts_.navigator)
        return;
    const QObject* top = parts_.navigator->top();
    for (const AppNavigator::Page& page : parts_.navigator->pages())
        if (auto* screen = qobject_cast<ReelsScreen*>(page.model.data()))
            screen->setSuspended(hidden || screen != top);
}
