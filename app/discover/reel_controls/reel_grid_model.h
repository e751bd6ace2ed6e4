#pragma once

#include "discover/ui/shared_reel.h"

#include <QAbstractListModel>
#include <QPointer>
#include <functional>

class DiscoverL10n;

// The two-column grid of reel tiles. Each tile follows its shared record, so a count changed
// on the viewer shows here when the viewer closes.
class ReelGridModel final : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int gridRows READ gridRows NOTIFY countChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        KeyRole = Qt::UserRole + 1,
        CoverRole,
        SeveralPhotosRole,
        PinnedChipRole,
        TextLineRole,
        HeartsLineRole,
        AccessibleLabelRole,
    };
    using Open = std::function<void(int index)>;

    // `pinnedLabel` empty shows no pinned chip.
    ReelGridModel(ReelList* reels, const DiscoverL10n& texts, Open open, QString pinnedLabel = {},
                  QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return rowCount(); }
    // Rows of two; an odd last tile shares its row with an empty cell.
    int gridRows() const { return (count() + 1) / 2; }

    Q_INVOKABLE void open(int index);

signals:
    void countChanged();

private:
    void watch(int from, int count);
    void rewatch();

    QPointer<ReelList> reels_;
    const DiscoverL10n& texts_;
    Open open_;
    QString pinnedLabel_;
    std::vector<QMetaObject::Connection> watches_;
};

// "@handle (Verified): caption", the one label a tile announces.
QString reelTileLabel(const DiscoverL10n& texts, const Reel& reel);
