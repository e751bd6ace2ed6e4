/*
 * Shows a profile's shelves of reels and lets the owner order, edit, make and delete them.
 * Coroutines read shelves into an optional member and emit `changed`; the property getters then
 * build plain maps for the page from what is held. The section hands a copied shelf to the see-all
 * grid, the owner's list hands one to the editor, and both read again once the viewer or editor
 * has gone. An await can outlast the object that began it, so the member coroutines hold a
 * QPointer and test it before touching members again.
 */
#include "profiles_public/shelves.h"

#include "api/api_error.h"
#include "discover/discover_api.h"
#include "discover/media_address.h"
#include "discover/reel_controls/reel_labels.h"
#include "discover/ui/reel_sheets.h"
#include "discover/ui/shared_reel.h"
#include "l10n/discover/discover_l10n.h"
#include "platform/detach.h"
#include "profiles_public/reel_grid_tab.h"
#include "shell/app_navigator.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>
#include <algorithm>

namespace {

// The order is the index the editor exposes: 0 everyone, 1 followers, 2 only me. visibilityIndex()
// and setVisibilityIndex() spell out the length as 3 and 2, so a new entry must change them too.
constexpr ShelfVisibility kShelfVisibilities[] = {
    ShelfVisibility::everyone, ShelfVisibility::followers, ShelfVisibility::onlyMe};

// Empty both when there is no address and when loadableMediaUrl() gives no URL for it, so a page
// has one case to handle for a missing cover.
QString shownAddress(const std::optional<QString>& address) {
    if (!address)
        return {};
    const std::optional<QUrl> url = loadableMediaUrl(*address);
    return url ? url->toString() : QString();
}

} // namespace

QString visibilityLabel(const DiscoverL10n& texts, ShelfVisibility visibility) {
    switch (visibility) {
    case ShelfVisibility::followers:
        return texts.shelfFollowers();
    case ShelfVisibility::onlyMe:
        return texts.shelfOnlyMe();
    case ShelfVisibility::everyone:
        // Leaves the switch for the return below it, which also gives any value outside the
        // enumerators a label.
        break;
    }
    return texts.shelfEveryone();
}

// ---- the section of a profile page

ShelvesSection::ShelvesSection(ProfilesEnv env, Loader loader, QObject* parent)
    : QObject(parent)
    , env_(std::move(env))
    , loader_(std::move(loader)) {}

ShelvesSection::~ShelvesSection() = default;

void ShelvesSection::start() {
    if (started_)
        return;
    started_ = true;
    detach(this, load(), QStringLiteral("shelves section load"));
}

// Each run takes a new generation, and only the newest may store its result. If run 1 is still
// waiting when the viewer closes and starts run 2, run 1 later finds 1 != 2 and drops its list,
// whichever of them answers first.
QCoro::Task<void> ShelvesSection::load() {
    QPointer<ShelvesSection> self(this);
    const int generation = ++generation_;
    ++loads_;
    std::optional<QList<Shelf>> list;
    try {
        auto loading = loader_();
        list = co_await std::move(loading);
    } catch (...) {
    }
    // The pointer is tested first because generation_ is itself a member and can't be read once
    // the section is gone.
    if (!self || generation != generation_)
        co_return;
    // A failed load leaves the section empty, without a word.
    shelves_ = std::move(list);
    emit changed();
}

QList<Shelf> ShelvesSection::filled() const {
    QList<Shelf> out;
    if (shelves_)
        for (const Shelf& s : *shelves_)
            if (!s.reels.isEmpty())
                out << s;
    return out;
}

bool ShelvesSection::shown() const {
    return !filled().isEmpty();
}

QVariantList ShelvesSection::blocks() const {
    const DiscoverL10n& t = env_.texts();
    QVariantList out;
    for (const Shelf& s : filled()) {
        QVariantList tiles;
        // The index in the tile key is the reel's place in the full shelf, since filled() drops
        // whole shelves but no reels. The same number is therefore valid as the index for open().
        for (int i = 0; i < s.reels.size(); ++i) {
            const Reel& r = s.reels[i];
            tiles << QVariantMap{
                {QStringLiteral("key"), QStringLiteral("shelf-tile-%1-%2").arg(s.id).arg(i)},
                {QStringLiteral("cover"), shownAddress(r.coverUrl)},
                {QStringLiteral("text"),
                 r.caption.isEmpty() ? categoryLabel(t, r.category) : r.caption}};
        }
        const QString icon = s.visibility == ShelfVisibility::followers ? QStringLiteral("people")
                             : s.visibility == ShelfVisibility::onlyMe  ? QStringLiteral("lock")
                                                                        : QString();
        // The count is the shelf record's own figure, not the number of tiles built here.
        out << QVariantMap{{QStringLiteral("key"), QStringLiteral("shelf-") + s.id},
                           {QStringLiteral("id"), s.id},
                           {QStringLiteral("title"), s.title},
                           {QStringLiteral("count"), QString::number(s.count)},
                           {QStringLiteral("icon"), icon},
                           {QStringLiteral("seeAllKey"), QStringLiteral("shelf-see-all-") + s.id},
                           {QStringLiteral("seeAllText"), t.seeAll()},
                           {QStringLiteral("tiles"), tiles}};
    }
    return out;
}

