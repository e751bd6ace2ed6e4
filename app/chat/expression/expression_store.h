#pragma once

#include "chat/expression/expression_item.h"
#include "platform/bytes.h"

#include <QCoro/QCoroFwd>
#include <QList>
#include <QObject>
#include <QStringList>
#include <memory>

class LocalStore;
class MlsVault;
class SerialQueue;

// The account's recent emoji, favourite stickers, recent stickers and recent GIFs, kept on this
// device under the account's vault key: one sealed index and one sealed file per picture. Lists
// change at once and notify; the file work runs on one chain, so saves never interleave.
class ExpressionStore : public QObject {
    Q_OBJECT

public:
    static constexpr int kEmojiCap = 60;
    static constexpr int kFavouriteCap = 200;
    static constexpr int kStickerCap = 40;
    static constexpr int kGifCap = 40;
    // Longer emoji texts in the index are dropped when it loads.
    static constexpr int kLongestEmoji = 32;

    static const QString kIndexKey;
    static const QString kItemFolder;

    // `store` is already narrowed to the account's chat "history".
    static std::unique_ptr<ExpressionStore> on(std::shared_ptr<LocalStore> store,
                                               std::shared_ptr<MlsVault> vault);
    ExpressionStore(std::shared_ptr<LocalStore> store, std::shared_ptr<MlsVault> vault,
                    QObject* parent = nullptr);
    ~ExpressionStore() override;

    // Reads the index afresh. An index that does not open or parse leaves the store empty and
    // broken; a failure of the store itself is thrown.
    QCoro::Task<void> load();

    QStringList recentEmoji() const { return emoji_; }
    QList<ExpressionItem> favourites() const { return fav_; }
    QList<ExpressionItem> recentStickers() const { return stk_; }
    QList<ExpressionItem> recentGifs() const { return gif_; }
    // The index could not be read: nothing overwrites it until the next load.
    bool broken() const { return broken_; }

    void useEmoji(const QString& emoji);
    QCoro::Task<ExpressionItem> addFavourite(Bytes bytes, QString mime);
    QCoro::Task<ExpressionItem> usedSticker(Bytes bytes, QString mime);
    QCoro::Task<ExpressionItem> usedGif(Bytes bytes, QString mime);
    void removeFavourite(const ExpressionItem& item);
    // Fails with StateError("expression item missing") without a file, or with the vault's
    // error when the file does not open under the item's id.
    QCoro::Task<Bytes> bytesOf(ExpressionItem item);

    // Completes once every change queued so far has been written (or has failed).
    QCoro::Task<void> settled();

    static QString itemKey(const QString& id);

signals:
    void changed();

private:
    enum class List { fav, stk, gif };
    QCoro::Task<ExpressionItem> add(List list, Bytes bytes, QString mime);
    void front(List list, const ExpressionItem& item);
    // What a save writes, taken when it starts.
    struct Snapshot;
    Snapshot snapshot() const;
    static QCoro::Task<void> save(std::shared_ptr<LocalStore> store,
                                  std::shared_ptr<MlsVault> vault, Snapshot s);
    void queueSave();

    std::shared_ptr<LocalStore> store_;
    std::shared_ptr<MlsVault> vault_;
    std::unique_ptr<SerialQueue> serial_;
    QStringList emoji_;
    QList<ExpressionItem> fav_;
    QList<ExpressionItem> stk_;
    QList<ExpressionItem> gif_;
    bool broken_ = false;
};
