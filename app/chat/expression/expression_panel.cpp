/*
 * Drives the panel for emoji, GIFs and stickers over a store of recent and favourite items. A
 * change in the store rebuilds the emoji rows and has the view read the item lists again. Each
 * picture has one cell per id that loads its bytes, and a tap on a picture sends only what its
 * cell has loaded. Importing a GIF and creating a sticker are coroutines that can outlast the
 * panel, so they hold guarded pointers and test them before touching it again.
 */
#include "chat/expression/expression_panel.h"

#include "chat/big_emoji.h"
#include "chat/expression/emoji_table.h"
#include "chat/expression/expression_pickers.h"
#include "chat/expression/expression_store.h"
#include "chat/expression/sticker_editor.h"
#include "l10n/media/media_l10n.h"
#include "platform/detach.h"

#include <QCoro/QCoroTask>
#include <QVariantMap>
#include <cmath>

// --- emoji rows -------------------------------------------------------------------------------

EmojiRowsModel::EmojiRowsModel(const MediaL10n& texts, QObject* parent)
    : QAbstractListModel(parent)
    , texts_(texts) {
    // The three lists run parallel to the table: index g means the same group in all of them, and
    // rebuild relies on that.
    for (const EmojiCategory& c : emojiTable()) {
        table_.append(c.emoji());
        headers_.append(emojiGroupHeader(c.group, texts_));
        prefixes_.append(QStringLiteral("emoji-") + emojiGroupKey(c.group) + u'-');
    }
}

// Cuts the emoji into rows of columns_, which must be at least 1 for the loop to advance. With 7
// columns, 20 emoji give rows starting at 0, 7 and 14, the last with 6 cells. As cell keys count
// from the row's start, an emoji keeps its key at every width.
void EmojiRowsModel::addCells(const QStringList& emoji, const QString& keyPrefix) {
    for (qsizetype from = 0; from < emoji.size(); from += columns_) {
        Row row;
        row.key = keyPrefix;
        row.first = int(from);
        row.cells = emoji.mid(from, columns_);
        rows_.append(std::move(row));
    }
}

void EmojiRowsModel::rebuild(double width, const QStringList& recent) {
    beginResetModel();
    // A width of 360 gives 7 columns, and since 360 / 7 is over 48 the cell stays at 48. Below 48
    // there is one column, as wide as the panel. A width of 0, before any layout, gives one column
    // of 48.
    columns_ = std::max(1, int(std::floor(width / kLargestCell)));
    cellSize_ = width > 0 ? std::min(kLargestCell, width / columns_) : kLargestCell;
    rows_.clear();
    rows_.reserve(qsizetype(table_.size()) * 8 + 8);
    if (!recent.isEmpty()) {
        rows_.append(
            Row{true, texts_.emojiRecentlyUsed(), QStringLiteral("emoji-recent-header"), {}, 0});
        addCells(recent, QStringLiteral("emoji-recent-"));
    }
    for (qsizetype g = 0; g < table_.size(); ++g) {
        const QString group = emojiGroupKey(emojiTable()[g].group);
        rows_.append(Row{true, headers_[g], QStringLiteral("emoji-header-") + group, {}, 0});
        addCells(table_[g], prefixes_[g]);
    }
    endResetModel();
    // This is the class's own signal, which hides the base model's of the same name. It tells of
    // columns and cell size, and comes after the reset so that the rows already fit them.
    emit layoutChanged();
}

QFont EmojiRowsModel::emojiFont() const {
    return emojiStyle(28);
}

int EmojiRowsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant EmojiRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    const Row& row = rows_[index.row()];
    switch (role) {
    case KindRole:
        return row.header ? QStringLiteral("header") : QStringLiteral("cells");
    case TextRole:
        return row.text;
    case KeyRole:
        return row.key;
    case CellsRole:
        return row.cells;
    case FirstRole:
        return row.first;
    default:
        return {};
    }
}

QHash<int, QByteArray> EmojiRowsModel::roleNames() const {
    return {{KindRole, "kind"},
            {TextRole, "text"},
            {KeyRole, "key"},
            {CellsRole, "cells"},
            {FirstRole, "first"}};
}

// --- cells ------------------------------------------------------------------------------------

