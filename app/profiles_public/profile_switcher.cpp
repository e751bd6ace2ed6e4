/*
 * Lists the owner's profiles in a sheet, switches the acting one, adds another through a pushed
 * form and words the line that says who is acting. In showProfileSwitcher the sheet only records a
 * choice or the wish to add; once it has closed, the coroutine reads that record, opens the form
 * if asked and sets the client's profile. The members that await a request hold a QPointer to
 * their own object and stop when it has turned null, because the screen can go away meanwhile.
 */
#include "profiles_public/profile_switcher.h"

#include "api/api_error.h"
#include "discover/discover_api.h"
#include "discover/media_address.h"
#include "discover/reel_controls/reel_labels.h"
#include "l10n/discover/discover_l10n.h"
#include "platform/detach.h"
#include "platform/regex.h"
#include "shell/app_navigator.h"

#include <QCoro/QCoroTask>
#include <QUrl>
#include <QVariantMap>
#include <memory>

// Rethrows the failure to sort it by type. An ApiError with another code, any other exception and
// a null failure all end at the general errorText.
QString addProfileError(const DiscoverL10n& texts, const std::exception_ptr& failure) {
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const ApiError& e) {
        if (e.error() == QLatin1String("too_many_profiles"))
            return texts.tooManyProfiles();
        if (e.error() == QLatin1String("no_profile"))
            return texts.firstProfileFirst();
        if (e.error() == QLatin1String("age_restricted"))
            return texts.profileAgeRestricted();
    } catch (...) {
    }
    return errorText(texts, failure);
}

// ---- the sheet

SwitcherSheet::SwitcherSheet(ProfilesEnv env, QObject* parent)
    : SheetModel(parent)
    , env_(std::move(env)) {
    // A QCoro task starts running when it is called, so loading begins inside the constructor, and
    // state() says "loading" until an answer or a failure arrives.
    detach(this, load(), QStringLiteral("profile switcher load"));
}

SwitcherSheet::~SwitcherSheet() = default;

QCoro::Task<void> SwitcherSheet::load() {
    QPointer<SwitcherSheet> self(this);
    std::optional<MyProfiles> list;
    try {
        auto loading = env_.discover->myProfiles();
        list = co_await std::move(loading);
    } catch (...) {
    }
    if (!self)
        co_return;
    // The exception itself was dropped above; a list without a value is what marks the failure.
    failed_ = !list;
    list_ = std::move(list);
    emit changed();
}

QString SwitcherSheet::title() const {
    return env_.texts().switchProfile();
}

QString SwitcherSheet::state() const {
    if (failed_)
        return QStringLiteral("failed");
    return list_ ? QStringLiteral("list") : QStringLiteral("loading");
}

QString SwitcherSheet::failedText() const {
    return env_.texts().loadFailed();
}

// When no profile is flagged as acting the first one counts as in use, which fits
// showProfileSwitcher, where the first profile is selected by passing no id. Before the list has
// loaded the index is -1.
int SwitcherSheet::inUseIndex() const {
    if (!list_)
        return -1;
    for (int i = 0; i < list_->profiles.size(); ++i)
        if (list_->profiles[i].acting)
            return i;
    return 0;
}

QVariantList SwitcherSheet::rows() const {
    QVariantList out;
    if (!list_)
        return out;
    const int inUse = inUseIndex();
    for (int i = 0; i < list_->profiles.size(); ++i) {
        const ReelsProfile& p = list_->profiles[i];
        const QString at = env_.handle(p.handle);
        QString photo;
        if (p.photoUrl)
            if (const std::optional<QUrl> url = loadableMediaUrl(*p.photoUrl))
                photo = url->toString();
        // Without a display name the handle serves as the title and appears again as the subtitle.
        out << QVariantMap{{QStringLiteral("key"), QStringLiteral("profile-") + p.id},
                           {QStringLiteral("id"), p.id},
                           {QStringLiteral("title"), p.displayName.isEmpty() ? at : p.displayName},
                           {QStringLiteral("subtitle"), at},
                           {QStringLiteral("photo"), photo},
                           {QStringLiteral("initials"), initials(p.public_())},
                           {QStringLiteral("verified"), p.verified},
                           {QStringLiteral("inUse"), i == inUse}};
    }
    return out;
}

