/*
 * Backs the group topic screens with Qt models. The list and the tile rebuild what they show
 * whenever the engine reports a change or the language switches, and send taps to a navigator that
 * may be null. The editor instead reads the engine once and works on its own copy: an edit builds
 * a whole new list, save sends it from a coroutine, and saved adopts it only on success. The
 * dialog hands its result to the editor through a callback, and the editor then closes it and
 * starts the save.
 */
#include "chat/topics/topics_screens.h"

#include "chat/chat_list_model.h"
#include "chat/chat_screen_engine.h"
#include "chat/message_text.h"
#include "chat/short_time.h"
#include "chat/topics/topics_plan.h"
#include "l10n/chat/chat_l10n.h"
#include "l10n/locale_scope.h"
#include "l10n/toolkit/toolkit_l10n.h"
#include "platform/clock.h"
#include "platform/detach.h"

#include <QCoro/QCoroTask>

TopicsNavigator::~TopicsNavigator() = default;

// The flag, not the text, tells the placeholder apart: a topic whose own icon is "#" gives the
// same text with false.
TopicIconLook topicIconLook(const GroupTopic& topic) {
    if (topic.icon.isEmpty())
        return {QStringLiteral("#"), true};
    return {topic.icon, false};
}

QString backText(const BuildContext& ctx) {
    return toolkitTexts(ctx).back();
}

// --- the topics list ---------------------------------------------------------------------------

TopicsScreenModel::TopicsScreenModel(ChatScreenEngine& engine, QString conversationId,
                                     BuildContext ctx, Clock& clock, TopicsNavigator* navigator,
                                     QObject* parent)
    : QAbstractListModel(parent)
    , engine_(&engine)
    , conversationId_(std::move(conversationId))
    , ctx_(ctx)
    , clock_(clock)
    , navigator_(navigator) {
    connect(&engine, &ChatScreenEngine::changed, this, &TopicsScreenModel::rebuild);
    rewordOnLanguageChange(ctx_, this, &TopicsScreenModel::rebuild);
    // The first build runs here so that header and rows are filled before a view reads them.
    rebuild();
}

TopicsScreenModel::~TopicsScreenModel() = default;

void TopicsScreenModel::rebuild() {
    // The pointer turns null once the engine is destroyed; what was built last then stays on show.
    if (!engine_)
        return;
    const ChatScreenEngine& e = *engine_;
    const ChatL10n& chat = L10nContext::chatL10n(ctx_);
    // For an unknown thread the header and rows below come out empty, and a false exists_ keeps
    // both taps from navigating.
    exists_ = e.thread(conversationId_).has_value();
    const TopicsHeader header = topicsHeader(e, chat, conversationId_);
    title_ = header.title;
    members_ = header.members;

    const QStringList months = monthNames(chat);
    const QString yesterday = chat.yesterday();
    // This lambda and the next borrow locals of this call by reference, so neither may be kept
    // beyond it. topicRows runs them before it returns.
    const PreviewText preview = [&](const ChatMessage& m) { return messageText(chat, e, m); };
    const ShortTime time = [&](Time at, Time now) { return shortTime(at, now, months, yesterday); };
    // Topics can come, go and change their texts in one step, so all rows are replaced under one
    // reset instead of being compared with the old ones.
    beginResetModel();
    rows_.clear();
    for (const TopicRow& r :
         topicRows(e, chat, conversationId_, clock_.now().toLocal(), preview, time)) {
        Row row;
        row.key = r.key;
        row.topicId = r.topic.id;
        row.title = r.topic.title;
        row.time = r.time;
        row.preview = r.preview;
        row.unread = r.unread;
        // With nothing unread both badge texts stay empty.
        if (r.unread > 0) {
            row.badge = ChatListModel::badgeText(r.unread);
            row.badgeLabel = chat.unreadCount(r.unread);
        }
        row.icon = topicIconLook(r.topic);
        rows_.append(row);
    }
    endResetModel();
    // Comes after the reset has ended, so a handler finds header and rows from the same build.
    emit changed();
}

int TopicsScreenModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent asks for the children of a row, and a row has none.
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant TopicsScreenModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    const Row& r = rows_.at(index.row());
    switch (role) {
    case KeyRole:
        return r.key;
    case TopicIdRole:
        return r.topicId;
    case TitleRole:
        return r.title;
    case TimeRole:
        return r.time;
    case PreviewRole:
        return r.preview;
    case UnreadRole:
        return r.unread;
    case BadgeRole:
        return r.badge;
    case BadgeLabelRole:
        return r.badgeLabel;
    case IconRole:
        return r.icon.text;
    case IconPlaceholderRole:
        return r.icon.placeholder;
    default:
        return {};
    }
}

QHash<int, QByteArray> TopicsScreenModel::roleNames() const {
    return {{KeyRole, "key"},         {TopicIdRole, "topicId"},
            {TitleRole, "title"},     {TimeRole, "time"},
            {PreviewRole, "preview"}, {UnreadRole, "unread"},
            {BadgeRole, "badge"},     {BadgeLabelRole, "badgeLabel"},
            {IconRole, "icon"},       {IconPlaceholderRole, "iconPlaceholder"}};
}

void TopicsScreenModel::openHeader() {
    if (navigator_ && exists_)
        navigator_->openGroupInfo(conversationId_);
}

void TopicsScreenModel::open(const QString& topicId) {
    if (navigator_ && exists_)
        navigator_->openTopic(conversationId_, topicId);
}

// --- the tile and the group info stand-in ------------------------------------------------------

TopicsTileModel::TopicsTileModel(ChatScreenEngine& engine, QString conversationId, BuildContext ctx,
                                 TopicsNavigator* navigator, QObject* parent)
    : QObject(parent)
    , engine_(&engine)
    , conversationId_(std::move(conversationId))
    , ctx_(ctx)
    , navigator_(navigator) {
    connect(&engine, &ChatScreenEngine::changed, this, &TopicsTileModel::rebuild);
    rewordOnLanguageChange(ctx_, this, &TopicsTileModel::rebuild);
    rebuild();
}

void TopicsTileModel::rebuild() {
    if (!engine_)
        return;
    // An unknown thread or an account that is not an admin gives the default plan, hidden and
    // without texts. Losing the admin role therefore hides the tile at the next rebuild.
    const TopicsTilePlan plan = topicsTile(*engine_, L10nContext::chatL10n(ctx_), conversationId_);
    visible_ = plan.visible;
    title_ = plan.title;
    subtitle_ = plan.subtitle;
    emit changed();
}

QString TopicsTileModel::chevron() const {
    return forwardChevron(ctx_);
}

void TopicsTileModel::open() {
    // visible_ doubles as the admin check, so a call while the tile is hidden opens nothing.
    if (navigator_ && visible_)
        navigator_->openTopicsEditor(conversationId_);
}

// --- the topic dialog ------------------------------------------------------------------------

TopicDialogModel::TopicDialogModel(std::optional<GroupTopic> editing, BuildContext ctx,
                                   Result result, QObject* parent)
    : QObject(parent)
    , editing_(std::move(editing))
    , ctx_(ctx)
    , result_(std::move(result)) {
    // The labels are looked up on each read and never stored, so passing the language change on as
    // the changed signal is enough.
    rewordOnLanguageChange(ctx_, this, &TopicDialogModel::changed);
}

QString TopicDialogModel::title() const {
    const ChatL10n& chat = L10nContext::chatL10n(ctx_);
    return editing_ ? chat.editTopic() : chat.newTopic();
}
QString TopicDialogModel::iconLabel() const {
    return L10nContext::chatL10n(ctx_).topicIcon();
}
QString TopicDialogModel::nameLabel() const {
    return L10nContext::chatL10n(ctx_).topicName();
}
int TopicDialogModel::iconLimit() const {
    return int(kTopicIconField);
}
int TopicDialogModel::nameLimit() const {
    return int(kTopicNameField);
}
QString TopicDialogModel::cancelText() const {
    return L10nContext::chatL10n(ctx_).cancel();
}
QString TopicDialogModel::saveText() const {
    return L10nContext::chatL10n(ctx_).save();
}

void TopicDialogModel::finish(bool confirmed, const QString& icon, const QString& name) {
    // Taking the callback out first means that a second finish, such as a double tap on save,
    // finds it empty and answers nothing. The local also keeps the callback alive while it runs.
    Result result = std::exchange(result_, {});
    emit finished();
    if (result)
        result(topicFromDialog(editing_, confirmed, icon, name));
}

