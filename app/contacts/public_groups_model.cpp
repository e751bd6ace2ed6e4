/*
 * Searches open groups by name and offers the hits to a view as list rows. A query enters through
 * search(), which runs searchNow() detached; a successful answer replaces results_ inside a model
 * reset, then searched_ is set and changed() makes the bound texts be read again. The view reads
 * the rows back through data(), and open() turns a row number into joinAsked().
 */
#include "contacts/public_groups_model.h"

#include "api/http_messaging_api.h"
#include "l10n/chat/chat_l10n.h"
#include "l10n/locale_scope.h"
#include "l10n/toolkit/toolkit_l10n.h"
#include "platform/detach.h"

#include <QCoro/QCoroTask>
#include <QPointer>

namespace {
constexpr qsizetype kShortestGroupQuery = 2;
} // namespace

PublicGroupsModel::PublicGroupsModel(std::shared_ptr<HttpMessagingApi> client, BuildContext ctx,
                                     QObject* parent)
    : QAbstractListModel(parent)
    , client_(std::move(client))
    , ctx_(ctx) {}

int PublicGroupsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(results_.size());
}

QVariant PublicGroupsModel::data(const QModelIndex& index, int role) const {
    // A row past the end, such as one kept from a longer earlier list, gets an empty value instead
    // of an out-of-range read.
    if (!index.isValid() || index.row() >= results_.size())
        return {};
    const GroupPreview& g = results_.at(index.row());
    switch (role) {
    case KeyRole:
        return QStringLiteral("found-") + g.id;
    case NameRole:
        return g.name.value_or(QString());
    case SubtitleRole:
        return subtitleOf(g);
    default:
        return {};
    }
}

QHash<int, QByteArray> PublicGroupsModel::roleNames() const {
    return {{KeyRole, "key"}, {NameRole, "name"}, {SubtitleRole, "subtitle"}};
}

QString PublicGroupsModel::title() const {
    return L10nContext::chatL10n(ctx_).findGroups();
}
QString PublicGroupsModel::hint() const {
    return L10nContext::chatL10n(ctx_).findGroupsHint();
}
QString PublicGroupsModel::backTooltip() const {
    return toolkitTexts(ctx_).back();
}
QString PublicGroupsModel::nothingText() const {
    return showNothing() ? L10nContext::chatL10n(ctx_).noGroupsFound() : QString();
}

QString PublicGroupsModel::subtitleOf(const GroupPreview& g) const {
    const QString members = L10nContext::chatL10n(ctx_).membersCount(int(g.members));
    if (!g.about || g.about->isEmpty())
        return members;
    return members + QStringLiteral(" · ") + *g.about;
}

void PublicGroupsModel::search(const QString& text) {
    detach(this, searchNow(text), QStringLiteral("open group search"));
}

QCoro::Task<void> PublicGroupsModel::searchNow(QString text) {
    const QString query = text.trimmed();
    // Counted after trimming: " a " has length 1 and is ignored, "ab " has 2 and is sent. An
    // ignored query leaves results_ and searched_ as they are.
    if (query.size() < kShortestGroupQuery || !client_)
        co_return;
    // The model may be destroyed while the request is pending, so self is checked after the await;
    // the local shared_ptr keeps the client alive until the request ends.
    QPointer<PublicGroupsModel> self(this);
    const std::shared_ptr<HttpMessagingApi> client = client_;
    std::optional<QList<GroupPreview>> found;
    try {
        auto searching = client->searchPublicGroups(query);
        found = co_await std::move(searching);
    } catch (...) {
        // The earlier results stay; the search counts as done.
    }
    if (!self)
        co_return;
    // An empty list is still a success and clears the rows; a thrown error leaves found unset.
    if (found) {
        beginResetModel();
        results_ = std::move(*found);
        endResetModel();
    }
    searched_ = true;
    emit changed();
}

void PublicGroupsModel::open(int row) {
    if (row >= 0 && row < results_.size())
        emit joinAsked(results_.at(row));
}
