/*
 * Presents what a chat has shared: a preview of up to four pictures, and a screen of four tabs
 * with saving, links and voice players. On an engine or language change the screen takes one
 * snapshot of the shared lists and one reading of the clock; the functions that word the rows hold
 * both, so a row worded later still matches its list. Thumbnails come from a ThumbCache that must
 * be told of the media first, and voice players are kept by message id. Actions run as detached
 * coroutines and report through the snack text.
 */
#include "chat/shared/shared_media_model.h"

#include "chat/attachment_view.h"
#include "chat/chat_screen_engine.h"
#include "chat/message_text.h"
#include "chat/shared/shared_thumbs.h"
#include "chat/shared_in_chat.h"
#include "chat/short_time.h"
#include "chat/voice/voice_message_view.h"
#include "l10n/chat/chat_l10n.h"
#include "l10n/locale_scope.h"
#include "l10n/media/media_l10n.h"
#include "l10n/toolkit/toolkit_l10n.h"
#include "platform/clock.h"
#include "platform/detach.h"
#include "platform/native_channels.h"
#include "platform/share_sheet.h"

#include <QCoro/QCoroTask>
#include <QUrl>

// The function lives in a static and is returned by reference, so assigning to the result replaces
// it for later callers.
OpenLink& openLink() {
    static OpenLink open = [](QUrl url) -> QCoro::Task<bool> {
        try {
            auto launching = NativeChannels::instance().invoke(
                QStringLiteral("varnok/url_launcher"), QStringLiteral("launch"),
                ChannelValue(ChannelMap{
                    {QStringLiteral("url"), ChannelValue(url.toString(QUrl::FullyEncoded))}}));
            // The reply's content is not looked at: an answer without a ChannelFailure counts as
            // opened. Other exceptions pass through to the caller, and openLinkNow catches them.
            co_await std::move(launching);
        } catch (const ChannelFailure&) {
            co_return false;
        }
        co_return true;
    };
    return open;
}

namespace {
bool isVideoNote(const ChatMessage& m) {
    return m.attachment && m.attachment->kind == AttachmentKind::videoNote;
}

// The screen may outlive its engine while a player still loads.
VoiceMessageModel::Loader loaderThrough(QPointer<ChatScreenEngine> engine) {
    return [engine](Attachment a) {
        return throughEngine(engine, &ChatScreenEngine::openAttachment, std::move(a));
    };
}
} // namespace

// --- the preview ------------------------------------------------------------------------------

SharedSectionModel::SharedSectionModel(ChatScreenEngine& engine, QString conversationId,
                                       BuildContext ctx, QObject* parent)
    : QObject(parent)
    , engine_(&engine)
    , conversationId_(std::move(conversationId))
    , ctx_(ctx)
    , cache_(
          new ThumbCache(engine, SharedSectionModel::kThumbs * 2, ThumbCache::kKeptBytes, this)) {
    connect(&engine, &ChatScreenEngine::changed, this, [this] {
        // The kept list is dropped before the signal, because bindings read thumbs() again while
        // it is being emitted and would otherwise get the old ids.
        thumbs_.reset();
        emit changed();
    });
}

QString SharedSectionModel::title() const {
    return L10nContext::chatL10n(ctx_).sharedTitle();
}

int SharedSectionModel::total() const {
    if (!engine_)
        return 0;
    const SharedInChat s = engine_->sharedIn(conversationId_);
    // Video notes count here although thumbs() leaves them out: three pictures, two video notes
    // and one link give a total of 6 but only three thumbnails.
    return int(s.media.size() + s.files.size() + s.links.size() + s.voice.size());
}

QString SharedSectionModel::countText() const {
    return L10nContext::chatL10n(ctx_).sharedCount(total());
}

