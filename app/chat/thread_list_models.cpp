/*
 * Fills two chat lists from the engine, the archived threads and the incoming requests. Both
 * models rebuild their rows in full on construction, on an engine change and, when a scope is
 * given, on a locale change, because the rows store text that is already translated. A rebuild
 * replaces the rows first and emits changed afterwards, so whoever rereads the properties finds
 * the new list in place.
 */
#include "chat/thread_list_models.h"

#include "chat/chat_screen_engine.h"
#include "l10n/chat/chat_l10n.h"
#include "l10n/locale_scope.h"
#include "l10n/toolkit/toolkit_l10n.h"
#include "platform/clock.h"

namespace {
QList<ChatRow> rowsOf(const ChatScreenEngine& e, const BuildContext& ctx,
                      const QList<ChatThread>& threads, Time now) {
    // One now serves the whole pass, so two rows can't disagree about today when midnight falls in
    // between.
    QList<ChatRow> rows;
    rows.reserve(threads.size());
    for (const ChatThread& t : threads)
        rows.append(threadRow(e, ctx, t, now));
    return rows;
}
} // namespace

ArchivedModel::ArchivedModel(ChatScreenEngine& engine, BuildContext ctx, Clock& clock,
                             ChatListNavigator* navigator, QObject* parent)
    : ThreadRowsModel(engine, ctx, navigator, parent)
    , clock_(clock) {
    connect(&engine, &ChatScreenEngine::changed, this, &ArchivedModel::rebuild);
    if (ctx_.scope)
        connect(ctx_.scope, &LocaleScope::changed, this, &ArchivedModel::rebuild);
    rebuild();
}

void ArchivedModel::rebuild() {
    // Without an engine the last rows stay as they are and changed is not emitted.
    if (!engine_)
        return;
    QList<ChatThread> archived;
    for (const ChatThread& t : engine_->threads()) {
        if (t.archived)
            archived.append(t);
    }
    setRows(rowsOf(*engine_, ctx_, archived, clock_.now().toLocal()));
    emit changed();
}

QString ArchivedModel::title() const {
    return L10nContext::chatL10n(ctx_).archived();
}
QString ArchivedModel::help() const {
    return L10nContext::chatL10n(ctx_).archivedHelp();
}

RequestsModel::RequestsModel(ChatScreenEngine& engine, BuildContext ctx, Clock& clock,
                             ChatListNavigator* navigator, QObject* parent)
    : ThreadRowsModel(engine, ctx, navigator, parent)
    , clock_(clock) {
    connect(&engine, &ChatScreenEngine::changed, this, &RequestsModel::rebuild);
    if (ctx_.scope)
        connect(ctx_.scope, &LocaleScope::changed, this, &RequestsModel::rebuild);
    rebuild();
}

void RequestsModel::rebuild() {
    if (!engine_)
        return;
    setRows(rowsOf(*engine_, ctx_, engine_->requests(), clock_.now().toLocal()));
    emit changed();
}

QString RequestsModel::title() const {
    return L10nContext::chatL10n(ctx_).requests();
}
QString RequestsModel::help() const {
    return L10nContext::chatL10n(ctx_).requestsHelp();
}
QString RequestsModel::emptyText() const {
    // The text depends on the row count, so it is current only because changed follows setRows in
    // rebuild.
    return showEmpty() ? L10nContext::chatL10n(ctx_).noRequests() : QString();
}
QString ArchivedModel::backTooltip() const {
    return toolkitTexts(ctx_).back();
}
QString RequestsModel::backTooltip() const {
    return toolkitTexts(ctx_).back();
}
