/*
 * Builds and drives the page where a creator manages a profile: reels, pins, requests, wallet,
 * views, drafts and appeals. Server reads run as coroutines that store their answer in members and
 * call rebuild(), which derives the header, the pinned set and the list rows again from those
 * members. Actions on a reel call the server and then read the reels again instead of patching
 * rows. Because the page can close or die during a wait, coroutines hold a QPointer to their
 * object and check it with a closed flag before touching members. The private box mirrors the
 * studio's reels, while the profile form, follow requests and saved reels screens keep their own
 * state in the same style.
 */
#include "discover/studio.h"

#include "creator/creator_pages.h"
#include "discover/discover_api.h"
#include "discover/media_address.h"
#include "discover/reel_controls/reel_grid_model.h"
#include "discover/reel_controls/reel_labels.h"
#include "l10n/app_language.h"
#include "l10n/discover/discover_l10n.h"
#include "l10n/shell/shell_l10n.h"
#include "platform/clock.h"
#include "platform/detach.h"
#include "platform/harness.h"
#include "platform/text.h"
#include "profiles_public/profile_header.h"
#include "profiles_public/profile_views.h"
#include "shell/app_navigator.h"
#include "shell/app_scope.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QQuickItem>
#include <QRegularExpression>
#include <QVariantMap>
#include <algorithm>
#include <vector>

namespace {

const QString kDot = QStringLiteral(" · ");

// The failure of a task, none when it went through.
template <typename T> QCoro::Task<StudioOutcome> failureOf(QCoro::Task<T> task) {
    StudioOutcome out;
    try {
        co_await std::move(task);
    } catch (const std::exception&) {
        // The exception leaves the handler as a value because C++ forbids co_await inside a catch
        // block, and callers such as pin() still have to await a reload after a failure.
        out.failure = std::current_exception();
    }
    co_return out;
}

// One read whose answer is applied while `alive` says so; a failure keeps what was there.
template <typename T>
QCoro::Task<void> readKept(QCoro::Task<T> reading, std::function<bool()> alive,
                           std::function<void(T)> apply) {
    try {
        T value = co_await std::move(reading);
        // Asked after the wait, since the object captured by `apply` may be gone by then. `apply`
        // runs inside the try, so a std::exception thrown while applying is dropped like a failed
        // read.
        if (alive())
            apply(std::move(value));
    } catch (const std::exception&) {
    }
}

// Status names are short words looked at on every row of a list: compared in place.
template <std::size_t N> bool startsWithWord(const QString& text, const char16_t (&word)[N]) {
    // N counts the literal's closing null, so the word has N - 1 units: for u"approved" N is 9 and
    // 8 units are compared. The size is tested first so that a shorter text is not read past its
    // end.
    return text.size() >= qsizetype(N - 1) &&
           std::equal(word, word + N - 1, reinterpret_cast<const char16_t*>(text.constData()));
}

// Equal length and equal prefix together mean equal text: "hidden" matches u"hidden", a longer
// word that starts with it does not.
template <std::size_t N> bool isWord(const QString& text, const char16_t (&word)[N]) {
    return text.size() == qsizetype(N - 1) && startsWithWord(text, word);
}

// The prefix test takes in "approved_adult" along with "approved", while "sensitive" has to match
// in full. Figures in the status line and the pin entries of the menu both hang on this answer.
bool publishedStatus(const QString& status) {
    return startsWithWord(status, u"approved") || isWord(status, u"sensitive");
}

} // namespace

// These three words do not overlap with the published ones. A status in neither group gets neither
// the figures nor the error look.
bool studioStatusIsError(const QString& status) {
    return isWord(status, u"rejected") || isWord(status, u"hidden") ||
           isWord(status, u"blocked_csam");
}

// build() spells out the same condition as one bit of its menu index, so a change here has to be
// made there too, or rows would share a menu that does not fit them.
bool studioPinnable(const MyReel& reel) {
    return !reel.onlyMe && publishedStatus(reel.status);
}

namespace {

// The line up to the figures: status, rules, reason, who decided and the appeal.
QString reviewPart(const DiscoverL10n& texts, const MyReel& reel) {
    QStringList parts{statusLabel(texts, reel.status)};
    static const QStringList explained{QStringLiteral("rejected"), QStringLiteral("hidden"),
                                       QStringLiteral("approved_adult"),
                                       QStringLiteral("sensitive"), QStringLiteral("blocked_csam")};
    // For a status outside this list the rules and the reason are left out even when the reel
    // carries them.
    if (explained.contains(reel.status)) {
        if (reel.decision && !reel.decision->rules.isEmpty()) {
            QStringList titles;
            for (const QString& rule : reel.decision->rules)
                titles << ruleLabel(texts, rule);
            parts << texts.decisionRule(titles.join(QStringLiteral(", ")));
        }
        // Reasons that begin with "R" are rule codes, already named above.
        if (!reel.reason.isEmpty() && !reel.reason.startsWith(QLatin1Char('R')))
            parts << reel.reason;
    }
    // A decision can be about an earlier status. With a decision for "hidden" on a reel that is
    // now "approved", nobody is named, because that decision does not explain the present status.
    if (reel.decision && reel.decision->status == reel.status)
        parts << (reel.decision->byPerson ? texts.decidedByPerson() : texts.decidedByAlgorithm());
    // The appeal is told whether or not the decision still matches the status. A state other than
    // these three adds no part.
    if (reel.decision && reel.decision->appeal) {
        const QString& state = *reel.decision->appeal;
        if (state == QLatin1String("open"))
            parts << texts.appealOpen();
        else if (state == QLatin1String("upheld"))
            parts << texts.appealUpheld();
        else if (state == QLatin1String("overturned"))
            parts << texts.appealOverturned();
    }
    return parts.join(kDot);
}

// The whole line from its review part, added to `out`: a published reel adds its views and
// likes.
void appendStatusLine(QString& out, const DiscoverL10n& texts, const MyReel& reel, bool published,
                      const QString& review) {
    // Appending to the caller's text lets build() run the lines of a whole list together in one
    // buffer. `review` may be a reference into ReviewParts, and its characters are copied here
    // before the next lookup can replace them.
    out += review;
    if (!published)
        return;
    out += kDot;
    texts.appendViews(out, int(reel.views));
    out += kDot;
    texts.appendLikes(out, int(reel.likes));
}

// What the review part is made of, compared in full.
bool sameReview(const MyReel& a, const MyReel& b) {
    // Whatever reviewPart() reads has to be compared here, otherwise a reel could be given the
    // line of another one. The decision's `appealable` is left out because reviewPart() does not
    // look at it.
    if (a.status != b.status || a.reason != b.reason ||
        a.decision.has_value() != b.decision.has_value())
        return false;
    // Both sides agree on having a decision at this point, so one test covers both and the
    // dereferences below have a value to work on.
    if (!a.decision)
        return true;
    const ReelDecision& x = *a.decision;
    const ReelDecision& y = *b.decision;
    return x.status == y.status && x.byPerson == y.byPerson && x.rules == y.rules &&
           x.appeal == y.appeal;
}

// A cheap first look at what the review part is made of; equal reviews give equal prints.
size_t reviewPrint(const MyReel& r) {
    // The last UTF-16 unit stands for the text's content, with 0 for an empty text.
    const auto edge = [](const QString& s) {
        return s.isEmpty() ? 0u : unsigned(s.back().unicode());
    };
    // Packs lengths and flags into separate bits: status length from bit 0, its last unit from 8,
    // reason length from 24, presence of a decision at 32. "hidden" without reason or decision has
    // 6 units and ends in "n" (0x6E), which gives 0x6E06.
    size_t print = size_t(r.status.size()) | size_t(edge(r.status)) << 8 |
                   size_t(r.reason.size() & 0xFF) << 24 | size_t(r.decision.has_value()) << 32;
    // Bit 33 tells who decided, then come the number of rules from 34, the appeal from 38 and the
    // length of the decision's status from 42. The appeal states "open", "upheld" and "overturned"
    // give 4, 6 and 10; no appeal gives 15.
    if (r.decision)
        print |= size_t(r.decision->byPerson) << 33 | size_t(r.decision->rules.size() & 0xF) << 34 |
                 size_t(r.decision->appeal ? r.decision->appeal->size() & 0xF : 0xF) << 38 |
                 size_t(r.decision->status.size() & 0xFF) << 42;
    return print;
}

// Review parts already made during one build of a list: most reels share theirs.
class ReviewParts {
public:
    explicit ReviewParts(const DiscoverL10n& texts)
        : texts_(texts) {
        // Room for the full number of kept parts is taken at once, so push_back() in of() does not
        // move the entries already made.
        made_.reserve(kKept);
    }

