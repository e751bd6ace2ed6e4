/*
 * Turns the engine's search hits for the current query into a flat list of finished display rows.
 * A new query, a change in the engine and a change of locale all lead to rebuild(), which makes
 * every row afresh and swaps the list in under a model reset. data() and open() then work from
 * those stored rows alone, without searching again.
 */
#include "chat/search_model.h"

#include "chat/chat_screen_engine.h"
#include "chat/message_text.h"
#include "chat/short_time.h"
#include "chat/thread_rows.h"
#include "contacts/open_chat_with.h"
#include "l10n/chat/chat_l10n.h"
#include "l10n/locale_scope.h"
#include "l10n/toolkit/toolkit_l10n.h"
#include "platform/clock.h"

SearchScreenModel::SearchScreenModel(ChatScreenEngine& engine, BuildContext ctx, Clock& clock,
                                     ChatOpener& opener, QObject* parent)
    : QAbstractListModel(parent)
    , engine_(&engine)
    , ctx_(ctx)
    , clock_(clock)
    , opener_(opener) {
    connect(&engine, &ChatScreenEngine::changed, this, &SearchScreenModel::rebuild);
    // The scope may be null, in which case only the engine and the query trigger a rebuild.
    if (ctx_.scope)
        connect(ctx_.scope, &LocaleScope::changed, this, &SearchScreenModel::rebuild);
}

void SearchScreenModel::setQuery(const QString& text) {
    // The comparison is on the untrimmed text, so adding a trailing space still searches again.
    if (text == query_)
        return;
    query_ = text;
    rebuild();
}

void SearchScreenModel::rebuild() {
    if (!engine_)
        return;
    const ChatScreenEngine& e = *engine_;
    const ChatL10n& chat = L10nContext::chatL10n(ctx_);
    const QList<SearchHit> hits = e.search(query_);
    QList<Row> rows;
    rows.reserve(hits.size());
    if (!hits.isEmpty()) {
        // One moment and one set of month names serve all rows, so their times are worded
        // consistently. They are not worded again until the next rebuild.
        const Time now = clock_.now().toLocal();
        const QStringList months = monthNames(chat);
        // A thread's face is worked out once however many of its messages match.
        QHash<QString, ThreadFace> faces;
        for (const SearchHit& hit : hits) {
            const QString& id = hit.thread.conversation.id;
            // Looked up anew for each hit, because a later insert may rehash the table and
            // invalidate an iterator kept from before.
            auto face = faces.constFind(id);
            if (face == faces.constEnd())
                face = faces.insert(id, threadFace(e, ctx_, hit.thread));
            Row r;
            r.conversationId = id;
            r.title = face->title;
            r.group = face->group;
            r.initials = face->initials;
            r.fill = face->fill;
            r.photo = face->photo;
            // A hit without a message is a match on the thread itself, and its subtitle and time
            // stay unset.
            if (hit.message) {
                // The prefixes keep keys apart when ids coincide: message 7 gives search-message-7
                // and thread 7 gives search-thread-7.
                r.key = QStringLiteral("search-message-") + hit.message->id;
                r.subtitle = messageText(chat, e, *hit.message);
                r.time = shortTime(hit.message->sentAt, now, months);
            } else {
                r.key = QStringLiteral("search-thread-") + id;
            }
            rows.append(std::move(r));
        }
    }
    // The rows are complete before the reset begins, so views never see a partly built list.
    // changed() comes after the swap, so its listeners read showNothing() against the new rows.
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
    emit changed();
}

int SearchScreenModel::rowCount(const QModelIndex& parent) const {
    // A flat list has no children, so a valid parent gives 0.
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant SearchScreenModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    const Row& r = rows_.at(index.row());
    switch (role) {
    case KeyRole:
        return r.key;
    case IdRole:
        return r.conversationId;
    case TitleRole:
        return r.title;
    case GroupRole:
        return r.group;
    case InitialsRole:
        return r.initials;
    case FillRole:
        return r.fill;
    case PhotoRole:
        return r.photo;
    case SubtitleRole:
        return r.subtitle;
    case TimeRole:
        return r.time;
    default:
        return {};
    }
}

QHash<int, QByteArray> SearchScreenModel::roleNames() const {
    return {{KeyRole, "key"},     {IdRole, "conversationId"}, {TitleRole, "title"},
            {GroupRole, "group"}, {InitialsRole, "initials"}, {FillRole, "fill"},
            {PhotoRole, "photo"}, {SubtitleRole, "subtitle"}, {TimeRole, "time"}};
}

QString SearchScreenModel::searchHint() const {
    return L10nContext::chatL10n(ctx_).searchHint();
}
QString SearchScreenModel::backTooltip() const {
    return toolkitTexts(ctx_).back();
}
QString SearchScreenModel::onDeviceText() const {
    return L10nContext::chatL10n(ctx_).searchOnDevice();
}
bool SearchScreenModel::showNothing() const {
    // A query of spaces alone counts as empty here, so it brings up no "nothing matches" text.
    return rows_.isEmpty() && !query_.trimmed().isEmpty();
}
QString SearchScreenModel::nothingText() const {
    return showNothing() ? L10nContext::chatL10n(ctx_).nothingMatches(query_.trimmed()) : QString();
}

void SearchScreenModel::open(int row) {
    // The list may have shrunk since the row was drawn, so an index past its end is ignored.
    if (row < 0 || row >= rows_.size())
        return;
    opener_.showConversation(rows_.at(row).conversationId, true);
}