ExpressionCell::ExpressionCell(ExpressionItem item, QObject* parent)
    : QObject(parent)
    , item_(std::move(item)) {}

// Loads at most once: started_ is never cleared, so a failed load is not tried again by this cell.
void ExpressionCell::loadFrom(ExpressionStore& store) {
    if (started_)
        return;
    started_ = true;
    QPointer<ExpressionCell> self(this);
    // The lambda captures nothing and takes all it needs as parameters, which are copied into the
    // coroutine's frame. Captures would be gone once this function returns, while the read is
    // still waiting.
    auto work = [](QPointer<ExpressionCell> self, QPointer<ExpressionStore> store,
                   ExpressionItem item) -> QCoro::Task<void> {
        if (!store)
            co_return;
        auto reading = store->bytesOf(item);
        Bytes bytes = co_await std::move(reading);
        // The cell may have been destroyed during the read.
        if (!self)
            co_return;
        self->bytes_ = std::move(bytes);
        emit self->changed();
    };
    // A missing or unopenable file leaves the cell empty and inert.
    detach(this, work(self, QPointer<ExpressionStore>(&store), item_),
           QStringLiteral("expression cell"));
}

// --- panel ------------------------------------------------------------------------------------

ExpressionPanelModel::ExpressionPanelModel(ExpressionStore& store, Actions actions,
                                           const MediaL10n* texts, QObject* parent)
    : QObject(parent)
    , store_(&store)
    , actions_(std::move(actions))
    , texts_(texts ? *texts : L10nContext::mediaL10n(BuildContext{}))
    , rows_(new EmojiRowsModel(texts_, this)) {
    connect(&store, &ExpressionStore::changed, this, &ExpressionPanelModel::rebuild);
    // The signal only tells of later changes, so the first rows are built here.
    rebuild();
}

ExpressionPanelModel::~ExpressionPanelModel() = default;

std::function<void(const QString&)> ExpressionPanelModel::sayer() const {
    // May give an empty function, so callers test it before calling.
    return actions_.sayer ? actions_.sayer() : std::function<void(const QString&)>();
}

void ExpressionPanelModel::setTab(int tab) {
    if (tab < emoji || tab > stickers || tab == tab_)
        return;
    tab_ = tab;
    emit changed();
}

QStringList ExpressionPanelModel::tabTexts() const {
    return {texts_.expressionTabEmoji(), texts_.expressionTabGif(), texts_.expressionTabStickers()};
}

QStringList ExpressionPanelModel::tabIcons() const {
    return {QStringLiteral("emoji"), QStringLiteral("gif"), QStringLiteral("sticker")};
}

QStringList ExpressionPanelModel::tabKeys() const {
    return {QStringLiteral("expression-tab-emoji"), QStringLiteral("expression-tab-gif"),
            QStringLiteral("expression-tab-stickers")};
}

QObject* ExpressionPanelModel::emojiRowsObject() const {
    return rows_;
}
QString ExpressionPanelModel::gifImportText() const {
    return texts_.gifFromPhone();
}
QString ExpressionPanelModel::gifSearchNote() const {
    return texts_.gifSearchUnavailable();
}
QString ExpressionPanelModel::recentlySentHeader() const {
    return texts_.expressionRecentlySent();
}
QString ExpressionPanelModel::favouritesHeader() const {
    return texts_.stickerFavourites();
}
QString ExpressionPanelModel::stickerCreateText() const {
    return texts_.stickerCreateButton();
}
QString ExpressionPanelModel::emptyHint() const {
    return texts_.stickerEmptyHint();
}
QString ExpressionPanelModel::gifCellLabel() const {
    return texts_.gifSend();
}
QString ExpressionPanelModel::stickerCellLabel() const {
    return texts_.stickerSend();
}
QString ExpressionPanelModel::removeText() const {
    return texts_.stickerRemoveFavourite();
}

// A sticker can be both a favourite and recently sent. The prefix keeps its two keys apart, while
// the shared id leads both to the same cell.
QVariantList ExpressionPanelModel::itemsOf(const QList<ExpressionItem>& items,
                                           const QString& keyPrefix) const {
    QVariantList out;
    for (const ExpressionItem& item : items)
        out.append(QVariantMap{{QStringLiteral("id"), item.id},
                               {QStringLiteral("key"), keyPrefix + item.id}});
    return out;
}

