/*
 * Builds the inbox page from the current business controller and the chat. A change in the watched
 * business, in its chat or in the language leads to BusinessInboxModel::rebuild, which picks the
 * tab's conversations with casesIn, words them and passes the complete list to CaseListModel. The
 * list resets its views only when the rows differ. Names and last messages come through CaseChat,
 * whose screen version gives empty answers once its engine is gone.
 */
#include "business/inbox_screens.h"

#include "business/business_chat.h"
#include "business/business_controller.h"
#include "business/business_hub.h"
#include "chat/chat_screen_engine.h"
#include "chat/topics/topics_screens.h"
#include "l10n/business/business_l10n.h"
#include "l10n/locale_scope.h"

#include <QCoro/QCoroTask>

namespace {

// setTab indexes this array, while the tab property reports the enum value and tabs() lists the
// labels. All three must keep the same order.
const InboxTab kTabs[] = {InboxTab::open, InboxTab::waiting, InboxTab::closed, InboxTab::mine};

bool inTab(const CaseInfo& info, InboxTab tab, const std::optional<QString>& ownSeat) {
    switch (tab) {
    case InboxTab::open:
        return info.status == CaseStatus::open;
    case InboxTab::waiting:
        return info.status == CaseStatus::waiting;
    case InboxTab::closed:
        return info.status == CaseStatus::closed;
    case InboxTab::mine:
        // The test for ownSeat matters: two empty optionals compare equal, so without it a device
        // with no seat would see every unassigned case as its own. Closed cases are left out.
        return ownSeat && info.assignee == ownSeat && info.status != CaseStatus::closed;
    }
    return false;
}

} // namespace

CaseChat::~CaseChat() = default;

// The QPointer turns null when the engine is destroyed, which the methods below test before using
// it.
ScreenCaseChat::ScreenCaseChat(ChatScreenEngine& engine)
    : engine_(&engine) {}

QString ScreenCaseChat::displayNameOf(const QString& accountId) const {
    return engine_ ? engine_->displayNameOf(accountId) : QString();
}

std::optional<ChatMessage> ScreenCaseChat::lastMessage(const QString& conversationId) const {
    return engine_ ? engine_->lastMessage(conversationId) : std::nullopt;
}

std::optional<QString> ScreenCaseChat::peerOf(const QString& conversationId) const {
    if (!engine_)
        return std::nullopt;
    const auto thread = engine_->thread(conversationId);
    if (!thread || thread->isGroup())
        return std::nullopt;
    const QString peer = engine_->peerOf(*thread);
    if (peer.isEmpty() || peer == engine_->accountId())
        return std::nullopt;
    return peer;
}

QCoro::Task<void> ScreenCaseChat::sendText(QString conversationId, QString text) {
    // Works on a local copy, so nothing after the wait depends on this object. With the engine
    // gone, the text is dropped without an error.
    QPointer<ChatScreenEngine> engine = engine_;
    if (!engine)
        co_return;
    auto sending = engine->sendText(conversationId, text, std::nullopt);
    co_await sending;
}

QStringList casesIn(const BusinessController& controller, InboxTab tab) {
    // Stays empty without a business, which leaves the "mine" tab empty.
    std::optional<QString> own;
    if (controller.business())
        own = controller.business()->seatId;
    QStringList out;
    for (const BusinessThread& t : controller.caseThreads())
        if (inTab(controller.caseOf(t.id), tab, own))
            out << t.id;
    return out;
}

QString statusText(const BusinessL10n& texts, CaseStatus status) {
    switch (status) {
    case CaseStatus::open:
        return texts.statusOpen();
    case CaseStatus::waiting:
        return texts.statusWaiting();
    case CaseStatus::closed:
        break;
    }
    return texts.statusClosed();
}

QString priorityText(const BusinessL10n& texts, CasePriority priority) {
    switch (priority) {
    case CasePriority::low:
        return texts.priorityLow();
    case CasePriority::normal:
        return texts.priorityNormal();
    case CasePriority::high:
        return texts.priorityHigh();
    case CasePriority::urgent:
        break;
    }
    return texts.priorityUrgent();
}

QString caseFacts(const BusinessL10n& texts, const BusinessController& controller,
                  const CaseInfo& info) {
    QStringList parts;
    // The own seat shows by its label here too; a seat gone from the list shows empty.
    parts << (info.assignee ? controller.seatLabel(*info.assignee) : texts.unassigned());
    // Normal priority is left unsaid. An unassigned case of normal priority labelled "vip" gives
    // the unassigned text, the separator and "vip".
    if (info.priority != CasePriority::normal)
        parts << priorityText(texts, info.priority);
    parts << info.labels;
    return parts.join(QStringLiteral(" · "));
}

CaseListModel::CaseListModel(QObject* parent)
    : QAbstractListModel(parent) {}

