/*
 * Keeps an editable list of blocked comment words, loaded from the server and written back as a
 * whole. The list stays unset until a load succeeds, and adding, removing and saving do nothing
 * before that. Edits change the local copy and mark it changed; saving sends it and then adopts
 * the list the server returns. Loading and saving are coroutines, so after each wait they check
 * that the screen still exists and was not closed before touching its state.
 */
#include "discover/comments/blocked_words_screen.h"

#include "discover/discover_api.h"
#include "discover/reel_controls/reel_labels.h"
#include "l10n/discover/discover_l10n.h"
#include "platform/detach.h"
#include "platform/text.h"

#include <QCoro/QCoroTask>
#include <QVariantMap>

BlockedWordsScreen::BlockedWordsScreen(DiscoverApi& client, const DiscoverL10n& texts, Say say,
                                       QObject* parent)
    : QObject(parent)
    , client_(&client)
    , texts_(texts)
    , say_(std::move(say)) {}

BlockedWordsScreen::~BlockedWordsScreen() = default;

QString BlockedWordsScreen::state() const {
    // Failure is tested first, so a failed reload shows "failed" even when an earlier list is
    // still held.
    if (loadFailed_)
        return QStringLiteral("failed");
    return words_ ? QStringLiteral("list") : QStringLiteral("loading");
}

QString BlockedWordsScreen::title() const {
    return texts_.blockedWords();
}
QString BlockedWordsScreen::backText() const {
    return texts_.back();
}
QString BlockedWordsScreen::hint() const {
    return texts_.blockedWordsHint();
}
QString BlockedWordsScreen::loadFailedText() const {
    return texts_.loadFailed();
}
QString BlockedWordsScreen::addText() const {
    return texts_.blockedWordAdd();
}
QString BlockedWordsScreen::saveText() const {
    return texts_.save();
}

QString BlockedWordsScreen::countText() const {
    return texts_.blockedWordsCount(words_ ? int(words_->size()) : 0, kMaxWords);
}

QVariantList BlockedWordsScreen::chips() const {
    QVariantList out;
    for (const QString& w : words_.value_or(QStringList()))
        out << QVariantMap{{QStringLiteral("word"), w},
                           {QStringLiteral("key"), QStringLiteral("blocked-") + w},
                           {QStringLiteral("removeKey"), QStringLiteral("blocked-remove-") + w},
                           {QStringLiteral("removeText"), texts_.blockedWordRemove(w)}};
    return out;
}

void BlockedWordsScreen::setField(const QString& text) {
    const QString cut = truncateUtf16AtBoundary(text, kMaxWordLength);
    const bool differs = cut != field_;
    field_ = cut;
    // Also signals when the text was cut but the stored field stayed the same, so an input showing
    // the longer text can fall back to the stored one.
    if (differs || cut != text)
        emit fieldChanged();
}

bool BlockedWordsScreen::fieldEnabled() const {
    return words_ && words_->size() < kMaxWords && !saving_;
}

bool BlockedWordsScreen::addEnabled() const {
    return !field_.trimmed().isEmpty();
}

bool BlockedWordsScreen::saveEnabled() const {
    // Typed but not yet added text counts as something to save, because save() adds it first.
    return words_ && !saving_ && (changed_ || !field_.trimmed().isEmpty());
}

void BlockedWordsScreen::add() {
    if (!words_)
        return;
    for (const QString& piece : field_.split(QLatin1Char(','))) {
        // Lower-cased the way the server does it, then measured.
        const QString word = piece.trimmed().toLower();
        // The check runs against the growing list, so "Spam, spam,," adds "spam" once and skips
        // the empty pieces.
        if (word.isEmpty() || word.size() > kMaxWordLength || words_->contains(word) ||
            words_->size() >= kMaxWords)
            continue;
        words_->append(word);
        changed_ = true;
    }
    field_.clear();
    emit fieldChanged();
    emit changed();
}

void BlockedWordsScreen::remove(const QString& word) {
    // Refused during a save, since the server's answer will replace the list.
    if (!words_ || saving_ || !words_->removeOne(word))
        return;
    changed_ = true;
    emit changed();
    emit fieldChanged();
}

QCoro::Task<void> BlockedWordsScreen::load() {
    QPointer<BlockedWordsScreen> self(this);
    if (!client_)
        co_return;
    try {
        auto reading = client_->commentFilter();
        QStringList words = co_await reading;
        if (!self || closed_)
            co_return;
        words_ = std::move(words);
        loadFailed_ = false;
    } catch (...) {
        if (!self || closed_)
            co_return;
        loadFailed_ = true;
    }
    emit changed();
    emit fieldChanged();
}

QCoro::Task<void> BlockedWordsScreen::save() {
    QPointer<BlockedWordsScreen> self(this);
    if (!saveEnabled() || !client_)
        co_return;
    // Must come before the list is sent, or a word still in the field would be left out.
    if (!field_.trimmed().isEmpty())
        add();
    // Set before the wait, so a second save() stops at saveEnabled().
    saving_ = true;
    emit changed();
    emit fieldChanged();
    try {
        auto saving = client_->setCommentFilter(*words_);
        QStringList stored = co_await saving;
        if (!self || closed_)
            co_return;
        words_ = std::move(stored);
        changed_ = false;
        if (say_)
            say_(texts_.saved());
    } catch (...) {
        if (!self || closed_)
            co_return;
        // The list and changed_ are left as they were, so unsaved edits can be sent again.
        if (say_)
            say_(errorText(texts_, std::current_exception()));
    }
    saving_ = false;
    emit changed();
    emit fieldChanged();
}

void BlockedWordsScreen::start() {
    detach(this, load(), QStringLiteral("Loading blocked words"));
}

void BlockedWordsScreen::saveNow() {
    detach(this, save(), QStringLiteral("Saving blocked words"));
}

void BlockedWordsScreen::close() {
    // A load or save still waiting sees this flag and drops its answer without signals or
    // messages.
    closed_ = true;
    field_.clear();
}