std::optional<Shelf> ShelvesSection::shelf(const QString& id) const {
    if (shelves_)
        for (const Shelf& s : *shelves_)
            if (s.id == id)
                return s;
    return std::nullopt;
}

void ShelvesSection::openTile(const QString& shelfId, int index) {
    detach(this, open(shelfId, index), QStringLiteral("shelf reels"));
}

// Works on a copy of the shelf, so a load that replaces shelves_ while the viewer is open changes
// nothing for it. An unknown id, an environment without a viewer or an index outside the reels
// ends it before anything opens, and then no reload follows.
QCoro::Task<void> ShelvesSection::open(QString shelfId, int index) {
    const std::optional<Shelf> s = shelf(shelfId);
    if (!s || !env_.openReels || index < 0 || index >= s->reels.size())
        co_return;
    QPointer<ShelvesSection> self(this);
    auto watching = env_.openReels(ReelList::wrap(s->reels), index);
    co_await std::move(watching);
    if (!self)
        co_return;
    auto reloading = load();
    co_await std::move(reloading);
}

void ShelvesSection::seeAll(const QString& shelfId) {
    const std::optional<Shelf> s = shelf(shelfId);
    if (!s || !env_.navigator)
        return;
    // The callback belongs to the pushed screen, which may still be there after the section has
    // gone; the QPointer turns the reload into nothing in that case.
    QPointer<ShelvesSection> self(this);
    env_.navigator->push(QStringLiteral("shelfAll"),
                         new ShelfAllScreen(env_, *s,
                                            [self] {
                                                if (self)
                                                    detach(self, self->load(),
                                                           QStringLiteral("shelves reload"));
                                            }),
                         true);
}

ShelfAllScreen::ShelfAllScreen(ProfilesEnv env, Shelf shelf, std::function<void()> onViewerClosed,
                               QObject* parent)
    : QObject(parent)
    , title_(shelf.title) {
    // The grid shows what the section held; a return from the viewer also reloads the section.
    const QList<Reel> reels = shelf.reels;
    ProfilesEnv own = env;
    // Only a present viewer is wrapped. With none, `own` keeps its empty openReels, so a test for
    // it gives the same answer as on the original environment.
    if (env.openReels) {
        auto watch = env.openReels;
        own.openReels = [watch, onViewerClosed](std::vector<SharedReelPtr> list,
                                                int index) -> QCoro::Task<void> {
            auto watching = watch(std::move(list), index);
            co_await std::move(watching);
            if (onViewerClosed)
                onViewerClosed();
        };
    }
    // The loader answers from the copied reels without a request, so the grid keeps its contents
    // even when the section behind it reloads.
    tab_ = std::make_unique<ReelGridTab>(
        own, [reels]() -> QCoro::Task<QList<Reel>> { co_return reels; }, env.texts().noReels());
}

ShelfAllScreen::~ShelfAllScreen() = default;

QObject* ShelfAllScreen::tabObject() const {
    return tab_.get();
}

// ---- the owner's list

MyShelvesList::MyShelvesList(ProfilesEnv env, OpenEditor openEditor, QObject* parent)
    : QObject(parent)
    , env_(std::move(env))
    , openEditor_(std::move(openEditor)) {
    // The default editor captures its own copy of the environment instead of `this`, so it does
    // not depend on the list while the editor is open.
    if (!openEditor_) {
        ProfilesEnv e = env_;
        openEditor_ = [e](std::optional<Shelf> shelf) -> QCoro::Task<void> {
            auto opening = openShelfEditor(e, std::move(shelf));
            co_await std::move(opening);
        };
    }
}

MyShelvesList::~MyShelvesList() = default;

void MyShelvesList::start() {
    // The flag is not reset after a failure, so calling start() again is no retry. Later reads
    // here follow from edit() and from a refused order in sendOrder().
    if (started_)
        return;
    started_ = true;
    detach(this, load(), QStringLiteral("my shelves load"));
}