QVariantList ExpressionPanelModel::gifItems() const {
    return store_ ? itemsOf(store_->recentGifs(), QStringLiteral("gif-")) : QVariantList();
}
QVariantList ExpressionPanelModel::favouriteItems() const {
    return store_ ? itemsOf(store_->favourites(), QStringLiteral("sticker-fav-")) : QVariantList();
}
QVariantList ExpressionPanelModel::recentStickerItems() const {
    return store_ ? itemsOf(store_->recentStickers(), QStringLiteral("sticker-recent-"))
                  : QVariantList();
}
bool ExpressionPanelModel::gifRecentVisible() const {
    return store_ && !store_->recentGifs().isEmpty();
}
bool ExpressionPanelModel::favouritesVisible() const {
    return store_ && !store_->favourites().isEmpty();
}
bool ExpressionPanelModel::recentStickersVisible() const {
    return store_ && !store_->recentStickers().isEmpty();
}
// Looks at stickers only, so recent GIFs do not hide the hint.
bool ExpressionPanelModel::emptyHintVisible() const {
    return !favouritesVisible() && !recentStickersVisible();
}

QObject* ExpressionPanelModel::editorObject() const {
    return editor_.data();
}

// Adding one gap to the inner width makes each column a unit of cell plus gap. At width 360 the
// inner width is 344, and 350 / 102 rounds up to 4 columns of (344 - 18) / 4 = 81.5. Rounding down
// would give 3 columns of about 110, over the limit.
ExpressionPanelModel::Grid ExpressionPanelModel::itemGrid(double width) {
    const double inner = std::max(0.0, width - 2 * kItemMargin);
    // As many columns as keep each cell at most 96 across.
    const int columns = std::max(1, int(std::ceil((inner + kItemGap) / (kLargestItem + kItemGap))));
    const double cell = std::max(0.0, (inner - kItemGap * (columns - 1)) / columns);
    return {columns, cell};
}

// Also drops a removal still waiting for its answer, so the sheet does not come back with the
// panel.
void ExpressionPanelModel::shown() {
    tab_ = emoji;
    removing_.reset();
    emit changed();
}

void ExpressionPanelModel::setEmojiWidth(double width) {
    // qFuzzyCompare is relative and of no use against 0, where emojiWidth_ starts; adding 1 to
    // both sides avoids that. An unchanged width skips a rebuild of all rows.
    if (qFuzzyCompare(width + 1, emojiWidth_ + 1))
        return;
    emojiWidth_ = width;
    rows_->rebuild(emojiWidth_, store_ ? store_->recentEmoji() : QStringList());
}

void ExpressionPanelModel::rebuild() {
    rows_->rebuild(emojiWidth_, store_ ? store_->recentEmoji() : QStringList());
    emit changed();
}

void ExpressionPanelModel::tapEmoji(const QString& emoji) {
    if (store_)
        store_->useEmoji(emoji);
    if (actions_.emoji)
        actions_.emoji(emoji);
}

// Cells stay in cells_ for the panel's lifetime, so a picture that leaves the lists and returns is
// not read again. The parent owns them, which also keeps QML from taking ownership of a cell it is
// handed.
ExpressionCell* ExpressionPanelModel::cellOf(const ExpressionItem& item) {
    if (ExpressionCell* known = cells_.value(item.id))
        return known;
    auto* made = new ExpressionCell(item, this);
    cells_.insert(item.id, made);
    if (store_)
        made->loadFrom(*store_);
    return made;
}

// A new cell needs the whole item, not just its id, so the lists are searched first. An item that
// has left every list still gets the cell it had, and an unknown id gets null.
QObject* ExpressionPanelModel::cell(const QString& id) {
    if (!store_)
        return nullptr;
    for (const QList<ExpressionItem>& list :
         {store_->recentGifs(), store_->favourites(), store_->recentStickers()})
        for (const ExpressionItem& item : list)
            if (item.id == id)
                return cellOf(item);
    return cells_.value(id);
}

