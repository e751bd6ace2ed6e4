#pragma once

#include "chat/expression/expression_item.h"
#include "chat/expression/sticker_editor.h"
#include "platform/bytes.h"

#include <QAbstractListModel>
#include <QFont>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <optional>

class ExpressionStore;
class MediaL10n;

// The emoji tab as one list of rows, each a header or a row of cells, so a list view builds
// only what shows: the recent emoji first when there are any, then every group.
class EmojiRowsModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int columns READ columns NOTIFY layoutChanged)
    Q_PROPERTY(double cellSize READ cellSize NOTIFY layoutChanged)
    Q_PROPERTY(QFont emojiFont READ emojiFont CONSTANT)

public:
    static constexpr double kLargestCell = 48;
    enum Role { KindRole = Qt::UserRole + 1, TextRole, KeyRole, CellsRole, FirstRole };

    // A header (its text and key) or a row of cells: their emoji as plain texts, and the key
    // prefix that the first cell's index in its group follows.
    struct Row {
        bool header = false;
        QString text;
        QString key;
        QStringList cells;
        int first = 0;

        QString cellKey(qsizetype i) const { return key + QString::number(first + i); }
    };

    explicit EmojiRowsModel(const MediaL10n& texts, QObject* parent = nullptr);

    // The columns are the width over 48, rounded down; each cell the width over the columns.
    void rebuild(double width, const QStringList& recent);
    int columns() const { return columns_; }
    double cellSize() const { return cellSize_; }
    QFont emojiFont() const;
    const QList<Row>& rows() const { return rows_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void layoutChanged();

private:
    void addCells(const QStringList& emoji, const QString& keyPrefix);

    const MediaL10n& texts_;
    // The table split once, and each group's texts, for every rebuild.
    QList<QStringList> table_;
    QStringList headers_;
    QStringList prefixes_;
    QList<Row> rows_;
    int columns_ = 1;
    double cellSize_ = kLargestCell;
};

// One kept picture's cell, shared by every grid that shows the item: it loads once, so a list
// that reorders keeps its loaded cells.
class ExpressionCell : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(bool ready READ ready NOTIFY changed)
    Q_PROPERTY(QByteArray bytes READ bytes NOTIFY changed)

public:
    ExpressionCell(ExpressionItem item, QObject* parent);
    QString id() const { return item_.id; }
    const ExpressionItem& item() const { return item_; }
    bool ready() const { return bytes_.has_value(); }
    QByteArray bytes() const { return bytes_.value_or(QByteArray()); }
    void loadFrom(ExpressionStore& store);

signals:
    void changed();

private:
    ExpressionItem item_;
    std::optional<Bytes> bytes_;
    bool started_ = false;
};

// The panel under the composer: the Emoji, GIF and Stickers tabs over the account's store.
class ExpressionPanelModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(int height READ height CONSTANT)
    Q_PROPERTY(int tab READ tab WRITE setTab NOTIFY changed)
    Q_PROPERTY(QStringList tabTexts READ tabTexts CONSTANT)
    Q_PROPERTY(QStringList tabIcons READ tabIcons CONSTANT)
    Q_PROPERTY(QStringList tabKeys READ tabKeys CONSTANT)
    Q_PROPERTY(QObject* emojiRows READ emojiRowsObject CONSTANT)
    Q_PROPERTY(QString gifImportText READ gifImportText CONSTANT)
    Q_PROPERTY(QString gifSearchNote READ gifSearchNote CONSTANT)
    Q_PROPERTY(QString recentlySentHeader READ recentlySentHeader CONSTANT)
    Q_PROPERTY(QString favouritesHeader READ favouritesHeader CONSTANT)
    Q_PROPERTY(QString stickerCreateText READ stickerCreateText CONSTANT)
    Q_PROPERTY(QString emptyHint READ emptyHint CONSTANT)
    Q_PROPERTY(QString gifCellLabel READ gifCellLabel CONSTANT)
    Q_PROPERTY(QString stickerCellLabel READ stickerCellLabel CONSTANT)
    Q_PROPERTY(QString removeText READ removeText CONSTANT)
    // Per item "id" and "key".
    Q_PROPERTY(QVariantList gifItems READ gifItems NOTIFY changed)
    Q_PROPERTY(QVariantList favouriteItems READ favouriteItems NOTIFY changed)
    Q_PROPERTY(QVariantList recentStickerItems READ recentStickerItems NOTIFY changed)
    Q_PROPERTY(bool gifRecentVisible READ gifRecentVisible NOTIFY changed)
    Q_PROPERTY(bool favouritesVisible READ favouritesVisible NOTIFY changed)
    Q_PROPERTY(bool recentStickersVisible READ recentStickersVisible NOTIFY changed)
    Q_PROPERTY(bool emptyHintVisible READ emptyHintVisible NOTIFY changed)
    Q_PROPERTY(bool removeSheetOpen READ removeSheetOpen NOTIFY changed)
    Q_PROPERTY(QObject* editor READ editorObject NOTIFY changed)