QStringList SharedSectionModel::thumbs() const {
    // Gathered once per change of the chat: QML reads the list on every binding update.
    if (thumbs_)
        return *thumbs_;
    QStringList out;
    // This empty answer is returned without being stored in thumbs_.
    if (!engine_)
        return out;
    QList<ChatMessage> shown;
    for (const ChatMessage& m : engine_->sharedIn(conversationId_).media) {
        // Skipped video notes do not use up a place. With a video note second among six media and
        // pictures otherwise, the first, third, fourth and fifth are taken and the sixth is not
        // reached.
        if (isVideoNote(m))
            continue;
        out.append(m.id);
        shown.append(m);
        if (out.size() == kThumbs)
            break;
    }
    // The cache learns only these messages, so thumb() finds a new id only after thumbs() has
    // listed it.
    cache_->know(SharedMessages(std::move(shown)));
    thumbs_ = out;
    return out;
}

QObject* SharedSectionModel::thumb(const QString& messageId) {
    return cache_->thumbFor(messageId);
}

void SharedSectionModel::open() {
    emit openAsked(conversationId_);
}

// --- a tab's rows -----------------------------------------------------------------------------

void SharedRows::reset(int count, Word word) {
    // True for any difference in count, a shorter list included.
    const bool longer = count != count_;
    // Count and wording function change together inside the reset, so a view cannot ask the new
    // function for a row of the old, longer list.
    beginResetModel();
    count_ = count;
    word_ = std::move(word);
    endResetModel();
    if (longer)
        emit lengthChanged();
}

// Words the whole list at once, so its cost grows with the list, unlike a view's reads through
// data().
QVariantList SharedRows::all() const {
    QVariantList out;
    out.reserve(count_);
    for (int i = 0; i < count_; ++i)
        out.append(row(i));
    return out;
}

int SharedRows::rowCount(const QModelIndex& parent) const {
    // The list is flat: a row has no children.
    return parent.isValid() ? 0 : count_;
}

QVariant SharedRows::data(const QModelIndex& index, int role) const {
    // The upper bound matters because the wording functions index their lists unchecked.
    if (role != Qt::UserRole || !index.isValid() || index.row() >= count_)
        return {};
    return row(index.row());
}

QHash<int, QByteArray> SharedRows::roleNames() const {
    return {{Qt::UserRole, "modelData"}};
}

// --- the screen -------------------------------------------------------------------------------

SharedMediaModel::SharedMediaModel(ChatScreenEngine& engine, QString conversationId,
                                   BuildContext ctx, Clock& clock, QObject* parent)
    : QObject(parent)
    , engine_(&engine)
    , conversationId_(std::move(conversationId))
    , ctx_(ctx)
    , clock_(clock)
    , media_(new SharedRows(this))
    , documents_(new SharedRows(this))
    , links_(new SharedRows(this))
    , voice_(new SharedRows(this))
    , thumbs_(new ThumbCache(engine, ThumbCache::kKept, ThumbCache::kKeptBytes, this)) {
    // The four row models are made once and only refilled, which lets their properties be
    // constant.
    connect(&engine, &ChatScreenEngine::changed, this, &SharedMediaModel::rebuild);
    if (ctx_.scope)
        connect(ctx_.scope, &LocaleScope::changed, this, &SharedMediaModel::rebuild);
    rebuild();
}

SharedMediaModel::~SharedMediaModel() = default;

QString SharedMediaModel::title() const {
    return L10nContext::chatL10n(ctx_).sharedTitle();
}

QString SharedMediaModel::backTooltip() const {
    return toolkitTexts(ctx_).back();
}

QVariantList SharedMediaModel::tabs() const {
    const ChatL10n& chat = L10nContext::chatL10n(ctx_);
    const auto tab = [](const char* key, const QString& text, const QString& empty) {
        return QVariantMap{{QStringLiteral("key"), QString::fromLatin1(key)},
                           {QStringLiteral("text"), text},
                           {QStringLiteral("empty"), empty}};
    };
    return {tab("shared-tab-media", chat.tabMedia(), chat.noMedia()),
            tab("shared-tab-documents", chat.tabDocuments(), chat.noDocuments()),
            tab("shared-tab-links", chat.tabLinks(), chat.noLinks()),
            tab("shared-tab-voice", chat.tabVoice(), chat.noVoice())};
}