QCoro::Task<void> MyShelvesList::load() {
    QPointer<MyShelvesList> self(this);
    const int generation = ++generation_;
    ++loads_;
    std::optional<QList<Shelf>> list;
    try {
        auto loading = env_.discover->myShelves();
        list = co_await std::move(loading);
    } catch (...) {
    }
    if (!self || generation != generation_)
        co_return;
    // Unlike the section, a failed read keeps the shelves already held and only raises the flag.
    // The next successful read replaces them and clears it.
    if (list) {
        shelves_ = std::move(list);
        failed_ = false;
    } else {
        failed_ = true;
    }
    emit changed();
}

QString MyShelvesList::state() const {
    // Failure is tested first because shelves_ may still hold an earlier list. After one good and
    // one failed read this says "failed", though rows() still returns the old rows.
    if (failed_)
        return QStringLiteral("failed");
    return shelves_ ? QStringLiteral("list") : QStringLiteral("loading");
}

QString MyShelvesList::title() const {
    return env_.texts().myShelves();
}

QString MyShelvesList::hint() const {
    return shelves_ && shelves_->size() >= 2 ? env_.texts().dragToOrder() : QString();
}

QString MyShelvesList::failedText() const {
    return env_.texts().loadFailed();
}

QString MyShelvesList::newShelfText() const {
    return env_.texts().newShelf();
}

QVariantList MyShelvesList::rows() const {
    QVariantList out;
    if (!shelves_)
        return out;
    const DiscoverL10n& t = env_.texts();
    for (const Shelf& s : *shelves_) {
        // Deep violet for only me, light yellow for followers; the page's own for everyone.
        const bool onlyMe = s.visibility == ShelfVisibility::onlyMe;
        const bool followers = s.visibility == ShelfVisibility::followers;
        const QString fill = onlyMe      ? QStringLiteral("#3A2160")
                             : followers ? QStringLiteral("#FFF1C2")
                                         : QString();
        const QString ink = onlyMe      ? QStringLiteral("#FFFFFF")
                            : followers ? QStringLiteral("#3A2160")
                                        : QString();
        const int count = countForm(s.count);
        out << QVariantMap{{QStringLiteral("key"), QStringLiteral("my-shelf-") + s.id},
                           {QStringLiteral("id"), s.id},
                           {QStringLiteral("title"), s.title},
                           {QStringLiteral("countText"), t.shelfReels(count)},
                           {QStringLiteral("cover"),
                            s.reels.isEmpty() ? QString() : shownAddress(s.reels.first().coverUrl)},
                           {QStringLiteral("chip"), visibilityLabel(t, s.visibility)},
                           {QStringLiteral("chipFill"), fill},
                           {QStringLiteral("chipInk"), ink}};
    }
    return out;
}

void MyShelvesList::openShelf(const QString& id) {
    if (!shelves_)
        return;
    // Leaving the loop as soon as the editor is started matters: edit() ends in a load that
    // replaces the very list being walked. The shelf itself is passed as a copy.
    for (const Shelf& s : *shelves_)
        if (s.id == id) {
            detach(this, edit(s), QStringLiteral("shelf editor"));
            return;
        }
}

void MyShelvesList::openNew() {
    detach(this, edit(std::nullopt), QStringLiteral("new shelf"));
}

QCoro::Task<void> MyShelvesList::edit(std::optional<Shelf> shelf) {
    QPointer<MyShelvesList> self(this);
    auto editing = openEditor_(std::move(shelf));
    co_await std::move(editing);
    // However the editor ended, the list is read again.
    if (self) {
        auto reloading = load();
        co_await std::move(reloading);
    }
}

// Moves the shelf on screen at once and sends the new order afterwards. With A B C D, from 0 and
// to 2, taking A leaves B C D and inserting at 2 gives B C A D. A target of 9 is clamped to 3 and
// gives B C D A. The check on `from` also rules out an empty list, which keeps the clamp range
// valid.
void MyShelvesList::reorder(int from, int to) {
    if (!shelves_ || from < 0 || from >= shelves_->size())
        return;
    const int last = int(shelves_->size()) - 1;
    const int place = std::clamp(to, 0, last);
    if (place == from)
        return;
    Shelf moved = shelves_->takeAt(from);
    shelves_->insert(place, std::move(moved));
    QStringList ids;
    for (const Shelf& s : *shelves_)
        ids << s.id;
    emit changed();
    detach(this, sendOrder(std::move(ids)), QStringLiteral("shelf order"));
}