QString SwitcherSheet::inUseLabel() const {
    return env_.texts().profileInUse();
}

bool SwitcherSheet::showAdd() const {
    // With a max of 3, two profiles show the add row and three hide it; it is also hidden while
    // there is no list.
    return list_ && list_->profiles.size() < list_->max;
}

QString SwitcherSheet::addText() const {
    return env_.texts().addProfile();
}

// An id that is not in the list leaves the sheet open and records nothing.
void SwitcherSheet::choose(const QString& id) {
    if (!list_ || isClosed())
        return;
    const int inUse = inUseIndex();
    for (int i = 0; i < list_->profiles.size(); ++i)
        if (list_->profiles[i].id == id) {
            // Stored before finish(), because the waiting caller reads the choice as soon as the
            // sheet is done. If no profile is flagged, picking row 0 counts as picking the acting
            // one and changes nothing.
            choice_ = Choice{i == inUse, i == 0, list_->profiles[i]};
            finish();
            return;
        }
}

void SwitcherSheet::chooseAdd() {
    if (!showAdd() || isClosed())
        return;
    add_ = true;
    finish();
}

namespace {

void confirmActing(const ProfilesEnv& env, const QString& handle) {
    env.say(env.texts().nowActingAs(env.handle(handle)));
}

} // namespace

// Returns true only when it has set another acting profile; picking the one in use, dismissing the
// sheet or leaving the form gives false.
QCoro::Task<bool> showProfileSwitcher(QPointer<QObject> context, ProfilesEnv env,
                                      ReelSheetHost& sheets) {
    if (!env.discover)
        co_return false;
    QPointer<DiscoverApi> client(env.discover);
    // This coroutine owns the sheet and the host gets a bare pointer, so the sheet has to live
    // past the await, and its choice is read from it afterwards.
    auto sheet = std::make_unique<SwitcherSheet>(env);
    auto showing = sheets.show(QStringLiteral("profileSwitcher"), sheet.get());
    co_await std::move(showing);
    if (!context || !client)
        co_return false;
    if (const std::optional<SwitcherSheet::Choice>& c = sheet->choice()) {
        if (c->acting)
            co_return false;
        // The first profile is selected by passing no id, the others by their own.
        client->setProfile(c->first ? std::nullopt : std::optional<QString>(c->profile.id));
        confirmActing(env, c->profile.handle);
        co_return true;
    }
    if (!sheet->addChosen())
        co_return false;
    auto adding = openAddProfile(env);
    const std::optional<AddProfileScreen::Created> made = co_await std::move(adding);
    // A profile made after the caller went still exists; it shows in the next list.
    if (!made || !context || !client)
        co_return false;
    client->setProfile(made->id);
    confirmActing(env, made->handle);
    co_return true;
}

// ---- adding a profile

AddProfileScreen::AddProfileScreen(ProfilesEnv env, std::function<void(Created)> onCreated,
                                   QObject* parent)
    : QObject(parent)
    , env_(std::move(env))
    , onCreated_(std::move(onCreated)) {}

AddProfileScreen::~AddProfileScreen() = default;

QString AddProfileScreen::title() const {
    return env_.texts().addProfile();
}

QString AddProfileScreen::hint() const {
    return env_.texts().addProfileHint();
}

QString AddProfileScreen::handleLabel() const {
    return env_.texts().handle();
}

QString AddProfileScreen::handleHelp() const {
    return env_.texts().handleHelp();
}

// The text is cut before it is compared, so typing past the limit changes nothing and sends no
// signal.
void AddProfileScreen::setHandleText(const QString& text) {
    const QString cut = text.left(kHandleLimit);
    if (cut == handle_)
        return;
    handle_ = cut;
    emit changed();
}

// This is the form that is checked and sent: " Ann_1 " becomes "ann_1".
QString AddProfileScreen::normalHandle() const {
    return handle_.trimmed().toLower();
}