// A flat list: a valid parent is a row, and rows have no children.
int CaseListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant CaseListModel::data(const QModelIndex& index, int role) const {
    // A valid index has no negative row, so the upper bound is all that is left to check before
    // the cast.
    if (!index.isValid() || index.row() >= int(rows_.size()))
        return {};
    const Row& r = rows_[size_t(index.row())];
    switch (role) {
    case KeyRole:
        return QStringLiteral("case-") + r.id;
    case TitleRole:
        return r.title;
    case SubtitleRole:
        return r.subtitle;
    case StatusRole:
        return r.status;
    case IdRole:
        return r.id;
    default:
        return {};
    }
}

// QML delegates bind to these names, so renaming one here means changing them too.
QHash<int, QByteArray> CaseListModel::roleNames() const {
    return {{KeyRole, "key"},
            {TitleRole, "title"},
            {SubtitleRole, "subtitle"},
            {StatusRole, "status"},
            {IdRole, "conversationId"}};
}

// rebuild runs on any change in the business or chat, often with the same result. Equal rows
// return early, which spares the views a full reset.
void CaseListModel::setRows(std::vector<Row> rows) {
    if (rows == rows_)
        return;
    // Compared before the move, since rows no longer holds the list afterwards. The signal waits
    // until the reset is over, so listeners read the new count.
    const bool counted = rows.size() != rows_.size();
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
    if (counted)
        emit countChanged();
}

BusinessInboxModel::BusinessInboxModel(std::unique_ptr<CaseChat> chat, BuildContext ctx,
                                       OpenConversation open, QObject* parent)
    : QObject(parent)
    , chat_(std::move(chat))
    , ctx_(ctx)
    , open_(std::move(open))
    , watch_(new BusinessWatch(this)) {
    // The current controller may be a different one now, so the chat link is renewed before the
    // rows are read.
    connect(watch_, &BusinessWatch::changed, this, [this] {
        followChat();
        rebuild();
    });
    // Subtitles and status words are stored in the rows as finished text, so new wording needs a
    // rebuild and not just a signal.
    rewordOnLanguageChange(ctx_, this, [this] { rebuild(); });
    followChat();
    rebuild();
}

// The old link goes first. Otherwise each call would add another connection, and one chat change
// would rebuild several times or follow a former controller's chat.
void BusinessInboxModel::followChat() {
    disconnect(chatLink_);
    if (BusinessController* c = watch_->current())
        chatLink_ = connect(&c->chat(), &BusinessChat::changed, this, &BusinessInboxModel::rebuild);
}

BusinessInboxModel::~BusinessInboxModel() = default;

const BusinessL10n& BusinessInboxModel::texts() const {
    return BusinessL10nContext::businessL10n(ctx_);
}

QString BusinessInboxModel::title() const {
    return texts().inboxTitle();
}

QString BusinessInboxModel::backTooltip() const {
    return backText(ctx_);
}

QStringList BusinessInboxModel::tabs() const {
    const BusinessL10n& t = texts();
    return {t.tabOpen(), t.tabWaiting(), t.tabClosed(), t.tabMine()};
}

void BusinessInboxModel::setTab(int tab) {
    // The bounds are tested before kTabs is indexed. Choosing the current tab again does nothing.
    if (tab < 0 || tab >= int(std::size(kTabs)) || kTabs[tab] == tab_)
        return;
    tab_ = kTabs[tab];
    rebuild();
}

QString BusinessInboxModel::banner() const {
    // Without a controller there is no banner either.
    const BusinessController* c = watch_->current();
    return c && !c->teamGroupId() ? texts().teamWaiting() : QString();
}

// Reads the row count, so it is right only after cases_ has its new rows.
QString BusinessInboxModel::empty() const {
    return cases_.count() == 0 ? texts().inboxEmpty() : QString();
}

QString BusinessInboxModel::seatsTip() const {
    return texts().seatsTitle();
}

QString BusinessInboxModel::settingsTip() const {
    return texts().businessSettings();
}

void BusinessInboxModel::open(const QString& conversationId) {
    if (open_ && !conversationId.isEmpty())
        open_(conversationId);
}

// Without a controller the list becomes empty. A case without a direct peer keeps an empty title.
void BusinessInboxModel::rebuild() {
    std::vector<CaseListModel::Row> rows;
    if (const BusinessController* c = watch_->current()) {
        const BusinessL10n& t = texts();
        for (const QString& id : casesIn(*c, tab_)) {
            const CaseInfo info = c->caseOf(id);
            CaseListModel::Row row;
            row.id = id;
            if (const auto peer = chat_->peerOf(id))
                row.title = chat_->displayNameOf(*peer);
            QStringList lines;
            const auto last = chat_->lastMessage(id);
            // A system message or one without text adds no line, so the subtitle then holds just
            // the case facts.
            if (last && !last->system && !last->text.isEmpty())
                lines << last->text;
            lines << caseFacts(t, *c, info);
            row.subtitle = lines.join(QLatin1Char('\n'));
            row.status = statusText(t, info.status);
            rows.push_back(std::move(row));
        }
    }
    // The rows are set before changed is emitted, because the empty text bound to that signal
    // depends on their count.
    cases_.setRows(std::move(rows));
    emit changed();
}