// Sends the complete list of ids, not just the move. After success nothing is read again, as the
// list already shows this order.
QCoro::Task<void> MyShelvesList::sendOrder(QStringList ids) {
    QPointer<MyShelvesList> self(this);
    bool failed = false;
    try {
        auto sending = env_.discover->orderShelves(std::move(ids));
        co_await std::move(sending);
    } catch (...) {
        failed = true;
    }
    // The server's order is shown again after a refusal.
    if (failed && self) {
        auto reloading = load();
        co_await std::move(reloading);
    }
}

// ---- the editor

ShelfEditor::ShelfEditor(ProfilesEnv env, std::optional<Shelf> shelf, QObject* parent)
    : QObject(parent)
    , env_(std::move(env))
    , original_(std::move(shelf))
    , sheets_(std::make_unique<ReelSheetHost>()) {
    // Without a shelf the fields keep their defaults: no id, an empty title, visible to everyone
    // and nothing picked. The missing id is what makes save() add a shelf instead of editing one.
    if (original_) {
        id_ = original_->id;
        title_ = original_->title.left(kTitleLimit);
        visibility_ = original_->visibility;
        // The id list is preferred when the record has one; otherwise the picks come from the
        // reels it carries. Either way their order is kept, and it becomes the badge numbers.
        if (original_->reelIds)
            picked_ = *original_->reelIds;
        else
            for (const Reel& r : original_->reels)
                picked_ << r.id;
    }
    detach(this, loadReels(), QStringLiteral("shelf editor reels"));
}

ShelfEditor::~ShelfEditor() {
    closed_ = true;
}

QObject* ShelfEditor::sheetsObject() const {
    return sheets_.get();
}

QString ShelfEditor::barTitle() const {
    return original_ ? original_->title : env_.texts().newShelf();
}

QString ShelfEditor::deleteTooltip() const {
    return env_.texts().deleteShelf();
}

QString ShelfEditor::saveText() const {
    return env_.texts().save();
}

// A title of spaces alone counts as empty. save() asks this again itself, so a second tap during a
// running save does nothing.
bool ShelfEditor::canSave() const {
    return !busy_ && !title_.trimmed().isEmpty();
}

QString ShelfEditor::titleLabel() const {
    return env_.texts().shelfNameLabel();
}

void ShelfEditor::setTitleText(const QString& text) {
    const QString cut = text.left(kTitleLimit);
    if (cut == title_)
        return;
    title_ = cut;
    emit changed();
}

QString ShelfEditor::whoSeesText() const {
    return env_.texts().whoSeesShelf();
}

QStringList ShelfEditor::visibilityLabels() const {
    QStringList out;
    for (const ShelfVisibility v : kShelfVisibilities)
        out << visibilityLabel(env_.texts(), v);
    return out;
}

int ShelfEditor::visibilityIndex() const {
    for (int i = 0; i < 3; ++i)
        if (kShelfVisibilities[i] == visibility_)
            return i;
    return 0;
}

void ShelfEditor::setVisibilityIndex(int index) {
    if (index < 0 || index > 2 || kShelfVisibilities[index] == visibility_)
        return;
    visibility_ = kShelfVisibilities[index];
    emit changed();
}

QString ShelfEditor::chooseText() const {
    return env_.texts().chooseReels();
}

// Runs once, from the constructor, so it needs no generation count as the shelf lists do.
QCoro::Task<void> ShelfEditor::loadReels() {
    QPointer<ShelfEditor> self(this);
    std::optional<QList<MyReel>> reels;
    try {
        auto loading = env_.discover->myReels();
        reels = co_await std::move(loading);
    } catch (...) {
    }
    if (!self)
        co_return;
    reelsFailed_ = !reels;
    reels_ = std::move(reels);
    emit changed();
}

QString ShelfEditor::reelsState() const {
    if (reelsFailed_)
        return QStringLiteral("failed");
    if (!reels_)
        return QStringLiteral("loading");
    return reels_->isEmpty() ? QStringLiteral("empty") : QStringLiteral("grid");
}

QString ShelfEditor::reelsText() const {
    const QString s = reelsState();
    if (s == QLatin1String("failed"))
        return env_.texts().loadFailed();
    return s == QLatin1String("empty") ? env_.texts().noReels() : QString();
}

QVariantList ShelfEditor::tiles() const {
    QVariantList out;
    if (!reels_)
        return out;
    for (const MyReel& r : *reels_) {
        // The badge is the place in the picks, not in the grid: with b then d picked, b shows 1
        // and d shows 2 wherever their tiles stand.
        const qsizetype at = picked_.indexOf(r.id);
        out << QVariantMap{
            {QStringLiteral("key"), QStringLiteral("pick-") + r.id},
            {QStringLiteral("id"), r.id},
            {QStringLiteral("cover"), shownAddress(r.coverUrl)},
            {QStringLiteral("caption"), r.caption},
            {QStringLiteral("picked"), at >= 0},
            {QStringLiteral("badge"), at >= 0 ? QString::number(at + 1) : QString()}};
    }
    return out;
}