// Looks only among cells already made and starts no load: a tap before the bytes are there does
// nothing.
void ExpressionPanelModel::tapGif(const QString& id) {
    ExpressionCell* c = cells_.value(id);
    if (c && c->ready() && actions_.gif)
        actions_.gif(c->bytes());
}

void ExpressionPanelModel::tapSticker(const QString& id) {
    ExpressionCell* c = cells_.value(id);
    if (c && c->ready() && actions_.sticker)
        actions_.sticker(c->bytes(), c->item().m);
}

// Only notes the item, which opens the sheet; the store is not touched until confirmRemove. The
// picture must be loaded and still be among the favourites.
void ExpressionPanelModel::longPressFavourite(const QString& id) {
    if (!store_)
        return;
    const ExpressionCell* c = cells_.value(id);
    if (!c || !c->ready())
        return;
    for (const ExpressionItem& item : store_->favourites())
        if (item.id == id) {
            removing_ = item;
            emit changed();
            return;
        }
}

void ExpressionPanelModel::confirmRemove() {
    // Taken out before the signal, so the sheet is closed when the view looks, and a second
    // confirm finds nothing to remove.
    const std::optional<ExpressionItem> item = std::exchange(removing_, std::nullopt);
    emit changed();
    if (item && store_)
        store_->removeFavourite(*item);
}

void ExpressionPanelModel::dismissRemove() {
    if (!removing_)
        return;
    removing_.reset();
    emit changed();
}

void ExpressionPanelModel::importGif() {
    detach(this, importGifNow(), QStringLiteral("gif import"));
}

QCoro::Task<void> ExpressionPanelModel::importGifNow() {
    QPointer<ExpressionPanelModel> self(this);
    // Taken before the pick: a refusal still shows once the panel has gone.
    const std::function<void(const QString&)> say = sayer();
    // Both texts are copied before the wait, as texts_ cannot be reached once the panel is gone.
    const QString notAGif = texts_.gifNotAGif();
    const QString tooBig = texts_.gifTooBig(int(ExpressionPickers::kLargestGif / (1024 * 1024)));
    auto picking = ExpressionPickers::gif();
    const std::shared_ptr<PickedFile> file = co_await std::move(picking);
    if (!file)
        co_return;
    Bytes bytes;
    switch (ExpressionPickers::checkGif(*file, bytes)) {
    case GifImport::notAGif:
        if (say)
            say(notAGif);
        co_return;
    case GifImport::tooBig:
        if (say)
            say(tooBig);
        co_return;
    case GifImport::unreadable:
        // Ends without a message, unlike the two refusals above.
        co_return;
    case GifImport::accepted:
        break;
    }
    if (self && self->actions_.gif)
        self->actions_.gif(bytes);
}

void ExpressionPanelModel::createSticker() {
    detach(this, createStickerNow(), QStringLiteral("sticker creation"));
}

QCoro::Task<void> ExpressionPanelModel::createStickerNow() {
    QPointer<ExpressionPanelModel> self(this);
    auto picking = ExpressionPickers::photo();
    const std::shared_ptr<PickedFile> file = co_await std::move(picking);
    // Much can change during the pick: the panel may be gone, another tab chosen or another editor
    // opened. Any of these drops the photo, so at most one editor is open at a time.
    if (!file || !self || self->tab_ != stickers || self->editor_)
        co_return;
    QImage photo = ExpressionPickers::readPhoto(*file);
    if (photo.isNull())
        co_return;
    // The editor is a child of the panel and goes with it if the panel is destroyed first.
    auto* editor = new StickerEditorModel(std::move(photo), sayer(), &texts_, nullptr, this);
    editor_ = editor;
    emit changed();
    auto waiting = editor->result();
    const std::optional<Bytes> png = co_await std::move(waiting);
    if (!self)
        co_return;
    // editor_ turns null by itself if the editor is destroyed, so this test also keeps a dead
    // editor from being used.
    if (self->editor_ == editor) {
        self->editor_ = nullptr;
        editor->deleteLater();
        emit self->changed();
    }
    // No picture from the editor means there is nothing to keep.
    if (!png || !self->store_)
        co_return;
    auto adding = self->store_->addFavourite(*png, QStringLiteral("image/png"));
    co_await std::move(adding);
}