// --- the editor --------------------------------------------------------------------------------

TopicsEditorModel::TopicsEditorModel(ChatScreenEngine& engine, QString conversationId,
                                     BuildContext ctx, QObject* parent)
    : QAbstractListModel(parent)
    , engine_(&engine)
    , conversationId_(std::move(conversationId))
    , ctx_(ctx) {
    // The one time the engine's list is read. The model does not follow later engine changes;
    // after this topics_ is replaced only in saved. An unknown thread leaves it empty, which reads
    // as topics switched off.
    if (const auto t = engine.thread(conversationId_))
        topics_ = t->topics;
    // No topic changes here. The reset makes views ask again for the subtitle, which data words on
    // each read, and changed does the same for the properties.
    rewordOnLanguageChange(ctx_, this, [this] {
        beginResetModel();
        endResetModel();
        emit changed();
    });
}

TopicsEditorModel::~TopicsEditorModel() = default;

int TopicsEditorModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(topics_.size());
}

QVariant TopicsEditorModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= topics_.size())
        return {};
    const GroupTopic& t = topics_.at(index.row());
    // The position, not the id, marks the topic that cannot be deleted; remove skips index 0 by
    // the same rule.
    const bool first = index.row() == 0;
    switch (role) {
    case KeyRole:
        return QStringLiteral("edit-topic-") + t.id;
    case TopicIdRole:
        return t.id;
    case TitleRole:
        return t.title;
    case SubtitleRole:
        return first ? L10nContext::chatL10n(ctx_).firstTopicHint() : QString();
    case DeletableRole:
        return !first;
    case IconRole:
        return topicIconLook(t).text;
    case IconPlaceholderRole:
        return topicIconLook(t).placeholder;
    default:
        return {};
    }
}

QHash<int, QByteArray> TopicsEditorModel::roleNames() const {
    return {{KeyRole, "key"},
            {TopicIdRole, "topicId"},
            {TitleRole, "title"},
            {SubtitleRole, "subtitle"},
            {DeletableRole, "deletable"},
            {IconRole, "icon"},
            {IconPlaceholderRole, "iconPlaceholder"}};
}

QString TopicsEditorModel::title() const {
    return L10nContext::chatL10n(ctx_).topics();
}
QString TopicsEditorModel::useTopicsTitle() const {
    return L10nContext::chatL10n(ctx_).useTopics();
}
QString TopicsEditorModel::useTopicsHint() const {
    return L10nContext::chatL10n(ctx_).useTopicsHint();
}
bool TopicsEditorModel::addEnabled() const {
    return canAddTopic(topics_, busy_);
}
QString TopicsEditorModel::addText() const {
    return L10nContext::chatL10n(ctx_).newTopic();
}
QString TopicsEditorModel::deleteTooltip() const {
    return L10nContext::chatL10n(ctx_).deleteTopic();
}

void TopicsEditorModel::setUseTopics(bool on) {
    // Without the comparison, switching on what is already on would replace a full list with the
    // single general topic.
    if (busy_ || on == useTopics())
        return;
    // Off saves an empty list, so all topics go, and switching on again starts from the general
    // one alone.
    save(switchedTopics(on, L10nContext::chatL10n(ctx_)));
}

void TopicsEditorModel::remove(const QString& topicId) {
    if (busy_)
        return;
    // The change is made on a copy, so topics_ stays as it is until the save succeeds.
    QList<GroupTopic> next = topics_;
    // The general topic stays first and is never deleted.
    for (qsizetype i = 1; i < next.size(); ++i) {
        // An unknown id, or that of the first topic, matches nothing here and no save starts.
        if (next[i].id == topicId) {
            next.removeAt(i);
            save(next);
            return;
        }
    }
}

void TopicsEditorModel::edit(const QString& topicId) {
    if (busy_)
        return;
    for (const GroupTopic& t : topics_) {
        if (t.id == topicId) {
            openDialog(t);
            return;
        }
    }
}