    // Valid until the next call.
    const QString& of(const MyReel& reel) {
        // The print rules out other entries with one integer comparison. Different reviews can
        // share a print, as lengths are cut to a few bits, so sameReview() has the last word.
        const size_t hash = reviewPrint(reel);
        for (const Made& m : made_)
            if (m.hash == hash && sameReview(*m.reel, reel))
                return m.part;
        QString part = reviewPart(texts_, reel);
        // Past a few dozen kinds the list would cost more to look through than it saves.
        if (made_.size() < kKept) {
            // Keeps the reel's address, not a copy, so the reels must stay in place as long as
            // this object is used. build() meets this by making it for a single pass over one list
            // that does not change.
            made_.push_back({hash, &reel, std::move(part)});
            return made_.back().part;
        }
        // One slot serves all parts beyond the kept ones; the next such reel overwrites it, which
        // is what limits the life of the returned reference.
        last_ = std::move(part);
        return last_;
    }

private:
    static constexpr size_t kKept = 32;
    struct Made {
        size_t hash;
        const MyReel* reel;
        QString part;
    };
    const DiscoverL10n& texts_;
    std::vector<Made> made_;
    QString last_;
};

} // namespace

// Makes the line for a single reel without the sharing that build() does. Both go through
// reviewPart() and appendStatusLine(), so the wording stays the same.
QString studioStatusLine(const DiscoverL10n& texts, const MyReel& reel) {
    QString line;
    appendStatusLine(line, texts, reel, publishedStatus(reel.status), reviewPart(texts, reel));
    return line;
}

// The values are the words StudioScreen::reelAction() acts on, so a new entry needs a branch
// there. The result depends on five facts alone: only-me, published, pinned, comments off and
// likes off. build() shares menus by exactly these, so a further dependency would have to enter
// its index as well.
QList<StudioMenuEntry> studioReelMenu(const DiscoverL10n& texts, const MyReel& reel, bool pinned) {
    QList<StudioMenuEntry> out;
    if (reel.onlyMe)
        out.append({QStringLiteral("show"), texts.showToAll()});
    else
        out.append({QStringLiteral("only_me"), texts.reelOnlyMe()});
    // A reel that cannot be pinned gets neither entry, even if `pinned` is set.
    if (studioPinnable(reel)) {
        if (pinned)
            out.append({QStringLiteral("unpin"), texts.unpin()});
        else
            out.append({QStringLiteral("pin"), texts.pin()});
    }
    out.append({QStringLiteral("comments"),
                reel.commentsOff ? texts.turnOnComments() : texts.turnOffComments()});
    out.append(
        {QStringLiteral("likes"), reel.likesOff ? texts.turnOnLikes() : texts.turnOffLikes()});
    out.append({QStringLiteral("delete"), texts.delete_()});
    return out;
}

StudioReelList::StudioReelList(const DiscoverL10n& texts, const Clock& clock, bool onlyMeMode,
                               QObject* parent)
    : QAbstractListModel(parent)
    , texts_(texts)
    , clock_(clock)
    , onlyMeMode_(onlyMeMode) {}

StudioReelList::~StudioReelList() = default;

namespace {

// An empty text counts as blank too, as the loop then finds nothing against it.
bool blank(const QString& text) {
    for (const QChar c : text)
        if (!c.isSpace())
            return false;
    return true;
}

// A text that points at `text` without a share of it, for rows that live no longer than what
// they point into.
QString pointingAt(const QString& text) {
    // Plain copies of the result share the borrowed pointer as well. That is why data() passes
    // such texts through owned() before the view gets them.
    return QString::fromRawData(text.constData(), text.size());
}

QString coverSource(const std::optional<QString>& cover) {
    // No cover gives an empty text. An address is borrowed just when it can be used unchanged;
    // otherwise the result is the text that loadableMediaAddress() returned, with nothing pointing
    // back at the reel.
    if (!cover)
        return {};
    // Most often the reel's own address, kept with the reel.
    return loadsAsWritten(*cover) ? pointingAt(*cover) : loadableMediaAddress(*cover);
}

// A text of its own for the view, which may keep it past the next change of the list.
QString owned(const QString& text) {
    // This constructor copies the characters, where a plain copy of a QString would go on sharing
    // the borrowed buffer.
    return QString(text.constData(), text.size());
}

} // namespace

// Makes the rows in one pass with as few allocations as it can. The rows hold addresses of
// elements of `reels` and of characters in `texts`, so both must outlive them and stay unmodified;
// setReels() keeps the three together for this reason.
QList<StudioReelList::Row> StudioReelList::build(const QList<MyReel>& reels,
                                                 const QSet<QString>& pinned,
                                                 RowTexts& texts) const {
    // Pinned rows first, then the others, each in the server's order; filled in place.
    std::vector<std::pair<qsizetype, bool>> order;
    order.reserve(size_t(reels.size()));
    for (qsizetype i = 0; i < reels.size(); ++i) {
        const MyReel& reel = reels[i];
        // The same reels feed two lists: the studio takes those open to others, the private box
        // those marked only-me.
        if (reel.onlyMe != onlyMeMode_)
            continue;
        const bool isPinned = !pinned.isEmpty() && pinned.contains(reel.id);
        order.emplace_back(i, isPinned);
    }
    // Few menus and choice lines exist; rows with the same one share it.
    bool choicesMade[4] = {};
    ReviewParts reviews(texts_);
    // Made at once, then filled in order.
    QList<Row> rows(qsizetype(order.size()));
    // The two passes below add each entry of `order` exactly once, so this pointer moves over the
    // rows made above and ends just past the last one.
    Row* next = rows.data();
    // The status lines go one after the other into one text; the rows point into it once it no
    // longer grows.
    std::vector<std::pair<qsizetype, qsizetype>> lines;
    lines.reserve(order.size());
    QString& text = texts.lines;
    // 64 units a line is an estimate. Longer lines make the text grow and perhaps move, which is
    // why `lines` holds offsets and not pointers until the end.
    text.reserve(qsizetype(order.size()) * 64);
    const auto add = [&](const MyReel& reel, bool isPinned) {
        Row& row = *next++;
        row.reel = &reel;
        row.pinned = isPinned;
        row.cover = coverSource(reel.coverUrl);
        row.title = blank(reel.caption) ? QStringLiteral("—") : pointingAt(reel.caption);
        ReachBadgeLook reach = reachBadge(texts_, reel.audience, reel.expiresAt, clock_);
        row.reachShown = reach.shown();
        row.reachContacts = reach.contacts;
        // Without a label the text stays empty, and data() then decides whether the general
        // contacts badge takes its place.
        if (reach.label)
            row.reachLabel = std::move(*reach.label);
        // Comments off counts 1 and likes off counts 2, so the four slots cover all cases: both
        // off gives 3 and a text with both labels, neither gives 0 and an empty text.
        const int choice = int(reel.commentsOff) | int(reel.likesOff) << 1;
        // A separate flag is needed because slot 0 is rightly empty, so emptiness cannot tell a
        // finished text from one not made yet.
        if (!choicesMade[choice]) {
            QStringList parts;
            if (reel.commentsOff)
                parts << texts_.commentsOffLabel();
            if (reel.likesOff)
                parts << texts_.likesOffLabel();
            texts.choices[choice] = parts.join(kDot);
            choicesMade[choice] = true;
        }
        // The slot is written before the first row borrows it and is left alone afterwards, so the
        // pointer stays good for later rows.
        row.choices = pointingAt(texts.choices[choice]);
        const bool published = publishedStatus(reel.status);
        // Start and length are taken around the append: a first line of 40 units is kept as 0 and
        // 40, and the second starts at 40.
        const qsizetype from = text.size();
        appendStatusLine(text, texts_, reel, published, reviews.of(reel));
        lines.emplace_back(from, text.size() - from);
        row.statusError = !published && studioStatusIsError(reel.status);
        // Never empty once made.
        QList<StudioMenuEntry>& menu =
            texts.menus[int(reel.onlyMe) | int(!reel.onlyMe && published) << 1 |
                        int(isPinned) << 2 | int(reel.commentsOff) << 3 | int(reel.likesOff) << 4];
        if (menu.isEmpty())
            menu = studioReelMenu(texts_, reel, isPinned);
        row.menu = menu;
    };
    // Two passes split the list without a sort and keep the order inside both groups: with b and d
    // pinned, a, b, c, d becomes b, d, a, c.
    for (const bool pinnedPass : {true, false})
        for (const auto& [index, isPinned] : order)
            if (isPinned == pinnedPass)
                add(reels[index], isPinned);
    // Row i and entry i of `lines` come from the same call of `add`, so one index serves both.
    for (qsizetype i = 0; i < rows.size(); ++i)
        rows[i].status = QString::fromRawData(text.constData() + lines[size_t(i)].first,
                                              lines[size_t(i)].second);
    return rows;
}

