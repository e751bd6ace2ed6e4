/*
 * Feeds a shared reel list to QML as a flat list model and keeps each tile in step with its own
 * record. The list's appended and wasReset signals drive the row changes, and a reel's changed
 * signal drives a dataChanged for its row. data() reads the record anew on each call and stores
 * nothing, so a dataChanged is enough to refresh a tile. A null or destroyed list makes the model
 * empty.
 */
#include "discover/reel_controls/reel_grid_model.h"

#include "discover/media_address.h"
#include "discover/reel_controls/reel_labels.h"
#include "l10n/discover/discover_l10n.h"

ReelGridModel::ReelGridModel(ReelList* reels, const DiscoverL10n& texts, Open open,
                             QString pinnedLabel, QObject* parent)
    : QAbstractListModel(parent)
    , reels_(reels)
    , texts_(texts)
    , open_(std::move(open))
    , pinnedLabel_(std::move(pinnedLabel)) {
    if (!reels_)
        return;
    // Only the new rows are watched: from 20 with n 10 covers rows 20 to 29, and rows 0 to 19 keep
    // the connections they have.
    connect(reels_, &ReelList::appended, this, [this](int from, int n) {
        beginInsertRows({}, from, from + n - 1);
        endInsertRows();
        watch(from, n);
        emit countChanged();
    });
    connect(reels_, &ReelList::wasReset, this, [this] {
        beginResetModel();
        endResetModel();
        rewatch();
        emit countChanged();
    });
    rewatch();
}

void ReelGridModel::rewatch() {
    // Reels that stay in the list across a reset would otherwise report each change twice.
    for (const auto& c : watches_)
        disconnect(c);
    watches_.clear();
    watch(0, count());
}

void ReelGridModel::watch(int from, int n) {
    for (int i = from; i < from + n; ++i) {
        SharedReel* reel = reels_->at(i).get();
        watches_.push_back(connect(reel, &SharedReel::changed, this, [this, reel] {
            // The row may have moved since; find it again.
            for (int row = 0; row < count(); ++row) {
                // No break on a match: a reel listed twice refreshes both rows. The pointer is
                // only compared, not dereferenced.
                if (reels_->at(row).get() == reel) {
                    const QModelIndex at = index(row);
                    emit dataChanged(at, at);
                }
            }
        }));
    }
}

int ReelGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || !reels_ ? 0 : reels_->size();
}

QVariant ReelGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Reel& reel = reels_->at(index.row())->reel();
    switch (role) {
    case KeyRole:
        return QStringLiteral("reel-tile-") + reel.id;
    case CoverRole: {
        const auto url = reel.coverUrl ? loadableMediaUrl(*reel.coverUrl) : std::nullopt;
        return url ? url->toString() : QString();
    }
    case SeveralPhotosRole:
        return reel.photoUrls.size() > 1;
    case PinnedChipRole:
        return reel.pinned ? pinnedLabel_ : QString();
    case TextLineRole:
        return reel.caption.isEmpty() ? categoryLabel(texts_, reel.category) : reel.caption;
    case HeartsLineRole: {
        // The count passed to chipHearts is capped so that it fits an int: 5000000000 likes pass
        // 1000000000, while shortCount still gets the full number.
        const int forms = static_cast<int>(std::min<int64_t>(reel.likes, 1000000000));
        return shortCount(reel.likes) + QLatin1Char(' ') + texts_.chipHearts(forms);
    }
    case AccessibleLabelRole:
        return reelTileLabel(texts_, reel);
    default:
        return {};
    }
}

QHash<int, QByteArray> ReelGridModel::roleNames() const {
    return {
        {KeyRole, "key"},
        {CoverRole, "cover"},
        {SeveralPhotosRole, "severalPhotos"},
        {PinnedChipRole, "pinnedChip"},
        {TextLineRole, "textLine"},
        {HeartsLineRole, "heartsLine"},
        {AccessibleLabelRole, "accessibleLabel"},
    };
}

void ReelGridModel::open(int index) {
    // The callback is tested as well, because calling an empty std::function throws.
    if (index >= 0 && index < count() && open_)
        open_(index);
}

QString reelTileLabel(const DiscoverL10n& texts, const Reel& reel) {
    QString label = QLatin1Char('@') + reel.author.handle;
    if (reel.author.verified)
        label += QStringLiteral(" (") + texts.verified() + QLatin1Char(')');
    return label + QStringLiteral(": ") + reel.caption;
}