// removeOne() reports whether the reel was picked, so one call both tests and unpicks. With a, b,
// c picked, tapping a renumbers b to 1 and c to 2; tapping it again appends it as 3.
void ShelfEditor::tapReel(const QString& id) {
    if (!picked_.removeOne(id))
        picked_ << id;
    emit changed();
}

void ShelfEditor::tapSave() {
    detach(this, save(), QStringLiteral("shelf save"));
}

void ShelfEditor::tapDelete() {
    detach(this, delete_(), QStringLiteral("shelf delete"));
}

QCoro::Task<void> ShelfEditor::save() {
    if (!canSave())
        co_return;
    QPointer<ShelfEditor> self(this);
    // Set before the first await, so canSave() refuses another save until this one has ended.
    busy_ = true;
    emit changed();
    // Title, visibility and picks are copied because the setters and tapReel() still work while
    // the requests run; both requests then use the state at the moment of saving.
    const QString title = title_.trimmed();
    const ShelfVisibility visibility = visibility_;
    const QStringList picked = picked_;
    std::exception_ptr failure;
    try {
        // Without an id the shelf is added. With an id but no original, an earlier save made it,
        // and it is edited without comparing. An existing shelf is edited only if its title or
        // visibility differs; the picks are sent in each case.
        if (!id_) {
            auto adding = env_.discover->addShelf(title, visibility);
            const QString made = co_await std::move(adding);
            // Kept at once: a second save after a failed reel update edits this shelf.
            if (self)
                id_ = made;
            else
                co_return;
        } else if (!original_ || title != original_->title || visibility != original_->visibility) {
            auto editing = env_.discover->editShelf(*id_, title, visibility);
            co_await std::move(editing);
        }
        if (!self)
            co_return;
        auto filling = env_.discover->setShelfReels(*id_, picked);
        co_await std::move(filling);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // The exception is held until here so that success and failure share this reset. After a
    // failure the editor stays open with its input, ready for another save.
    busy_ = false;
    emit changed();
    if (!failure) {
        close();
        co_return;
    }
    bool tooMany = false;
    try {
        // Rethrown only to learn its type: an ApiError with the code for too many shelves gets its
        // own message, and everything else the general one.
        std::rethrow_exception(failure);
    } catch (const ApiError& e) {
        tooMany = e.error() == QLatin1String("too_many_shelves");
    } catch (...) {
    }
    env_.say(tooMany ? env_.texts().tooManyShelves() : env_.texts().loadFailed());
}

QCoro::Task<void> ShelfEditor::delete_() {
    // Goes by the original, as showDelete() does, so a shelf made by this editor has no delete
    // here even after id_ is set.
    if (!original_)
        co_return;
    const DiscoverL10n& t = env_.texts();
    QPointer<ShelfEditor> self(this);
    // The coroutine owns the dialog and the sheet host gets a bare pointer. It has to live past
    // the await, because the answer is read from it afterwards.
    auto dialog =
        std::make_unique<ConfirmDialogModel>(t.deleteShelfConfirm(), t.cancel(), t.delete_(), true);
    auto asking = sheets_->show(QStringLiteral("confirmDialog"), dialog.get());
    co_await std::move(asking);
    if (!self || !dialog->confirmed())
        co_return;
    bool failed = false;
    try {
        auto deleting = env_.discover->deleteShelf(original_->id);
        co_await std::move(deleting);
    } catch (...) {
        failed = true;
    }
    if (!self)
        co_return;
    if (failed) {
        env_.say(t.loadFailed());
        co_return;
    }
    close();
}

// Ends the editor at most once. closeRequested is emitted only when pop() returns false; after a
// successful pop no member is touched, since the editor may already be gone.
void ShelfEditor::close() {
    if (closed_)
        return;
    closed_ = true;
    if (!env_.pop(this))
        emit closeRequested();
}

QCoro::Task<void> openShelfEditor(ProfilesEnv env, std::optional<Shelf> shelf) {
    // Checked before the editor is built, because its constructor starts reading reels through
    // `discover` straight away.
    if (!env.navigator || !env.discover)
        co_return;
    auto opening =
        env.pushAndWait(QStringLiteral("shelfEditor"), new ShelfEditor(env, std::move(shelf)));
    co_await std::move(opening);
}