// An empty handle is not called bad, so an untouched field shows no error; valid() turns it down
// separately. "ab" is bad, being shorter than three characters.
bool AddProfileScreen::handleBad() const {
    static const Pattern shape(QStringLiteral("[a-z0-9_.]{3,30}"));
    const QString h = normalHandle();
    return !h.isEmpty() && !shape.matches(h);
}

QString AddProfileScreen::nameLabel() const {
    return env_.texts().displayName();
}

void AddProfileScreen::setNameText(const QString& text) {
    const QString cut = text.left(kNameLimit);
    if (cut == name_)
        return;
    name_ = cut;
    emit changed();
}

QString AddProfileScreen::createText() const {
    return busy_ ? QString() : env_.texts().createProfileButton();
}

bool AddProfileScreen::valid() const {
    // Measured after trimming, so a name of blanks has length 0 and blocks creation.
    const qsizetype name = name_.trimmed().size();
    return !normalHandle().isEmpty() && !handleBad() && name >= 1 && name <= kNameLimit;
}

void AddProfileScreen::tapCreate() {
    detach(this, create(), QStringLiteral("add profile"));
}

QCoro::Task<void> AddProfileScreen::create() {
    if (!canCreate())
        co_return;
    QPointer<AddProfileScreen> self(this);
    busy_ = true;
    error_.clear();
    emit changed();
    // Copied before the await because the field can still be edited during the request; the result
    // has to carry the handle that was sent.
    const QString handle = normalHandle();
    std::optional<QString> id;
    std::exception_ptr failure;
    try {
        auto adding = env_.discover->addProfile(name_.trimmed(), handle);
        id = co_await std::move(adding);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    busy_ = false;
    if (failure) {
        error_ = addProfileError(env_.texts(), failure);
        emit changed();
        co_return;
    }
    emit changed();
    // Runs before the page closes, since openAddProfile reads the result once its wait for the
    // page ends. The id has a value here because a failure has already returned.
    if (onCreated_)
        onCreated_(Created{handle, *id});
    // When pop reports that it did not close the page, the signal asks whoever shows it to do so.
    if (!env_.pop(this))
        emit closeRequested();
}

QCoro::Task<std::optional<AddProfileScreen::Created>> openAddProfile(ProfilesEnv env) {
    if (!env.navigator || !env.discover)
        co_return std::nullopt;
    // Shared by the screen's callback and this coroutine, so the storage lasts as long as either
    // needs it. Leaving the form without creating a profile keeps it empty, and that is returned
    // as none.
    auto made = std::make_shared<std::optional<AddProfileScreen::Created>>();
    auto opening = env.pushAndWait(
        QStringLiteral("addProfile"),
        new AddProfileScreen(env, [made](AddProfileScreen::Created c) { *made = c; }));
    co_await std::move(opening);
    std::optional<AddProfileScreen::Created> out = *made;
    co_return out;
}

// ---- the acting-as line

ActingAsLine::ActingAsLine(ProfilesEnv env, bool live, bool fetchHandle, QObject* parent)
    : QObject(parent)
    , env_(std::move(env))
    , live_(live) {
    // A handle the client already knows is shown at once; the request is made only when it is
    // unknown and the caller allows fetching.
    if (env_.discover)
        handle_ = env_.discover->actingHandle();
    if (!handle_ && fetchHandle && env_.discover)
        detach(this, fetch(), QStringLiteral("acting handle"));
}

ActingAsLine::~ActingAsLine() = default;

QCoro::Task<void> ActingAsLine::fetch() {
    QPointer<ActingAsLine> self(this);
    QPointer<DiscoverApi> client(env_.discover);
    try {
        // The answer is not used directly: the handle is read from the client again afterwards. A
        // failed request leaves the line as it was.
        auto asking = env_.discover->me();
        co_await std::move(asking);
    } catch (...) {
        co_return;
    }
    if (!self || !client)
        co_return;
    handle_ = client->actingHandle();
    emit changed();
}

QString ActingAsLine::text() const {
    // The line stays empty while the handle is unknown, rather than naming nobody.
    if (!handle_)
        return {};
    const QString at = env_.handle(*handle_);
    return live_ ? env_.texts().liveAs(at) : env_.texts().postingAs(at);
}
