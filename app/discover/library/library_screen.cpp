/*
 * Shows the account's reels as four boxes, with a count and a few covers each, and opens a box as
 * a page of its own. start() sends one peek per box; a peek that succeeds lands in peeks_ and
 * emits changed(), and boxes() builds the rows from whatever has arrived. Opening a box loads its
 * reels anew instead of using the peek. The box words tie kBoxes, the texts, peekBox and openBox
 * together, so a new box needs a place in each of them.
 */
#include "discover/library/library_screen.h"

#include "discover/discover_api.h"
#include "discover/media_address.h"
#include "l10n/discover/discover_l10n.h"
#include "platform/detach.h"
#include "profiles_public/reel_grid_tab.h"
#include "profiles_public/shelves.h"

#include <QCoro/QCoroTask>
#include <QPointer>

namespace {

struct Box {
    const char* id;
    const char* icon;
};
// The grid's order, two to a row.
constexpr Box kBoxes[] = {
    {"saved", "bookmark"}, {"reposts", "repeat"}, {"liked", "heart"}, {"private", "lock"}};

// Takes up to three covers from a list of either Reel or MyReel: five reels give three entries,
// two give two. A reel without a cover keeps its place as an unset entry.
template <typename List> QList<std::optional<QString>> firstCovers(const List& reels) {
    QList<std::optional<QString>> out;
    for (const auto& r : reels) {
        if (out.size() == 3)
            break;
        out << r.coverUrl;
    }
    return out;
}

// The count is the number of reels in the one answer read, not a total; `more` says that further
// ones exist.
LibraryPeek peekOf(const QList<Reel>& reels, bool more) {
    return {int(reels.size()), firstCovers(reels), more};
}

// A word that matches none of the tests gets the private title, so callers must pass one of the
// four known words.
QString boxTitle(const DiscoverL10n& t, const QString& box) {
    if (box == QLatin1String("saved"))
        return t.savedTitle();
    if (box == QLatin1String("reposts"))
        return t.tabReposts();
    if (box == QLatin1String("liked"))
        return t.tabLiked();
    return t.tabPrivate();
}

// Saved and liked share the last hint, which is also what an unknown word would get.
QString boxHint(const DiscoverL10n& t, const QString& box) {
    if (box == QLatin1String("reposts"))
        return t.libraryRepostsHint();
    if (box == QLatin1String("private"))
        return t.libraryPrivateHint();
    return t.libraryOnlyYou();
}

} // namespace

// A reel belongs here when it is limited to its owner or is still a draft. One that is both is
// listed once, and the order of the input is kept.
QList<MyReel> privateReels(const QList<MyReel>& reels) {
    QList<MyReel> out;
    for (const MyReel& r : reels)
        if (r.onlyMe || r.status == QLatin1String("draft"))
            out << r;
    return out;
}

// The page owns its tab, so the pointer from tabObject() is good only while the page lives.
LibraryBoxPage::LibraryBoxPage(QString title, QString backText, std::unique_ptr<ReelGridTab> tab,
                               QObject* parent)
    : QObject(parent)
    , title_(std::move(title))
    , backText_(std::move(backText))
    , tab_(std::move(tab)) {}

LibraryBoxPage::~LibraryBoxPage() = default;

QObject* LibraryBoxPage::tabObject() const {
    return tab_.get();
}

// The shelves are built from the member env_, as the parameter has been moved from by then.
// Members are initialised in the order they are declared, so env_ must stay declared before
// shelves_.
LibraryScreen::LibraryScreen(ProfilesEnv env, QString handle, PrivateBody privateBody,
                             QObject* parent)
    : QObject(parent)
    , env_(std::move(env))
    , handle_(std::move(handle))
    , privateBody_(std::move(privateBody))
    , shelves_(std::make_unique<MyShelvesList>(env_)) {}

LibraryScreen::~LibraryScreen() = default;

// Runs once. Without a client it returns before started_ is set, so a later call may still start
// the peeks. The four run detached from each other, and one that fails does not stop the rest.
void LibraryScreen::start() {
    if (started_ || !env_.discover)
        return;
    started_ = true;
    for (const char* box : {"saved", "liked", "reposts", "private"})
        detach(this, peekBox(QString::fromLatin1(box)), QStringLiteral("library peek"));
}

QCoro::Task<void> LibraryScreen::peekBox(QString box) {
    QPointer<LibraryScreen> self(this);
    QPointer<DiscoverApi> client(env_.discover);
    // Stays unset when the request throws, and then nothing is stored or announced.
    std::optional<LibraryPeek> peek;
    try {
        if (box == QLatin1String("saved") || box == QLatin1String("liked")) {
            auto asking = box == QLatin1String("saved") ? client->saved() : client->liked();
            const FeedPage page = co_await std::move(asking);
            // A set nextOffset means the service holds more than this page, which subtitle() shows
            // as a plus sign.
            peek = peekOf(page.reels, page.nextOffset.has_value());
        } else if (box == QLatin1String("reposts")) {
            auto asking = client->reposts(handle_);
            // This answer carries no next offset, so the count is shown without a plus.
            peek = peekOf(co_await std::move(asking), false);
        } else {
            auto asking = client->myReels();
            // Filtered before counting, so with ten own reels of which two are private the box
            // says two.
            const QList<MyReel> own = privateReels(co_await std::move(asking));
            peek = LibraryPeek{int(own.size()), firstCovers(own), false};
        }
    } catch (...) {
        // A box whose peek failed shows its hint alone.
    }
    // The screen may have gone during the request, so `self` is tested before peeks_ is touched.
    if (!self || !peek)
        co_return;
    peeks_.insert(box, *peek);
    emit changed();
}

