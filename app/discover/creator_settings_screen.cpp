/*
 * Backs a settings page that shows each change at once and undoes it if the request fails. start
 * runs load, which fills the values and raises loaded_. Taps then enter through the choose and
 * switch methods, which drop those that change nothing and run set or setPrivate. These write the
 * member, emit changed, send, and on failure restore the member and report through say_. The
 * screen can be destroyed during a wait, so each coroutine holds it by QPointer and checks that
 * before touching a member again.
 */
#include "discover/creator_settings_screen.h"

#include "discover/discover_api.h"
#include "discover/reel_controls/reel_labels.h"
#include "l10n/discover/discover_l10n.h"
#include "platform/detach.h"

#include <QCoro/QCoroTask>
#include <QVariantMap>

CreatorSettingsScreen::CreatorSettingsScreen(DiscoverApi& client, const DiscoverL10n& texts,
                                             Say say, Open openBlockedWords, QObject* parent)
    : QObject(parent)
    , client_(&client)
    , texts_(texts)
    , say_(std::move(say))
    , openBlockedWords_(std::move(openBlockedWords)) {}

CreatorSettingsScreen::~CreatorSettingsScreen() = default;

void CreatorSettingsScreen::start() {
    detach(this, load(), QStringLiteral("creator settings load"));
}

QCoro::Task<void> CreatorSettingsScreen::load() {
    if (!client_)
        co_return;
    QPointer<CreatorSettingsScreen> self(this);
    std::optional<DiscoverMe> me;
    try {
        auto reading = client_->me();
        me = co_await std::move(reading);
    } catch (const std::exception&) {
        // The spinner stays; the user leaves with back.
    }
    // self is tested first because closed_ belongs to the screen. A failed read leaves me empty,
    // so loaded_ stays false.
    if (!self || closed_ || !me)
        co_return;
    loaded_ = true;
    adult_ = me->ageBand == QLatin1String("adult");
    // An empty setting reads as everyone, so that one of the three choices is still checked.
    comments_ = me->comments.isEmpty() ? QStringLiteral("everyone") : me->comments;
    download_ = me->allowDownload;
    private_ = me->private_;
    emit changed();
}

QCoro::Task<void> CreatorSettingsScreen::set(std::optional<QString> comments,
                                             std::optional<bool> download) {
    if (!client_)
        co_return;
    QPointer<CreatorSettingsScreen> self(this);
    // Each change puts back what was shown just before it, even over a later change.
    const QString wasComments = comments_;
    // Both values are saved even when one changes, because the failure path writes both back.
    const bool wasDownload = download_;
    if (comments)
        comments_ = *comments;
    if (download)
        download_ = *download;
    emit changed();
    const DiscoverL10n& texts = texts_;
    const Say say = say_;
    try {
        // The setting not being changed goes along as nullopt: chooseComments("off") gives an
        // empty allowDownload and comments off.
        auto sending = client_->setCreatorSettings(CreatorSettings{download, comments});
        co_await std::move(sending);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (!self || closed_)
            co_return;
        comments_ = wasComments;
        download_ = wasDownload;
        emit changed();
        if (say)
            say(errorText(texts, failure));
    }
}

// Saves no old value: a failure restores the opposite of on, so on must differ from what is shown,
// which switchPrivate makes sure of. A failed switch to true ends at false.
QCoro::Task<void> CreatorSettingsScreen::setPrivate(bool on) {
    if (!client_)
        co_return;
    QPointer<CreatorSettingsScreen> self(this);
    private_ = on;
    emit changed();
    const DiscoverL10n& texts = texts_;
    const Say say = say_;
    try {
        auto sending = client_->setPrivate(on);
        co_await std::move(sending);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (!self || closed_)
            co_return;
        private_ = !on;
        emit changed();
        if (say)
            say(errorText(texts, failure));
    }
}

void CreatorSettingsScreen::chooseComments(const QString& value) {
    if (value == comments_)
        return;
    // A QCoro task runs at once up to its first wait, so comments_ already holds the new value on
    // return and a second tap on the same choice is dropped.
    detach(this, set(value, std::nullopt), QStringLiteral("comment setting"));
}

void CreatorSettingsScreen::switchDownload(bool on) {
    // adult_ is false until load succeeds, so downloads cannot be switched before then either.
    if (!adult_ || on == download_)
        return;
    detach(this, set(std::nullopt, on), QStringLiteral("download setting"));
}

void CreatorSettingsScreen::switchPrivate(bool on) {
    if (on == private_)
        return;
    detach(this, setPrivate(on), QStringLiteral("private setting"));
}

void CreatorSettingsScreen::openBlockedWords() {
    if (openBlockedWords_)
        openBlockedWords_();
}

// Cancels no request: a change already sent may still take effect on the server, but its failure
// is no longer shown or undone here.
void CreatorSettingsScreen::close() {
    closed_ = true;
}

QString CreatorSettingsScreen::title() const {
    return texts_.creatorSettings();
}
QString CreatorSettingsScreen::backText() const {
    return texts_.back();
}
QString CreatorSettingsScreen::privateText() const {
    return texts_.privateAccount();
}
QString CreatorSettingsScreen::privateHint() const {
    return texts_.privateAccountHint();
}
QString CreatorSettingsScreen::blockedText() const {
    return texts_.blockedWords();
}
QString CreatorSettingsScreen::blockedHint() const {
    return texts_.blockedWordsRowHint();
}
QString CreatorSettingsScreen::commentsTitle() const {
    return texts_.commentsWho();
}
QString CreatorSettingsScreen::downloadText() const {
    return texts_.allowDownload();
}
QString CreatorSettingsScreen::downloadHint() const {
    return texts_.allowDownloadHint();
}

QVariantList CreatorSettingsScreen::commentChoices() const {
    const std::pair<QString, QString> choices[] = {
        {QStringLiteral("everyone"), texts_.commentsEveryone()},
        {QStringLiteral("following"), texts_.commentsFollowing()},
        {QStringLiteral("off"), texts_.commentsNobody()}};
    QVariantList out;
    // With comments_ at off, the entry comments-off alone is checked; a value outside the three
    // checks none.
    for (const auto& [value, label] : choices)
        out << QVariantMap{{QStringLiteral("key"), QStringLiteral("comments-") + value},
                           {QStringLiteral("value"), value},
                           {QStringLiteral("label"), label},
                           {QStringLiteral("checked"), comments_ == value}};
    return out;
}