void TopicsEditorModel::add() {
    // The showList check is needed on its own: with topics off the list is empty and well under
    // the limit, so addEnabled alone would let a topic in without the general one before it.
    if (!addEnabled() || !showList())
        return;
    openDialog(std::nullopt);
}

void TopicsEditorModel::openDialog(std::optional<GroupTopic> editing) {
    // At most one dialog is open; an earlier one is let go without an answer.
    closeDialog();
    // Remembered for the callback, which gets a complete topic in both cases and could not tell a
    // new one from an edited one.
    const bool isNew = !editing;
    QPointer<TopicsEditorModel> self(this);
    dialog_ = new TopicDialogModel(
        std::move(editing), ctx_,
        [self, isNew](std::optional<GroupTopic> topic) {
            if (!self)
                return;
            self->closeDialog();
            if (!topic)
                return;
            // Taken from topics_ at the time of the answer, not of the opening, so a save that
            // ended in between is not undone.
            QList<GroupTopic> next = self->topics_;
            if (isNew) {
                next.append(*topic);
            } else {
                // Replacing in place keeps the order, and with it the first topic's special
                // position. An id that has left the list matches nothing.
                for (GroupTopic& t : next) {
                    if (t.id == topic->id)
                        t = *topic;
                }
            }
            self->save(next);
        },
        this);
    emit dialogChanged();
}

void TopicsEditorModel::closeDialog() {
    if (!dialog_)
        return;
    // The dialog's own finish is usually still on the stack here, having called the callback that
    // led to this, so an immediate delete would destroy an object in use.
    dialog_->deleteLater();
    dialog_ = nullptr;
    emit dialogChanged();
}

void TopicsEditorModel::save(QList<GroupTopic> topics) {
    // A call made during a save is dropped, not queued.
    if (!engine_ || busy_)
        return;
    // Raised before the task starts: a task that ended without suspending would run saved first,
    // and raising the flag after that would lock the editor for good.
    busy_ = true;
    emit changed();
    QPointer<TopicsEditorModel> self(this);
    const auto say = sayThrough(this, [this](const QString& text) {
        snack_ = text;
        emit snackChanged();
    });
    // Worded now, because the coroutine needs it only once the model is gone and ctx_ with it.
    const QString failed = L10nContext::chatL10n(ctx_).errorGeneric();
    // The lambda captures nothing on purpose: it is destroyed when save returns, while the
    // coroutine may still be suspended. Parameters are copied into the coroutine's frame and live
    // as long as it does.
    const auto run = [](QPointer<ChatScreenEngine> engine, QPointer<TopicsEditorModel> self,
                        QString id, QList<GroupTopic> topics,
                        std::function<void(const QString&)> say,
                        QString failed) -> QCoro::Task<void> {
        bool ok = false;
        try {
            if (engine) {
                auto saving = engine->setTopics(id, topics);
                co_await std::move(saving);
                // Reached only when the awaited call did not throw; a null engine or an exception
                // leaves ok false.
                ok = true;
            }
        } catch (...) {
            // The exception stops here so that the code below still runs; otherwise busy_ would
            // stay up.
            qDebug("topics save failed (%s)", qPrintable(currentExceptionTypeName()));
        }
        // The model may have been destroyed during the wait. If so, a success needs no word, and a
        // failure goes out through say.
        if (self)
            self->saved(topics, ok);
        else if (!ok)
            say(failed);
    };
    detach(this, run(engine_, self, conversationId_, std::move(topics), say, failed),
           QStringLiteral("topics save"));
}

void TopicsEditorModel::saved(const QList<GroupTopic>& topics, bool ok) {
    // Lowered for both outcomes, so that a failed save can be tried again.
    busy_ = false;
    if (ok) {
        beginResetModel();
        topics_ = topics;
        endResetModel();
    } else {
        // Nothing has to be rolled back: topics_ was not touched, so the rows still show the list
        // from before the edit.
        snack_ = L10nContext::chatL10n(ctx_).errorGeneric();
        emit snackChanged();
    }
    // useTopics, showList and addEnabled follow from topics_ and busy_, and bindings read them
    // again only on this signal.
    emit changed();
}

void TopicsEditorModel::clearSnack() {
    if (snack_.isEmpty())
        return;
    snack_.clear();
    emit snackChanged();
}