public:
    static constexpr int kHeight = 300;
    static constexpr double kLargestItem = 96;
    static constexpr double kItemGap = 6;
    static constexpr double kItemMargin = 8;

    enum Tab { emoji = 0, gif = 1, stickers = 2 };

    struct Actions {
        std::function<void(const QString&)> emoji;
        std::function<void(const Bytes&, const QString& mime)> sticker;
        std::function<void(const Bytes&)> gif;
        // Gives the snack to use, taken as a piece of work starts: it may end after the screen.
        std::function<std::function<void(const QString&)>()> sayer;
    };

    ExpressionPanelModel(ExpressionStore& store, Actions actions, const MediaL10n* texts = nullptr,
                         QObject* parent = nullptr);
    ~ExpressionPanelModel() override;

    int height() const { return kHeight; }
    int tab() const { return tab_; }
    void setTab(int tab);
    QStringList tabTexts() const;
    QStringList tabIcons() const;
    QStringList tabKeys() const;
    EmojiRowsModel* emojiRows() const { return rows_; }
    QObject* emojiRowsObject() const;
    QString gifImportText() const;
    QString gifSearchNote() const;
    QString recentlySentHeader() const;
    QString favouritesHeader() const;
    QString stickerCreateText() const;
    QString emptyHint() const;
    QString gifCellLabel() const;
    QString stickerCellLabel() const;
    QString removeText() const;
    QVariantList gifItems() const;
    QVariantList favouriteItems() const;
    QVariantList recentStickerItems() const;
    bool gifRecentVisible() const;
    bool favouritesVisible() const;
    bool recentStickersVisible() const;
    bool emptyHintVisible() const;
    bool removeSheetOpen() const { return removing_.has_value(); }
    StickerEditorModel* editor() const { return editor_; }
    QObject* editorObject() const;

    // Columns and side of the picture grids' cells at a width.
    struct Grid {
        int columns;
        double cell;
    };
    static Grid itemGrid(double width);
    Q_INVOKABLE double itemCellSize(double width) const { return itemGrid(width).cell; }

    // Each time the panel shows, it opens on Emoji.
    Q_INVOKABLE void shown();
    Q_INVOKABLE void setEmojiWidth(double width);
    Q_INVOKABLE void tapEmoji(const QString& emoji);
    // The shared cell of an item, loading its bytes on first use.
    Q_INVOKABLE QObject* cell(const QString& id);
    Q_INVOKABLE void tapGif(const QString& id);
    Q_INVOKABLE void tapSticker(const QString& id);
    // Only favourites answer a long press.
    Q_INVOKABLE void longPressFavourite(const QString& id);
    Q_INVOKABLE void confirmRemove();
    Q_INVOKABLE void dismissRemove();
    Q_INVOKABLE void importGif();
    Q_INVOKABLE void createSticker();

    QCoro::Task<void> importGifNow();
    QCoro::Task<void> createStickerNow();

signals:
    void changed();

private:
    std::function<void(const QString&)> sayer() const;
    void rebuild();
    ExpressionCell* cellOf(const ExpressionItem& item);
    QVariantList itemsOf(const QList<ExpressionItem>& items, const QString& keyPrefix) const;

    QPointer<ExpressionStore> store_;
    Actions actions_;
    const MediaL10n& texts_;
    EmojiRowsModel* rows_;
    int tab_ = emoji;
    double emojiWidth_ = 0;
    QHash<QString, ExpressionCell*> cells_;
    std::optional<ExpressionItem> removing_;
    QPointer<StickerEditorModel> editor_;
};