namespace {

// Equal looks keep their delegates.
bool sameLook(const StudioReelList::Row& a, const StudioReelList::Row& b) {
    // What data() returns and what can differ between rows has to be compared here, or a change
    // would not reach the view. Views and likes are covered through the status text, which
    // contains them.
    const auto appealable = [](const MyReel& r) { return r.decision && r.decision->appealable; };
    return a.reel->id == b.reel->id && a.cover == b.cover && a.title == b.title &&
           a.status == b.status && a.choices == b.choices && a.reachLabel == b.reachLabel &&
           a.pinned == b.pinned && a.reachShown == b.reachShown &&
           a.reachContacts == b.reachContacts && a.statusError == b.statusError &&
           a.reel->onlyMe == b.reel->onlyMe && appealable(*a.reel) == appealable(*b.reel) &&
           a.menu == b.menu;
}

} // namespace

// Builds the new rows beside the old ones so that the two can be compared. The studio calls this
// on every rebuild, also when just the wallet or the views changed, and an equal look then ends
// without a reset, so the view keeps its delegates and its place. Missing reels give no rows;
// state() tells loading from failed.
void StudioReelList::setReels(const std::optional<QList<MyReel>>& reels, bool failed,
                              const QSet<QString>& pinned) {
    // Kept alongside the rows, which point into it; a copy of the list shares its reels.
    QList<MyReel> source = reels ? *reels : QList<MyReel>();
    RowTexts texts;
    QList<Row> rows = build(source, pinned, texts);
    bool same = loaded_ == reels.has_value() && failed_ == failed && rows.size() == rows_.size();
    for (qsizetype i = 0; same && i < rows.size(); ++i)
        same = sameLook(rows[i], rows_[i]);
    // Rows, texts and reels are replaced together even when nothing looks different, because the
    // new rows point into the new texts and reels. Moving a QString or QList hands its buffer on
    // without relocating it, so the addresses taken in build() still hold.
    if (same) {
        // The reels behind the rows may still carry new figures the rows do not show.
        rows_ = std::move(rows);
        rowTexts_ = std::move(texts);
        reels_ = std::move(source);
        return;
    }
    // The model's contract wants the rows exchanged between the begin and end calls. `changed`
    // follows after the end, so a listener that asks for state() or the rows finds the new ones.
    beginResetModel();
    loaded_ = reels.has_value();
    failed_ = failed;
    rows_ = std::move(rows);
    rowTexts_ = std::move(texts);
    reels_ = std::move(source);
    endResetModel();
    emit changed();
}