void SharedMediaModel::rebuild() {
    // Without an engine the rows keep their last snapshot.
    if (!engine_)
        return;
    // Shared by the wording functions and shared_, the snapshot lives until the last of them is
    // replaced by a later rebuild.
    auto shared = std::make_shared<const SharedInChat>(engine_->sharedIn(conversationId_));
    auto times = std::make_shared<const ShortTimes>(clock_.now().toLocal(),
                                                    monthNames(L10nContext::chatL10n(ctx_)));
    shared_ = shared;
    times_ = times;
    // Each voice message must carry an attachment, since it is dereferenced unchecked here; the
    // document rows ask the same of files.
    voiceAttachments_.clear();
    for (const ChatMessage& m : shared->voice)
        voiceAttachments_.insert(m.id, *m.attachment);
    // Thumbnails already made stay in the cache; this only renews what it can look up.
    thumbs_->know(shared->media);
    // The rows read the catalogue of the moment, so a change of language words them anew.
    const QPointer<ChatScreenEngine> engine = engine_;
    const BuildContext ctx = ctx_;
    media_->reset(int(shared->media.size()), [shared, times, engine, ctx](int i) {
        const ChatMessage& m = shared->media.at(i);
        const QString time = times->of(m.sentAt);
        const ChatL10n& chat = L10nContext::chatL10n(ctx);
        // A row can be worded after the engine is gone; its text is then empty, while the time
        // still comes from the snapshot.
        const QString text = engine ? messageText(chat, *engine, m) : QString();
        return QVariantMap{{QStringLiteral("key"), QStringLiteral("media-") + m.id},
                           {QStringLiteral("id"), m.id},
                           {QStringLiteral("videoNote"), isVideoNote(m)},
                           {QStringLiteral("time"), time},
                           {QStringLiteral("label"), chat.openMedia(text, time)}};
    });
    documents_->reset(int(shared->files.size()), [shared, times, ctx](int i) {
        const ChatMessage& m = shared->files.at(i);
        const QString name = m.attachment->name;
        return QVariantMap{
            {QStringLiteral("key"), QStringLiteral("document-") + m.id},
            {QStringLiteral("saveKey"), QStringLiteral("save-") + m.id},
            {QStringLiteral("id"), m.id},
            {QStringLiteral("text"), name},
            {QStringLiteral("detail"),
             sizeLabel(m.attachment->size) + QStringLiteral(" · ") + times->of(m.sentAt)},
            {QStringLiteral("label"), L10nContext::chatL10n(ctx).saveFileTooltip(name)}};
    });
    // Links are keyed by position, so two links of one message stay distinct. The same index goes
    // back into openLinkNow and copyLink, which read the snapshot of the last rebuild.
    links_->reset(int(shared->links.size()), [shared, times](int i) {
        const SharedLink l = shared->links.at(i);
        return QVariantMap{{QStringLiteral("key"), QStringLiteral("link-%1").arg(i)},
                           {QStringLiteral("index"), i},
                           {QStringLiteral("text"), l.link},
                           {QStringLiteral("time"), times->of(l.message.sentAt)}};
    });
    voice_->reset(int(shared->voice.size()), [shared, times](int i) {
        const ChatMessage& m = shared->voice.at(i);
        return QVariantMap{{QStringLiteral("key"), QStringLiteral("voice-") + m.id},
                           {QStringLiteral("id"), m.id},
                           {QStringLiteral("time"), times->of(m.sentAt)}};
    });
    emit changed();
}

void SharedMediaModel::say(const QString& text) {
    snack_ = text;
    // Sent even when the text is unchanged, so the same message twice in a row is still announced
    // twice.
    emit snackChanged();
}