QString LibraryScreen::title() const {
    return env_.texts().myLibrary();
}

QString LibraryScreen::hint() const {
    return env_.texts().libraryHint();
}

QString LibraryScreen::backText() const {
    return env_.texts().back();
}

// Unset both while the peek is under way and after it failed; the box looks the same in either
// case.
std::optional<LibraryPeek> LibraryScreen::peek(const QString& box) const {
    const auto found = peeks_.constFind(box);
    if (found == peeks_.constEnd())
        return std::nullopt;
    return *found;
}

// With 20 reels and more to come, this gives the text for 20, a plus, the separator and the hint.
// Without a peek the hint stands alone.
QString LibraryScreen::subtitle(const QString& box) const {
    const DiscoverL10n& t = env_.texts();
    const std::optional<LibraryPeek> p = peek(box);
    if (!p)
        return boxHint(t, box);
    return t.shelfReels(p->count) + (p->more ? QStringLiteral("+") : QString()) +
           QStringLiteral(" · ") + boxHint(t, box);
}

// Built afresh on each read, in the order of kBoxes. A box without a peek has an empty list of
// thumbs.
QVariantList LibraryScreen::boxes() const {
    const DiscoverL10n& t = env_.texts();
    QVariantList out;
    for (const Box& b : kBoxes) {
        const QString box = QString::fromLatin1(b.id);
        QVariantList thumbs;
        if (const std::optional<LibraryPeek> p = peek(box))
            for (qsizetype i = 0; i < p->covers.size(); ++i) {
                // A cover that is missing or that loadableMediaUrl turns down becomes an empty
                // source. The thumb itself stays, so the keys keep counting from 0 without gaps,
                // as in "library-thumb-saved-0".
                const std::optional<QUrl> url =
                    p->covers[i] ? loadableMediaUrl(*p->covers[i]) : std::nullopt;
                thumbs << QVariantMap{
                    {QStringLiteral("key"), QStringLiteral("library-thumb-%1-%2").arg(box).arg(i)},
                    {QStringLiteral("source"), url ? url->toString() : QString()}};
            }
        out << QVariantMap{
            {QStringLiteral("key"), QStringLiteral("library-") + box},
            {QStringLiteral("box"), box},
            {QStringLiteral("title"), boxTitle(t, box)},
            {QStringLiteral("subtitle"), subtitle(box)},
            {QStringLiteral("subtitleKey"), QStringLiteral("library-subtitle-") + box},
            {QStringLiteral("icon"), QString::fromLatin1(b.icon)},
            {QStringLiteral("thumbs"), thumbs}};
    }
    return out;
}

QObject* LibraryScreen::shelvesObject() const {
    return shelves_.get();
}

void LibraryScreen::open(const QString& box) {
    detach(this, openBox(box), QStringLiteral("library box"));
}

// The private box gets its page from the callback given to the constructor, while the others get a
// LibraryBoxPage around a grid with a loader of its own. An unknown word opens nothing.
QCoro::Task<void> LibraryScreen::openBox(QString box) {
    const DiscoverL10n& t = env_.texts();
    const QString title = boxTitle(t, box);
    if (box == QLatin1String("private")) {
        if (!privateBody_)
            co_return;
        const Page page = privateBody_(title);
        // A callback that gives no model has nothing to show, so nothing is pushed.
        if (!page.model)
            co_return;
        co_await env_.pushAndWait(page.kind, page.model);
        co_return;
    }
    // The loaders capture this pointer and a copy of the handle instead of `this`, so they do not
    // depend on the screen. They test the client on every run, as it may have gone since the box
    // was opened.
    QPointer<DiscoverApi> client(env_.discover);
    const QString handle = handle_;
    ReelGridTab::Loader loader;
    QString empty;
    if (box == QLatin1String("saved") || box == QLatin1String("liked")) {
        const bool saved = box == QLatin1String("saved");
        empty = saved ? t.savedEmpty() : t.likedEmpty();
        // Only the first page: the grid shows what one answer holds.
        loader = [client, saved]() -> QCoro::Task<QList<Reel>> {
            if (!client)
                throw std::runtime_error("client gone");
            auto asking = saved ? client->saved() : client->liked();
            co_return (co_await std::move(asking)).reels;
        };
    } else if (box == QLatin1String("reposts")) {
        empty = t.repostsEmpty();
        // The captures live in the lambda object and not in the coroutine's frame, so whoever
        // holds the loader must keep it until the task it returned has finished. The same goes for
        // the loader above.
        loader = [client, handle]() -> QCoro::Task<QList<Reel>> {
            if (!client)
                throw std::runtime_error("client gone");
            auto asking = client->reposts(handle);
            co_return co_await std::move(asking);
        };
    } else {
        co_return;
    }
    // The loader moves into the tab and the tab into the page, so the page carries all that its
    // grid needs.
    auto* page = new LibraryBoxPage(title, t.back(),
                                    std::make_unique<ReelGridTab>(env_, std::move(loader), empty));
    co_await env_.pushAndWait(QStringLiteral("libraryBox"), page);
}

// Completes when pushAndWait does. `env` is copied into the screen and not moved, because it is
// used again for the push.
QCoro::Task<void> openReelsLibrary(ProfilesEnv env, QString handle,
                                   LibraryScreen::PrivateBody privateBody) {
    auto* screen = new LibraryScreen(env, std::move(handle), std::move(privateBody));
    // Started before the push, so the peeks are already under way when the page appears.
    screen->start();
    co_await env.pushAndWait(QStringLiteral("library"), screen);
}