// The list is flat: a valid parent is one of its rows, and rows have no children.
int StudioReelList::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant StudioReelList::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    const Row& r = rows_[index.row()];
    switch (role) {
    case IdRole:
        return r.reel->id;
    case KeyRole:
        return QStringLiteral("studio-reel-") + r.reel->id;
    case CoverRole:
        // Cover, title, choices and status may be borrowed from the reels or the shared texts,
        // which the next setReels() replaces, so the view is given deep copies of these four.
        return owned(r.cover);
    case PinnedRole:
        return r.pinned;
    case TitleRole:
        return owned(r.title);
    case OnlyMeRole:
        return r.reel->onlyMe;
    case OnlyMeTextRole:
        return texts_.onlyMeLabel();
    case ReachShownRole:
        return r.reachShown;
    case ReachContactsRole:
        return r.reachContacts;
    case ReachLabelRole:
        // A reel for contacts that has no label of its own gets the general contacts badge; in
        // other cases the label goes out as it is, possibly empty.
        return r.reachContacts && r.reachLabel.isEmpty() ? texts_.audienceContactsBadge()
                                                         : r.reachLabel;
    case ChoicesRole:
        return owned(r.choices);
    case StatusRole:
        return owned(r.status);
    case StatusErrorRole:
        return r.statusError;
    case AppealableRole:
        return r.reel->decision && r.reel->decision->appealable;
    case AppealKeyRole:
        return QStringLiteral("studio-appeal-") + r.reel->id;
    case MenuKeyRole:
        return QStringLiteral("studio-reel-menu-") + r.reel->id;
    case MenuRole: {
        QVariantList entries;
        for (const StudioMenuEntry& e : r.menu)
            entries << QVariantMap{{QStringLiteral("value"), e.value},
                                   {QStringLiteral("label"), e.label},
                                   {QStringLiteral("key"), QStringLiteral("reel-menu-") + e.value}};
        return entries;
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> StudioReelList::roleNames() const {
    return {{IdRole, "reelId"},
            {KeyRole, "key"},
            {CoverRole, "cover"},
            {PinnedRole, "pinned"},
            {TitleRole, "title"},
            {OnlyMeRole, "onlyMe"},
            {OnlyMeTextRole, "onlyMeText"},
            {ReachShownRole, "reachShown"},
            {ReachContactsRole, "reachContacts"},
            {ReachLabelRole, "reachLabel"},
            {ChoicesRole, "choices"},
            {StatusRole, "status"},
            {StatusErrorRole, "statusError"},
            {AppealableRole, "appealable"},
            {AppealKeyRole, "appealKey"},
            {MenuKeyRole, "menuKey"},
            {MenuRole, "menu"}};
}

QString StudioReelList::state() const {
    // Failure is asked about first. The studio passes no reels after a failed read, so loaded_ is
    // false then too and the view would otherwise appear to be loading without end.
    if (failed_)
        return QStringLiteral("failed");
    return loaded_ ? QStringLiteral("list") : QStringLiteral("loading");
}

QString StudioReelList::emptyText() const {
    return onlyMeMode_ ? texts_.privateEmpty() : texts_.noReels();
}

QString StudioReelList::loadFailedText() const {
    return texts_.loadFailed();
}

QString StudioReelList::appealText() const {
    return texts_.appeal();
}

AppealDialog::AppealDialog(const DiscoverL10n& texts, QObject* parent)
    : QObject(parent)
    , texts_(texts) {}

QString AppealDialog::title() const {
    return texts_.appealTitle();
}
QString AppealDialog::hint() const {
    return texts_.appealHint();
}
QString AppealDialog::cancelText() const {
    return texts_.cancel();
}
QString AppealDialog::sendText() const {
    return texts_.send();
}

void AppealDialog::setText(const QString& text) {
    // Length is cut first and lines second, so the loop below looks at no more than kMaxText
    // units.
    QString cut = truncateUtf16AtBoundary(text, kMaxText);
    // A fifth line break and what follows it go.
    qsizetype breaks = 0;
    // kMaxLines is the number of lines kept: were it 2, "a\nb\nc" would be cut at its second break
    // and leave "a\nb".
    for (qsizetype i = 0; i < cut.size(); ++i)
        if (cut[i] == u'\n' && ++breaks == kMaxLines) {
            cut.truncate(i);
            break;
        }
    // Comparing with text_ is not enough. When the text is full and one more character is typed,
    // `cut` equals text_ but not `text`, and the signal must still go out so that the field
    // returns to the kept text.
    if (cut == text_ && cut == text)
        return;
    text_ = cut;
    emit changed();
}

// done_ is shared with cancel(), so `finished` is emitted at most once and the first choice
// stands. A text of blanks still gives a result, an empty one, which StudioScreen::appeal() sends;
// having no result at all is what marks a cancel.
void AppealDialog::send() {
    if (done_)
        return;
    done_ = true;
    result_ = text_.trimmed();
    emit finished();
}

// Leaves result_ unset, which StudioScreen::appeal() reads as nothing to send.
void AppealDialog::cancel() {
    if (done_)
        return;
    done_ = true;
    emit finished();
}

// One hook shared by the whole process and made on first use. The StudioScreen constructor calls
// it once, so it has to be set before a studio is made to have an effect on that studio.
StudioOpenersFill& studioProfileOpeners() {
    static StudioOpenersFill fill;
    return fill;
}

StudioScreen::StudioScreen(StudioInputs inputs, const DiscoverL10n& texts, QObject* parent)
    : QObject(parent)
    , inputs_(std::move(inputs))
    , texts_(texts)
    , profile_(inputs_.profile)
    , store_(inputs_.drafts) {
    // Made outside any scope, as the shell's wiring makes it, the studio's card, rows and the
    // pages it opens speak the app's language.
    if (!inputs_.ctx.scope)
        inputs_.ctx = AppLanguage::instance().context();
    // Runs before the first rebuild(), which decides from the openers which taps the header
    // offers.
    if (const StudioOpenersFill& fill = studioProfileOpeners())
        fill(inputs_.open, inputs_);
    ProfilesEnv env;
    env.discover = inputs_.client;
    env.navigator = inputs_.navigator;
    env.snack = inputs_.say;
    env.ctx = inputs_.ctx;
    header_ = new ProfileHeader(env, {}, this);
    viewsCard_ = new ProfileViewsCard(env, {}, this);
    reels_ = new StudioReelList(texts_, clock(), false, this);
    // `this` as the context object ends the connection with the studio, so the lambda does not run
    // on a destroyed one.
    if (inputs_.client)
        connect(inputs_.client, &DiscoverApi::actingProfileChanged, this,
                [this] { run(onProfileSwitched(), "studio profile switch"); });
    // Gives the page something to show before any read: the header has the profile from the
    // inputs, without counts, and the list is in its loading state.
    rebuild();
}

StudioScreen::~StudioScreen() = default;

void StudioScreen::run(QCoro::Task<void> task, const char* what) {
    detach(this, std::move(task), QString::fromLatin1(what));
}

void StudioScreen::say(const QString& text) const {
    if (inputs_.say)
        inputs_.say(text);
}

// Looked up late, because without a store in the inputs it comes from the attached item. A store
// that was found is kept; a null answer is asked for again at the next call.
std::shared_ptr<DraftStore> StudioScreen::store() {
    if (!store_)
        store_ = draftsOf(item_.data());
    return store_;
}

// Must come before start() when the inputs bring no draft store, since the drafts are then found
// through this item. menuEntries() asks the same item for the app scope.
void StudioScreen::attach(QQuickItem* item) {
    item_ = item;
}

// Later calls do nothing. The reads do not wait for one another: whichever answers first rebuilds
// with what is there so far, and parts still missing are left out of the header.
void StudioScreen::start() {
    if (started_)
        return;
    started_ = true;
    run(reloadAll(), "studio reels");
    run(loadRequests(), "studio requests");
    run(loadWallet(), "studio wallet");
    run(loadViews(), "studio views");
    if (!draftsLoaded_) {
        draftsLoaded_ = true;
        run(loadDrafts(), "studio drafts");
    }
}

// Just raises the flag. Requests under way are not cancelled; their coroutines see the flag when
// they resume and drop the answer.
void StudioScreen::close() {
    closed_ = true;
}

// Derives everything shown from the members and asks the server for nothing, so it can follow any
// change of them. The order matters at the end: the pinned set must be complete before the list
// takes it, and both before `changed` goes out.
void StudioScreen::rebuild() {
    // The tile is tied to one handle, so it is made again when a profile switch or an edit has
    // brought a different one, and otherwise kept.
    if (!creatorTools_ || toolsHandle_ != profile_.handle)
        remakeCreatorTools();
    // Pins come from the public page, not from the creator's own list of reels. Until the page is
    // read, or after that read failed, no row counts as pinned.
    pinned_.clear();
    if (page_)
        for (const Reel& r : page_->reels)
            if (r.pinned)
                pinned_.insert(r.id);
    ProfileHeaderOptions o;
    o.profile = profile_;
    if (page_) {
        o.verified = page_->profile.verified;
        o.followersCount = page_->followers;
        o.followingCount = page_->followingCount;
        o.heartsCount = page_->likes;
        o.callHours = page_->callHours;
    }
    if (wallet_) {
        o.coins = wallet_->coins;
        o.giftsReceived = wallet_->giftsReceived;
        o.onWallet = [this] { choose(QStringLiteral("wallet")); };
    }
    // Today's visits are left out when the views are known but switched off; the card below still
    // receives them, so it can tell that case from views not read yet.
    if (views_ && views_->on)
        o.visitsToday = views_->today;
    ProfileViewsCard::Inputs card;
    card.reelViews = totalViews_;
    card.followers = o.followersCount;
    card.following = o.followingCount;
    card.views = views_;
    card.open = [this] { choose(QStringLiteral("views")); };
    viewsCard_->setInputs(std::move(card));
    o.viewsCard = viewsCard_;
    // Copied into the callbacks below, so a tap opens the profile that the header was built for,
    // even if profile_ has changed in between.
    const QString handle = profile_.handle;
    if (inputs_.open.followLists) {
        auto lists = inputs_.open.followLists;
        o.onFollowers = [lists, handle] { lists(handle, false); };
        o.onFollowing = [lists, handle] { lists(handle, true); };
    }
    if (inputs_.open.hearts) {
        auto hearts = inputs_.open.hearts;
        const int64_t count = o.heartsCount;
        o.onHearts = [hearts, count] { hearts(count); };
    }
    if (inputs_.open.photo)
        o.onPhoto = [this] { run(photo(), "studio photo"); };
    if (inputs_.open.switchProfile)
        o.onSwitchProfile = inputs_.open.switchProfile;
    if (inputs_.open.library)
        o.onLibrary = [this] { choose(QStringLiteral("library")); };
    const auto editTap = [this] { run(edit(), "studio edit"); };
    // The header gets two buttons either way. Waiting requests take the primary look and the place
    // of sharing, and edit steps back to an outline; without requests edit is primary and share
    // comes second.
    if (requests_ > 0) {
        o.buttons.append({QStringLiteral("studio-requests"),
                          texts_.followRequestsCount(int(requests_)), QString(),
                          HeaderButton::Look::primary, true,
                          [this] { choose(QStringLiteral("requests")); }});
        o.buttons.append({QStringLiteral("studio-edit"), texts_.studioEdit(), QString(),
                          HeaderButton::Look::outline, true, editTap});
    } else {
        o.buttons.append({QStringLiteral("studio-edit"), texts_.studioEdit(), QString(),
                          HeaderButton::Look::primary, true, editTap});
        auto share = inputs_.open.share;
        const PublicProfile shown = profile_;
        o.buttons.append({QStringLiteral("share-profile"), texts_.shareProfile(), QString(),
                          HeaderButton::Look::outline, true, [share, shown] {
                              if (share)
                                  share(shown);
                          }});
    }
    header_->setOptions(std::move(o));
    reels_->setReels(mine_, mineFailed_, pinned_);
    // The private box answers this signal by fetching the reels, the failure flag and the pinned
    // set, so all three have to be settled before it is sent.
    emit changed();
}

// Holds a QPointer and not `this`, so the check can still be called once the studio is destroyed.
// It turns false on destruction and on close() alike.
std::function<bool()> StudioScreen::shown() {
    QPointer<StudioScreen> self(this);
    return [self] { return self && !self->closed_; };
}

QCoro::Task<void> StudioScreen::loadRequests() {
    co_await readKept<DiscoverMe>(inputs_.client->me(), shown(), [this](DiscoverMe me) {
        requests_ = me.followRequests;
        rebuild();
    });
}

QCoro::Task<void> StudioScreen::loadWallet() {
    co_await readKept<WalletInfo>(inputs_.client->wallet(), shown(), [this](WalletInfo w) {
        wallet_ = std::move(w);
        rebuild();
    });
}

QCoro::Task<void> StudioScreen::loadViews() {
    co_await readKept<ProfileViews>(inputs_.client->profileViews(), shown(),
                                    [this](ProfileViews v) {
                                        views_ = std::move(v);
                                        rebuild();
                                    });
}

QCoro::Task<void> StudioScreen::loadDrafts() {
    // Drafts are made on a device that records; elsewhere the row never shows.
    if (!callsHere())
        co_return;
    QPointer<StudioScreen> self(this);
    try {
        // The shared pointer lives in the coroutine's frame, so the store stays alive through the
        // wait below even if the studio goes away meanwhile.
        std::shared_ptr<DraftStore> drafts = store();
        if (!drafts)
            co_return;
        auto reading = drafts->list();
        QList<DraftPtr> list = co_await std::move(reading);
        if (!self || closed_)
            co_return;
        drafts_ = std::move(list);
        rebuild();
    } catch (const std::exception&) {
    }
}

// Adds up the views over all own reels, only-me ones included, for the views card. Without a list
// the last total stays.
QCoro::Task<void> StudioScreen::countViews() {
    if (!mine_)
        co_return;
    int64_t sum = 0;
    for (const MyReel& r : *mine_)
        sum += r.views;
    // An equal sum skips the rebuild, as the reads before this one have already shown everything
    // else.
    if (sum != totalViews_) {
        totalViews_ = sum;
        rebuild();
    }
}

QCoro::Task<void> StudioScreen::reload() {
    QPointer<StudioScreen> self(this);
    // Numbers the reads so that the newest wins: if read 5 answers after read 6 was started, 5 no
    // longer equals the counter and its answer is dropped.
    const int generation = ++mineGeneration_;
    std::optional<QList<MyReel>> list;
    try {
        auto reading = inputs_.client->myReels();
        list = co_await std::move(reading);
    } catch (const std::exception&) {
    }
    // A newer request replaced this one.
    if (!self || closed_ || generation != mineGeneration_)
        co_return;
    // A failure clears the old reels instead of keeping them. mineFailed_ together with an empty
    // mine_ is what the list shows as "failed", and reelById() then finds nothing to act on.
    mineFailed_ = !list;
    if (list)
        mine_ = std::move(list);
    else
        mine_.reset();
    rebuild();
}

void StudioScreen::remakeSections() {
    // Held aside because the view still uses the old models until sectionsChanged has been handled
    // below.
    const QList<StudioSection> old = sections_;
    sections_.clear();
    const QString handle = profile_.handle;
    // Lives come before shelves. A maker that is unset, gives no section or gives one without a
    // model is passed over.
    for (const StudioSectionMaker& make : {inputs_.open.livesSection, inputs_.open.shelvesSection})
        if (make)
            if (std::optional<StudioSection> section = make(handle); section && section->model) {
                // Makes the studio the owner, so a model goes with the studio if it was not
                // replaced earlier.
                section->model->setParent(this);
                sections_.append(*section);
            }
    emit sectionsChanged();
    // The old models go once QML has let go of them.
    for (const StudioSection& s : old)
        if (s.model)
            s.model->deleteLater();
}

void StudioScreen::remakeCreatorTools() {
    // deleteLater() keeps the old tile until control is back in the event loop, so code of the
    // tile that is still running can finish.
    if (creatorTools_)
        creatorTools_->deleteLater();
    // Noted even when no tile can be made below. rebuild() then tries again each time, because it
    // also asks whether a tile exists.
    toolsHandle_ = profile_.handle;
    if (!inputs_.client || !inputs_.navigator || !inputs_.snacks)
        return;
    creator::CreatorEnv env;
    env.discover = inputs_.client;
    env.navigator = inputs_.navigator;
    env.snacks = inputs_.snacks;
    env.clock = inputs_.clock;
    env.ctx = inputs_.ctx;
    creatorTools_ = new creator::CreatorToolsTile(env, profile_.handle, this);
}

QCoro::Task<void> StudioScreen::reloadAll() {
    QPointer<StudioScreen> self(this);
    const int generation = ++pageGeneration_;
    // A copy, so that the page read is for the profile as it was when this call began.
    const QString handle = profile_.handle;
    // The sections go with the page's read: each new read starts them afresh.
    remakeSections();
    // QCoro tasks start running when called, so the reels are already being read while the page is
    // requested below; awaiting here would put the two reads one after the other.
    auto reels = reload();
    std::optional<ProfilePage> page;
    try {
        auto reading = inputs_.client->profile(handle);
        page = co_await std::move(reading);
    } catch (const std::exception&) {
    }
    // Awaited even when the page failed, so that the reels have been dealt with before the page is
    // applied and the views are counted.
    co_await std::move(reels);
    if (!self || closed_)
        co_return;
    // An overtaken read leaves page_ alone. The newest one stores its outcome even when it failed,
    // and an empty page_ takes the header counts and the pins with it.
    if (generation == pageGeneration_) {
        page_ = std::move(page);
        rebuild();
    }
    auto counting = countViews();
    co_await std::move(counting);
}

// Returns a copy on purpose: the action that uses it waits for the server, and mine_ may be
// replaced during that time. A reel no longer in the list gives nothing, and callers then do
// nothing.
std::optional<MyReel> StudioScreen::reelById(const QString& id) const {
    if (mine_)
        for (const MyReel& r : *mine_)
            if (r.id == id)
                return r;
    return std::nullopt;
}

// Carries out an entry of studioReelMenu(), for the studio's own list and for the private box.
// Unknown values are ignored.
void StudioScreen::reelAction(const QString& id, const QString& value) {
    const std::optional<MyReel> reel = reelById(id);
    if (!reel)
        return;
    // A pin or unpin that the current set already agrees with is dropped, which can happen when a
    // menu was opened before a reload.
    const bool pinned = pinned_.contains(id);
    if (value == QLatin1String("show") || value == QLatin1String("only_me")) {
        run(onlyMe(*reel, value == QLatin1String("only_me")), "studio only me");
    } else if ((value == QLatin1String("pin") && !pinned) ||
               (value == QLatin1String("unpin") && pinned)) {
        run(pin(*reel, value == QLatin1String("pin")), "studio pin");
    } else if (value == QLatin1String("comments")) {
        // Sets just the field being switched, to the opposite of what the reel has now; the other
        // one stays as ReelChoices makes it.
        ReelChoices c;
        c.commentsOff = !reel->commentsOff;
        run(choice(*reel, c), "studio comments");
    } else if (value == QLatin1String("likes")) {
        ReelChoices c;
        c.likesOff = !reel->likesOff;
        run(choice(*reel, c), "studio likes");
    } else if (value == QLatin1String("delete")) {
        run(delete_(*reel), "studio delete");
    }
}

// The reel is taken by value because a coroutine's reference parameters may dangle after its first
// wait.
QCoro::Task<void> StudioScreen::pin(MyReel reel, bool on) {
    QPointer<StudioScreen> self(this);
    const std::exception_ptr failure =
        (co_await failureOf(inputs_.client->pin(reel.id, on))).failure;
    if (!self || closed_)
        co_return;
    if (failure) {
        // Throwing the stored failure again is how its type is found out. A full set of pins has a
        // text of its own, other API errors go through errorText(), and failures of another kind
        // pass without a message.
        try {
            std::rethrow_exception(failure);
        } catch (const ApiError& e) {
            say(e.error() == QLatin1String("pin_limit") ? texts_.pinLimit()
                                                        : errorText(texts_, failure));
        } catch (...) {
        }
    }
    // Read again after a failure too. It takes reloadAll() and not reload(), because pins are part
    // of the profile page.
    auto reloading = reloadAll();
    co_await std::move(reloading);
}

QCoro::Task<void> StudioScreen::onlyMe(MyReel reel, bool on) {
    co_await sayThenReload(failureOf(inputs_.client->setOnlyMe(reel.id, on)));
}

QCoro::Task<void> StudioScreen::choice(MyReel reel, ReelChoices choices) {
    co_await sayThenReload(failureOf(inputs_.client->setReelChoices(reel.id, choices)));
}

// Shared end of the simple switches. The action is already running when it is handed in, with its
// failure turned into a value by failureOf(). The message comes before the reload, and the reload
// follows in both cases so the rows show what the server holds.
QCoro::Task<void> StudioScreen::sayThenReload(QCoro::Task<StudioOutcome> action) {
    QPointer<StudioScreen> self(this);
    const std::exception_ptr failure = (co_await std::move(action)).failure;
    if (!self || closed_)
        co_return;
    if (failure)
        say(errorText(texts_, failure));
    auto reloading = reloadAll();
    co_await std::move(reloading);
}

// Parks on the `answered` signal while the question is open: answer() sends 1 or 0 and dismiss()
// sends -1, and just 1 goes on to delete. A second request while a question is open is dropped,
// since one answer could not tell the two apart.
QCoro::Task<void> StudioScreen::delete_(MyReel reel) {
    if (asking_)
        co_return;
    QPointer<StudioScreen> self(this);
    asking_ = true;
    emit changed();
    auto answering = qCoro(this, &StudioScreen::answered);
    const int answer = co_await std::move(answering);
    if (!self || closed_ || answer != 1)
        co_return;
    try {
        auto deleting = inputs_.client->deleteReel(reel.id);
        co_await std::move(deleting);
    } catch (const std::exception&) {
        // Silent: the list below shows whether it went.
    }
    if (!self || closed_)
        co_return;
    auto reloading = reload();
    co_await std::move(reloading);
}

void StudioScreen::answer(bool yes) {
    if (!asking_)
        return;
    // Cleared before the signal, so whatever `answered` wakes finds no question open, and a second
    // tap stops at the test above.
    asking_ = false;
    emit changed();
    emit answered(yes ? 1 : 0);
}

void StudioScreen::dismiss() {
    if (!asking_)
        return;
    asking_ = false;
    emit changed();
    // Distinct from a plain no, though delete_() treats both as leaving the reel alone.
    emit answered(-1);
}

void StudioScreen::appealNow(const QString& id) {
    if (const std::optional<MyReel> reel = reelById(id))
        run(appeal(*reel), "studio appeal");
}

// Opens the dialog, waits for it to finish and sends its text. One dialog at a time: appeal_ both
// shows it to QML and blocks a second one.
QCoro::Task<void> StudioScreen::appeal(MyReel reel) {
    if (appeal_)
        co_return;
    QPointer<StudioScreen> self(this);
    // The studio is the parent, yet the pointer is guarded, because the dialog may be destroyed
    // during the wait.
    QPointer<AppealDialog> dialog = new AppealDialog(texts_, this);
    appeal_ = dialog;
    emit changed();
    auto closing = qCoro(dialog.data(), &AppealDialog::finished);
    co_await std::move(closing);
    if (!self)
        co_return;
    // The result is taken before the dialog is scheduled for deletion. This clean-up comes ahead
    // of the closed_ test, so a studio that was closed but still exists lets go of its dialog as
    // well.
    const std::optional<QString> text = dialog ? dialog->result() : std::nullopt;
    appeal_ = nullptr;
    if (dialog)
        dialog->deleteLater();
    emit changed();
    if (closed_ || !text)
        co_return;
    bool sent = false;
    // Kept for use after the handler, where the studio's state is checked before anything is said.
    std::exception_ptr failure;
    try {
        auto sending = inputs_.client->appeal(reel.id, *text);
        co_await std::move(sending);
        sent = true;
    } catch (const std::exception&) {
        failure = std::current_exception();
    }
    if (!self || closed_)
        co_return;
    say(sent ? texts_.appealSent() : errorText(texts_, failure));
    auto reloading = reload();
    co_await std::move(reloading);
}

// Follows a switch of the acting profile made anywhere through the client. The new profile is
// taken from me() first, because the page read and the creator tools both depend on its handle.
QCoro::Task<void> StudioScreen::onProfileSwitched() {
    QPointer<StudioScreen> self(this);
    try {
        auto reading = inputs_.client->me();
        const DiscoverMe me = co_await std::move(reading);
        if (!self || closed_)
            co_return;
        if (!me.profile) {
            if (inputs_.noProfile) {
                inputs_.noProfile();
            } else {
                emit closeRequested();
                // Asked after the signal, as a listener may already have taken the page off the
                // navigator.
                if (inputs_.navigator && inputs_.navigator->holds(this))
                    inputs_.navigator->pop(this);
            }
            co_return;
        }
        profile_ = *me.profile;
        requests_ = me.followRequests;
        // Views of the former profile go at once, so they do not stand under the new name until
        // loadViews() answers.
        views_.reset();
        rebuild();
        // Started side by side and not awaited in turn, so a slow page does not hold back the
        // wallet or the views.
        run(reloadAll(), "studio reels");
        run(loadWallet(), "studio wallet");
        run(loadViews(), "studio views");
    } catch (const std::exception&) {
        if (self && !closed_)
            rebuild();
    }
}

QList<StudioMenuEntry> StudioScreen::menuEntries() const {
    QList<StudioMenuEntry> out{
        {QStringLiteral("wallet"), texts_.wallet()},
        {QStringLiteral("library"), texts_.myLibrary()},
        {QStringLiteral("callhours"), texts_.callHoursTitle()},
        {QStringLiteral("announce"), texts_.announceLive()},
        {QStringLiteral("verified"), texts_.getVerified()},
        {QStringLiteral("settings"), texts_.creatorSettings()},
        {QStringLiteral("rules"), texts_.rulesTitle()},
    };
    // An explicit setting in the inputs wins; without one, the entry appears when the attached
    // item lies inside an app scope.
    const bool hasSlots =
        inputs_.accountSlots ? *inputs_.accountSlots : AppScope::of(item_.data()) != nullptr;
    if (hasSlots)
        out.append({QStringLiteral("accounts"),
                    lookupShellL10n(Locale(texts_.localeName()))->accountSwitch()});
    return out;
}

QVariantList StudioScreen::menu() const {
    QVariantList out;
    for (const StudioMenuEntry& e : menuEntries())
        out << QVariantMap{{QStringLiteral("value"), e.value},
                           {QStringLiteral("label"), e.label},
                           {QStringLiteral("key"), QStringLiteral("studio-menu-") + e.value}};
    return out;
}

// Entry point for the menu and also for taps in the header and on its views card.
void StudioScreen::choose(const QString& value) {
    run(openMenu(value), "studio menu");
}

// Opens the page for a value, waits until it is done and reads again what may have changed there.
// "requests" and "views" are not in menuEntries(); they come from the header. A value without an
// opener matches no branch and does nothing.
QCoro::Task<void> StudioScreen::openMenu(QString value) {
    QPointer<StudioScreen> self(this);
    const StudioOpeners& o = inputs_.open;
    if (value == QLatin1String("wallet") && o.wallet) {
        co_await o.wallet();
        if (self && !closed_)
            co_await loadWallet();
    } else if (value == QLatin1String("library") && o.library) {
        // The library may call this maker after the studio is gone or closed, so it holds a
        // guarded pointer and then answers with an empty page.
        StudioBoxMaker box = [self](QString title) -> StudioBoxPage {
            if (!self || self->closed_)
                return {};
            return {QStringLiteral("studioPrivateBox"), self->privateBox(title)};
        };
        co_await o.library(profile_.handle, pinned_, std::move(box));
        if (self && !closed_)
            co_await reloadAll();
    } else if (value == QLatin1String("requests") && o.requests) {
        co_await o.requests();
        if (self && !closed_) {
            co_await loadRequests();
            // Tested a second time because loadRequests() is a wait of its own, during which the
            // page can close.
            if (self && !closed_)
                co_await reloadAll();
        }
    } else if (value == QLatin1String("callhours") && o.callHours) {
        // The page's hours; a failed page counts as none.
        co_await o.callHours(page_ ? page_->callHours : std::nullopt);
        if (self && !closed_)
            co_await reloadAll();
    } else if (value == QLatin1String("announce") && o.announce) {
        // Nothing is read again unless something was announced.
        const bool announced = co_await o.announce();
        if (announced && self && !closed_)
            co_await reloadAll();
    } else if (value == QLatin1String("verified") && o.verified) {
        co_await o.verified();
        if (self && !closed_)
            co_await reloadAll();
    } else if (value == QLatin1String("settings") && o.settings) {
        co_await o.settings();
    } else if (value == QLatin1String("rules") && o.rules) {
        co_await o.rules();
    } else if (value == QLatin1String("accounts") && o.accounts) {
        o.accounts();
    } else if (value == QLatin1String("views") && o.views) {
        co_await o.views();
        if (self && !closed_)
            co_await loadViews();
    }
}

QCoro::Task<void> StudioScreen::edit() {
    if (!inputs_.open.edit)
        co_return;
    QPointer<StudioScreen> self(this);
    auto editing = inputs_.open.edit(profile_);
    const bool saved = co_await std::move(editing);
    if (!saved || !self || closed_)
        co_return;
    try {
        auto reading = inputs_.client->me();
        const DiscoverMe me = co_await std::move(reading);
        if (!self || closed_ || !me.profile)
            co_return;
        // Has to come before reloadAll(), which reads the page by profile_.handle; the handle may
        // be what was edited.
        profile_ = *me.profile;
        rebuild();
        co_await reloadAll();
    } catch (const std::exception&) {
        // The studio stays as it was.
    }
}

QCoro::Task<void> StudioScreen::photo() {
    if (!inputs_.open.photo)
        co_return;
    QPointer<StudioScreen> self(this);
    // A profile without a photo hands the opener an empty text.
    auto changing = inputs_.open.photo(profile_.photoUrl.value_or(QString()));
    const bool saved = co_await std::move(changing);
    if (!saved || !self || closed_)
        co_return;
    bool read = false;
    try {
        auto reading = inputs_.client->me();
        const DiscoverMe me = co_await std::move(reading);
        if (!self || closed_)
            co_return;
        read = true;
        if (me.profile) {
            profile_ = *me.profile;
            rebuild();
        }
    } catch (const std::exception&) {
    }
    Q_UNUSED(read);
    // Reached also when reading the profile failed, unlike in edit(): the photo is saved by now,
    // so the page is read again regardless.
    if (self && !closed_)
        co_await reloadAll();
}

void StudioScreen::openDraftsNow() {
    run(openDrafts(), "studio drafts page");
}

QCoro::Task<void> StudioScreen::openDrafts() {
    if (!inputs_.open.drafts)
        co_return;
    QPointer<StudioScreen> self(this);
    // Waits until the drafts page is done. The drafts are then read before the reels, so the row's
    // count is brought up to date without waiting for the slower pair of reads.
    co_await inputs_.open.drafts(store());
    if (!self || closed_)
        co_return;
    co_await loadDrafts();
    if (self && !closed_)
        co_await reloadAll();
}

void StudioScreen::uploadNow() {
    run(upload(), "studio upload");
}

QCoro::Task<void> StudioScreen::upload() {
    QPointer<StudioScreen> self(this);
    // With no opener set the reads below still run, so the call then acts as a refresh.
    if (inputs_.open.create)
        co_await inputs_.open.create();
    if (!self || closed_)
        co_return;
    co_await loadDrafts();
    if (self && !closed_)
        co_await reloadAll();
}

void StudioScreen::pulled() {
    run(reloadAll(), "studio refresh");
}

const Clock& StudioScreen::clock() const {
    // One static clock covers inputs without their own, so the reference handed to the lists stays
    // valid after this call.
    static const SystemClock systemClock;
    return inputs_.clock ? *inputs_.clock : systemClock;
}

StudioPrivateBox* StudioScreen::privateBox(const QString& title) {
    return new StudioPrivateBox(*this, title, texts_, clock());
}

// A second view of the studio's reels with a list of its own in only-me mode; it reads nothing
// from the server itself.
StudioPrivateBox::StudioPrivateBox(StudioScreen& studio, QString title, const DiscoverL10n& texts,
                                   const Clock& clock, QObject* parent)
    : QObject(parent)
    , studio_(&studio)
    , title_(std::move(title))
    , texts_(texts)
    , reels_(new StudioReelList(texts, clock, true, this)) {
    // Every read of the studio's reels, its own pull and actions included, shows here too.
    connect(&studio, &StudioScreen::changed, this, &StudioPrivateBox::follow);
    // Filled at once from what the studio has, as its next `changed` may be a while away.
    follow();
}

StudioPrivateBox::~StudioPrivateBox() = default;

// The box can outlive the studio, so studio_ is tested before use here and in the calls below.
// Once the studio is gone the last rows remain and the actions do nothing.
void StudioPrivateBox::follow() {
    if (studio_)
        reels_->setReels(studio_->mine(), studio_->mineFailed(), studio_->pinned());
}

void StudioPrivateBox::reelAction(const QString& id, const QString& value) {
    if (studio_)
        studio_->reelAction(id, value);
}

void StudioPrivateBox::appealNow(const QString& id) {
    if (studio_)
        studio_->appealNow(id);
}

void StudioPrivateBox::pulled() {
    if (studio_)
        studio_->pulled();
}

QString StudioPrivateBox::backText() const {
    return texts_.back();
}
QString StudioPrivateBox::menuText() const {
    return texts_.more();
}
QObject* StudioPrivateBox::reelsObject() const {
    return reels_;
}
QObject* StudioPrivateBox::studioObject() const {
    return studio_.data();
}

QString StudioScreen::title() const {
    return isolatedHandle(texts_, profile_.handle);
}
QString StudioScreen::backText() const {
    return texts_.back();
}
QString StudioScreen::uploadText() const {
    return texts_.upload();
}
QString StudioScreen::menuText() const {
    return texts_.more();
}
QObject* StudioScreen::headerObject() const {
    return header_;
}
QObject* StudioScreen::reelsObject() const {
    return reels_;
}
QString StudioScreen::draftsTitle() const {
    return texts_.drafts();
}
QString StudioScreen::draftsText() const {
    return texts_.draftsCount(int(drafts_.size()));
}
QString StudioScreen::videosTitle() const {
    return texts_.tabVideos();
}
QString StudioScreen::deleteQuestion() const {
    return texts_.deleteConfirm();
}
QString StudioScreen::cancelText() const {
    return texts_.cancel();
}
QString StudioScreen::deleteText() const {
    return texts_.delete_();
}
QObject* StudioScreen::appealObject() const {
    return appeal_;
}
QVariantList StudioScreen::sections() const {
    QVariantList out;
    for (const StudioSection& s : sections_)
        out << QVariantMap{{QStringLiteral("key"), s.key},
                           {QStringLiteral("source"), s.source},
                           {QStringLiteral("property"), s.property},
                           {QStringLiteral("model"), QVariant::fromValue(s.model)}};
    return out;
}
QObject* StudioScreen::creatorToolsObject() const {
    return creatorTools_.data();
}

PublicProfileForm::PublicProfileForm(DiscoverApi& client, std::optional<PublicProfile> profile,
                                     const DiscoverL10n& texts, ChangePhoto changePhoto,
                                     QObject* parent)
    : QObject(parent)
    , client_(&client)
    , texts_(texts)
    , changePhoto_(std::move(changePhoto))
    , edit_(profile.has_value())
    , shown_(std::move(profile)) {
    // With a profile the form edits it and starts from its values; without one it creates a
    // profile, starting from the fields' defaults.
    if (shown_) {
        handle_ = shown_->handle;
        name_ = shown_->displayName;
        bio_ = shown_->bio;
    }
}

PublicProfileForm::~PublicProfileForm() = default;

bool PublicProfileForm::validHandle(const QString& handle) {
    // Compiled once and reused. "a.b" passes, "ab" is too short and "A.b" fails on its capital,
    // which is why callers lower the text first.
    static const QRegularExpression pattern(QStringLiteral("^[a-z0-9_.]{3,30}$"));
    return pattern.match(handle).hasMatch();
}

bool PublicProfileForm::valid() const {
    // Trims and lowers exactly as save() does, so what is judged here is what will be sent.
    return validHandle(handle_.trimmed().toLower()) && !name_.trimmed().isEmpty();
}

// Keeps the text as typed, apart from the length limit. Trimming and lowering are left to valid()
// and save(), which work on copies, so the field does not change under the user's hands.
void PublicProfileForm::setHandle(const QString& text) {
    const QString cut = truncateUtf16AtBoundary(text, kMaxHandle);
    if (cut == handle_ && cut == text)
        return;
    handle_ = cut;
    emit changed();
}

void PublicProfileForm::setName(const QString& text) {
    const QString cut = truncateUtf16AtBoundary(text, kMaxName);
    if (cut == name_ && cut == text)
        return;
    name_ = cut;
    emit changed();
}

void PublicProfileForm::setBio(const QString& text) {
    QString cut = truncateUtf16AtBoundary(text, kMaxBio);
    qsizetype breaks = 0;
    // Cut at the break number kBioLines, so that many lines remain at most.
    for (qsizetype i = 0; i < cut.size(); ++i)
        if (cut[i] == u'\n' && ++breaks == kBioLines) {
            cut.truncate(i);
            break;
        }
    if (cut == bio_ && cut == text)
        return;
    bio_ = cut;
    emit changed();
}

void PublicProfileForm::saveNow() {
    if (saveEnabled())
        detach(this, save(), QStringLiteral("profile form save"));
}

QCoro::Task<void> PublicProfileForm::save() {
    if (!saveEnabled() || !client_)
        co_return;
    QPointer<PublicProfileForm> self(this);
    // Raised before the first wait, so that a photo change cannot begin while the save is running.
    saving_ = true;
    error_.clear();
    emit changed();
    ProfileFields fields;
    fields.handle = handle_.trimmed().toLower();
    fields.displayName = name_.trimmed();
    fields.bio = bio_.trimmed();
    bool saved = false;
    QString failure;
    try {
        auto saving = client_->saveProfile(fields);
        co_await std::move(saving);
        saved = true;
    } catch (const std::exception&) {
        failure = ::errorText(texts_, std::current_exception());
    }
    if (!self || closed_)
        co_return;
    saving_ = false;
    // Success ends the form with the answer true. After a failure `finished` is not sent: the form
    // stays open with its fields untouched and the error beside them, ready for another try.
    if (saved) {
        emit changed();
        finish(true);
        co_return;
    }
    error_ = failure;
    emit changed();
}

void PublicProfileForm::photoNow() {
    // Offered while editing alone, since a profile that is yet to be created has no photo to
    // change.
    if (edit_ && !saving_)
        detach(this, photo(), QStringLiteral("profile form photo"));
}

QCoro::Task<void> PublicProfileForm::photo() {
    if (!changePhoto_ || saving_)
        co_return;
    QPointer<PublicProfileForm> self(this);
    auto changing = changePhoto_(shown_ && shown_->photoUrl ? *shown_->photoUrl : QString());
    const bool saved = co_await std::move(changing);
    if (!self || closed_ || !saved)
        co_return;
    // Set before the profile is read again: the photo is already saved, so back() must answer true
    // even if that read fails.
    changed_ = true;
    try {
        auto reading = client_->me();
        const DiscoverMe me = co_await std::move(reading);
        if (self && !closed_ && me.profile) {
            // Just the shown profile is replaced; handle_, name_ and bio_ keep what the user has
            // typed but not saved.
            shown_ = me.profile;
            emit changed();
        }
    } catch (const std::exception&) {
    }
}

void PublicProfileForm::back() {
    finish(changed_);
}

// The first answer stands: leaving during a save and the save's own end cannot both emit
// `finished`. The result is stored before the signal, so listeners can read it.
void PublicProfileForm::finish(bool answer) {
    if (result_)
        return;
    result_ = answer;
    emit finished();
}

void PublicProfileForm::close() {
    closed_ = true;
}

QString PublicProfileForm::title() const {
    return edit_ ? texts_.editProfile() : texts_.createProfile();
}
QString PublicProfileForm::backText() const {
    return texts_.back();
}
QString PublicProfileForm::hint() const {
    return texts_.createProfileHint();
}
QString PublicProfileForm::photoUrl() const {
    if (!shown_ || !shown_->photoUrl)
        return {};
    // An address that cannot be loaded gives an empty text, the same as having no photo.
    const std::optional<QUrl> url = loadableMediaUrl(*shown_->photoUrl);
    return url ? url->toString() : QString();
}
QString PublicProfileForm::initialsText() const {
    return shown_ ? initials(*shown_) : QString();
}
QString PublicProfileForm::photoText() const {
    return shown_ && shown_->photoUrl ? texts_.changePhoto() : texts_.addPhoto();
}
QString PublicProfileForm::handleLabel() const {
    return texts_.handle();
}
QString PublicProfileForm::handleHelp() const {
    return texts_.handleHelp();
}
QString PublicProfileForm::nameLabel() const {
    return texts_.displayName();
}
QString PublicProfileForm::bioLabel() const {
    return texts_.bio();
}
QString PublicProfileForm::saveText() const {
    return texts_.save();
}

FollowRequestsScreen::FollowRequestsScreen(DiscoverApi& client, const DiscoverL10n& texts, Say say,
                                           QObject* parent)
    : QObject(parent)
    , client_(&client)
    , texts_(texts)
    , say_(std::move(say)) {}

FollowRequestsScreen::~FollowRequestsScreen() = default;

void FollowRequestsScreen::start() {
    if (started_)
        return;
    started_ = true;
    detach(this, reload(), QStringLiteral("follow requests"));
}

QCoro::Task<void> FollowRequestsScreen::reload() {
    if (!client_)
        co_return;
    QPointer<FollowRequestsScreen> self(this);
    const int generation = ++generation_;
    std::optional<QList<FollowRequest>> list;
    try {
        auto reading = client_->followRequests();
        list = co_await std::move(reading);
    } catch (const std::exception&) {
    }
    // Answers run side by side; only the newest reload shows.
    if (!self || closed_ || generation != generation_)
        co_return;
    // A failed read drops the old requests too, so rows() is empty then and state() reports the
    // failure.
    failed_ = !list;
    list_ = std::move(list);
    emit changed();
}

void FollowRequestsScreen::answerNow(const QString& id, bool approve) {
    detach(this, answer(id, approve), QStringLiteral("follow request answer"));
}

// The id is taken by value because it is needed after the caller has returned. A failure is told,
// and the list is read again in both cases, so an answered request leaves the screen through the
// server's list and is not removed here.
QCoro::Task<void> FollowRequestsScreen::answer(QString id, bool approve) {
    if (!client_)
        co_return;
    QPointer<FollowRequestsScreen> self(this);
    const std::exception_ptr failure =
        (co_await failureOf(client_->answerRequest(id, approve))).failure;
    if (!self || closed_)
        co_return;
    if (failure && say_)
        say_(errorText(texts_, failure));
    co_await reload();
}

void FollowRequestsScreen::close() {
    closed_ = true;
}

QString FollowRequestsScreen::title() const {
    return texts_.followRequests();
}
QString FollowRequestsScreen::backText() const {
    return texts_.back();
}
QString FollowRequestsScreen::state() const {
    if (failed_)
        return QStringLiteral("failed");
    return list_ ? QStringLiteral("list") : QStringLiteral("loading");
}
QString FollowRequestsScreen::emptyText() const {
    return texts_.followRequestsEmpty();
}
QString FollowRequestsScreen::loadFailedText() const {
    return texts_.loadFailed();
}
QString FollowRequestsScreen::declineText() const {
    return texts_.decline();
}
QString FollowRequestsScreen::approveText() const {
    return texts_.approve();
}

QVariantList FollowRequestsScreen::rows() const {
    QVariantList out;
    if (!list_)
        return out;
    for (const FollowRequest& r : *list_) {
        // A request can come without its requester. The row then shows the general name and no
        // photo, but keeps its id and keys, so it can still be approved or declined.
        const std::optional<PublicProfile>& p = r.requester;
        QString photo;
        if (p && p->photoUrl)
            if (const std::optional<QUrl> url = loadableMediaUrl(*p->photoUrl))
                photo = url->toString();
        out << QVariantMap{
            {QStringLiteral("id"), r.id},
            {QStringLiteral("key"), QStringLiteral("request-") + r.id},
            {QStringLiteral("approveKey"), QStringLiteral("request-approve-") + r.id},
            {QStringLiteral("declineKey"), QStringLiteral("request-decline-") + r.id},
            {QStringLiteral("known"), p.has_value()},
            {QStringLiteral("name"), p ? (p->displayName.isEmpty() ? p->handle : p->displayName)
                                       : texts_.activitySomeone()},
            {QStringLiteral("handle"), p ? isolatedHandle(texts_, p->handle) : QString()},
            {QStringLiteral("verified"), p && p->verified},
            {QStringLiteral("photo"), photo},
            {QStringLiteral("initials"), p ? initials(*p) : QString()}};
    }
    return out;
}

SavedReelsScreen::SavedReelsScreen(DiscoverApi& client, const DiscoverL10n& texts,
                                   OpenReels openReels, QObject* parent)
    : QObject(parent)
    , client_(&client)
    , texts_(texts)
    , openReels_(std::move(openReels))
    , reels_(std::make_unique<ReelList>()) {
    // The grid is given a plain pointer to the list, so this one list object has to stay: load()
    // refills it with reset() and does not make another.
    grid_ = std::make_unique<ReelGridModel>(reels_.get(), texts_, [this](int index) {
        detach(this, open(index), QStringLiteral("saved reel"));
    });
}

SavedReelsScreen::~SavedReelsScreen() = default;

void SavedReelsScreen::start() {
    if (started_)
        return;
    started_ = true;
    detach(this, load(), QStringLiteral("saved reels"));
}

void SavedReelsScreen::close() {
    closed_ = true;
}

QCoro::Task<void> SavedReelsScreen::load() {
    if (!client_)
        co_return;
    QPointer<SavedReelsScreen> self(this);
    const int generation = ++generation_;
    std::optional<FeedPage> page;
    try {
        auto reading = client_->saved();
        page = co_await std::move(reading);
    } catch (const std::exception&) {
    }
    if (!self || closed_ || generation != generation_)
        co_return;
    // Only the first page shows; its next offset is not followed.
    failed_ = !page;
    loaded_ = page.has_value();
    // After a failure the list is emptied as well, so reels from an earlier read do not stay
    // behind the error.
    reels_->reset(page ? page->reels : QList<Reel>());
    emit changed();
}

QCoro::Task<void> SavedReelsScreen::open(int index) {
    // The index comes from a tap and is checked against the list as it is now, which a reload may
    // have shortened.
    if (!openReels_ || index < 0 || index >= reels_->size())
        co_return;
    QPointer<SavedReelsScreen> self(this);
    co_await openReels_(reels_->items(), index);
    // Reels unsaved in the viewer go.
    if (self && !closed_)
        co_await load();
}

QString SavedReelsScreen::title() const {
    return texts_.savedTitle();
}
QString SavedReelsScreen::backText() const {
    return texts_.back();
}
QString SavedReelsScreen::state() const {
    if (failed_)
        return QStringLiteral("failed");
    return loaded_ ? QStringLiteral("list") : QStringLiteral("loading");
}
bool SavedReelsScreen::empty() const {
    // True after a successful read alone, so the text for an empty list does not show while
    // loading or after a failure.
    return loaded_ && reels_->isEmpty();
}
QString SavedReelsScreen::emptyText() const {
    return texts_.savedEmpty();
}
QString SavedReelsScreen::loadFailedText() const {
    return texts_.loadFailed();
}
QObject* SavedReelsScreen::gridObject() const {
    return grid_.get();
}