QCoro::Task<void> SharedMediaModel::saveNow(QString messageId) {
    if (!engine_)
        co_return;
    std::optional<Attachment> attachment;
    // Searches the engine's present list and not the snapshot, so a file that has since left the
    // chat is not saved. The attachment is copied because it is needed beyond this loop.
    for (const ChatMessage& m : engine_->sharedIn(conversationId_).files) {
        if (m.id == messageId)
            attachment = m.attachment;
    }
    if (!attachment)
        co_return;
    // Protection is asked for at the moment of saving, and this branch returns before the call
    // that writes a copy.
    if (engine_->isProtected(conversationId_)) {
        emit protectedOpenAsked(messageId);
        AttachmentViewOps ops;
        QPointer<ChatScreenEngine> guarded = engine_;
        ops.openFile = [guarded](Attachment a) {
            return throughEngine(guarded, &ChatScreenEngine::openAttachmentFile, std::move(a));
        };
        ops.showProtected = protectedPlayer_;
        ops.say = sayThrough(this, [this](const QString& text) { say(text); });
        auto locked = openLocked(std::move(ops), *attachment, L10nContext::chatL10n(ctx_));
        co_await std::move(locked);
        co_return;
    }
    // The engine pointer, the reporter and the text are taken before the wait, so the code after
    // it reads no members of a screen that may have closed.
    const QPointer<ChatScreenEngine> engine = engine_;
    const auto tell = sayThrough(this, [this](const QString& text) { say(text); });
    const QString unavailable = L10nContext::chatL10n(ctx_).fileUnavailable();
    bool failed = false;
    try {
        // Any size: a decrypted file copy, then the platform's save-copy.
        auto saving = engine->saveAttachment(*attachment);
        co_await std::move(saving);
    } catch (...) {
        failed = true;
    }
    // Only a failure is reported here; a finished save says nothing.
    if (failed)
        tell(unavailable);
}

void SharedMediaModel::save(const QString& messageId) {
    detach(this, saveNow(messageId), QStringLiteral("save shared file"));
}

QCoro::Task<void> SharedMediaModel::openLinkNow(int index) {
    if (!shared_ || index < 0 || index >= shared_->links.size())
        co_return;
    // Strict parsing rejects a malformed link instead of repairing it: one with a bare space is
    // invalid, is never launched and ends in the failure text.
    const QUrl url(shared_->links.at(index).link, QUrl::StrictMode);
    const auto tell = sayThrough(this, [this](const QString& text) { say(text); });
    const QString failedText = L10nContext::chatL10n(ctx_).openLinkFailed();
    bool opened = false;
    if (url.isValid()) {
        try {
            // A copy keeps the function alive until its coroutine ends, even if openLink() is
            // given another one during the wait.
            const OpenLink open = openLink();
            auto opening = open(url);
            opened = co_await std::move(opening);
        } catch (...) {
            opened = false;
        }
    }
    if (!opened)
        tell(failedText);
}

void SharedMediaModel::open(int index) {
    detach(this, openLinkNow(index), QStringLiteral("open shared link"));
}

void SharedMediaModel::copyLink(int index) {
    // The index may come from a row of an earlier, longer list, so it is checked against the
    // present snapshot; 3 is refused when three links remain.
    if (!shared_ || index < 0 || index >= shared_->links.size())
        return;
    copyToClipboard(shared_->links.at(index).link);
    say(L10nContext::chatL10n(ctx_).linkCopied());
}

QObject* SharedMediaModel::thumb(const QString& messageId) {
    return thumbs_->thumbFor(messageId);
}

void SharedMediaModel::openMedia(const QString& messageId) {
    emit mediaAsked(messageId);
}

std::optional<ChatMessage> SharedMediaModel::mediaMessage(const QString& messageId) const {
    if (!engine_)
        return std::nullopt;
    // Looks in the engine's present list, so a message removed since the rows were worded gives
    // none.
    for (const ChatMessage& m : engine_->sharedIn(conversationId_).media) {
        if (m.id == messageId)
            return m;
    }
    return std::nullopt;
}

QObject* SharedMediaModel::voicePlayer(const QString& messageId) {
    // Rebuilds do not clear the players, so a known one is returned, with its playing state, even
    // after its message has left the chat.
    if (VoiceMessageModel* known = voicePlayers_.value(messageId))
        return known;
    const auto attachment = voiceAttachments_.constFind(messageId);
    if (attachment == voiceAttachments_.cend())
        return nullptr;
    // The screen is the parent, so it owns the player and QML does not collect an object returned
    // from an invokable call.
    auto* player = new VoiceMessageModel(loaderThrough(engine_), *attachment,
                                         &L10nContext::mediaL10n(ctx_), this);
    voicePlayers_.insert(messageId, player);
    return player;
}
