/*
 * Keeps four most-recent-first lists in memory and mirrors them to sealed files. A change moves an
 * entry to the front, trims the list, emits changed() and then writes a snapshot of all lists
 * through the serial queue. Each save also deletes picture files that no list names any more, so a
 * new picture has to be written and listed within one queued job. Coroutines copy the store and
 * vault pointers and watch the object through a QPointer, because it may be destroyed while they
 * wait.
 */
#include "chat/expression/expression_store.h"

#include "chat/chat_errors.h"
#include "crypto/mls_vault.h"
#include "crypto/vault_labels.h"
#include "platform/detach.h"
#include "platform/json.h"
#include "platform/serial_queue.h"
#include "storage/local_store.h"

#include <QCoro/QCoroTask>
#include <QDebug>
#include <QPointer>
#include <QSet>
#include <QStringDecoder>

namespace {

// The length is passed along because a string_view need not end in a null character.
QString labelText(std::string_view label) {
    return QString::fromLatin1(label.data(), qsizetype(label.size()));
}

QString indexLabel() {
    return labelText(vaultLabels::expressions);
}

// The id is part of the label, so keep() and bytesOf() must build it the same way or a sealed
// picture will not open.
QString itemLabel(const QString& id) {
    return labelText(vaultLabels::expressionItem) + id;
}

const QString kBinSuffix = QStringLiteral(".bin");

// An absent member is an empty list; a present one that is no array spoils the whole index.
const Json* listMember(const Json& index, const char* key) {
    const auto it = index.find(key);
    if (it == index.end())
        return nullptr;
    if (!it->is_array())
        throw JsonFormatError(key);
    // The pointer leads into `index` and is valid only while that object lives unchanged.
    return &*it;
}

// An element that does not parse as an item is skipped on its own; the others keep their order.
QList<ExpressionItem> itemsOf(const Json& index, const char* key) {
    QList<ExpressionItem> items;
    if (const Json* list = listMember(index, key)) {
        for (const Json& element : *list)
            if (std::optional<ExpressionItem> item = ExpressionItem::fromJson(element))
                items.append(*item);
    }
    return items;
}

Json itemsJson(const QList<ExpressionItem>& items) {
    Json a = Json::array();
    for (const ExpressionItem& item : items)
        a.push_back(item.toJson());
    return a;
}

// With a cap of 3, adding d to a, b, c gives d, a, b, while adding c again gives c, a, b. Only the
// first match is removed, and the oldest entry falls off the end.
template <typename T> void moveToFront(QList<T>& list, const T& value, int cap) {
    const qsizetype at = list.indexOf(value);
    if (at >= 0)
        list.removeAt(at);
    list.prepend(value);
    if (list.size() > cap)
        list.resize(cap);
}

// Seals and writes the picture unless its file is already there: same id, same bytes.
QCoro::Task<ExpressionItem> keep(std::shared_ptr<LocalStore> store, std::shared_ptr<MlsVault> vault,
                                 Bytes bytes, QString mime) {
    // The id is taken from the unsealed bytes, so adding the same picture twice leads to the same
    // file.
    ExpressionItem item{ExpressionItem::idOf(bytes), mime};
    const QString key = ExpressionStore::itemKey(item.id);
    auto checking = store->exists(key);
    const bool there = co_await std::move(checking);
    if (!there) {
        auto sealing = vault->sealData(itemLabel(item.id), bytes);
        Bytes sealed = co_await std::move(sealing);
        auto writing = store->write(key, std::move(sealed));
        co_await std::move(writing);
    }
    co_return item;
}

} // namespace

const QString ExpressionStore::kIndexKey = QStringLiteral("expressions.bin");
const QString ExpressionStore::kItemFolder = QStringLiteral("expressions");

// `ids` is the union of the three picture lists and decides which files survive a save. In a
// broken snapshot it is empty, so save() must return before it looks at it.
struct ExpressionStore::Snapshot {
    bool broken = false;
    Bytes index;
    QSet<QString> ids;
};

std::unique_ptr<ExpressionStore> ExpressionStore::on(std::shared_ptr<LocalStore> store,
                                                     std::shared_ptr<MlsVault> vault) {
    return std::make_unique<ExpressionStore>(std::move(store), std::move(vault));
}

ExpressionStore::ExpressionStore(std::shared_ptr<LocalStore> store, std::shared_ptr<MlsVault> vault,
                                 QObject* parent)
    : QObject(parent)
    , store_(std::move(store))
    , vault_(std::move(vault))
    , serial_(std::make_unique<SerialQueue>()) {}

ExpressionStore::~ExpressionStore() = default;

// save() reverses this by chopping the suffix off listed names, so the two have to change
// together.
QString ExpressionStore::itemKey(const QString& id) {
    return kItemFolder + u'/' + id + kBinSuffix;
}

// The lists are emptied before the first wait, so the getters return nothing while the index is
// being read. A missing index is a normal empty start and does not set broken_.
QCoro::Task<void> ExpressionStore::load() {
    QPointer<ExpressionStore> self(this);
    broken_ = false;
    emoji_.clear();
    fav_.clear();
    stk_.clear();
    gif_.clear();
    std::shared_ptr<LocalStore> store = store_;
    std::shared_ptr<MlsVault> vault = vault_;
    // A read error of the store itself is not caught: the chat start fails with it.
    auto reading = store->read(kIndexKey);
    const std::optional<Bytes> sealed = co_await std::move(reading);
    if (!self)
        co_return;
    if (sealed) {
        bool ok = true;
        // Parsing fills locals that are taken over together at the end, so a spoiled "gif" member
        // cannot leave the emoji of the same index behind.
        QStringList emoji;
        QList<ExpressionItem> fav, stk, gif;
        try {
            auto opening = vault->openData(indexLabel(), *sealed);
            const Bytes plain = co_await std::move(opening);
            // With the stateless flag a sequence cut off at the end counts as an error instead of
            // being held back for a next call.
            QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            const QString text = utf8(plain);
            if (utf8.hasError())
                throw JsonFormatError({});
            const std::optional<Json> parsed = parseValue(text.toUtf8());
            if (!parsed || !parsed->is_object())
                throw JsonFormatError({});
            if (const Json* list = listMember(*parsed, "emoji")) {
                for (const Json& e : *list) {
                    if (!e.is_string())
                        continue;
                    const QString t = QString::fromStdString(e.get_ref<const std::string&>());
                    // size() counts UTF-16 units, not visible characters: one simple emoji often
                    // takes two, and joined ones take many more.
                    if (t.size() <= kLongestEmoji)
                        emoji.append(t);
                }
            }
            fav = itemsOf(*parsed, "fav");
            stk = itemsOf(*parsed, "stk");
            gif = itemsOf(*parsed, "gif");
        } catch (...) {
            // A failure to open the seal lands here as well as a parse error. Only the exception's
            // type is logged.
            qDebug().noquote() << QStringLiteral("expression index unreadable (%1)")
                                      .arg(currentExceptionTypeName());
            ok = false;
        }
        if (!self)
            co_return;
        if (ok) {
            emoji_ = emoji;
            fav_ = fav;
            stk_ = stk;
            gif_ = gif;
        } else {
            broken_ = true;
        }
    }
    // Emitted for a missing or broken index too, so that listeners drop what they showed before.
    emit changed();
}

void ExpressionStore::useEmoji(const QString& emoji) {
    moveToFront(emoji_, emoji, kEmojiCap);
    emit changed();
    queueSave();
}

void ExpressionStore::removeFavourite(const ExpressionItem& item) {
    // The picture's file stays for now; the next save deletes it unless another list still holds
    // the id.
    fav_.removeAll(item);
    emit changed();
    queueSave();
}

QCoro::Task<ExpressionItem> ExpressionStore::addFavourite(Bytes bytes, QString mime) {
    return add(List::fav, std::move(bytes), std::move(mime));
}

QCoro::Task<ExpressionItem> ExpressionStore::usedSticker(Bytes bytes, QString mime) {
    return add(List::stk, std::move(bytes), std::move(mime));
}

QCoro::Task<ExpressionItem> ExpressionStore::usedGif(Bytes bytes, QString mime) {
    return add(List::gif, std::move(bytes), std::move(mime));
}

// An item pushed off the end by the cap loses its file at the next save, unless it is also in
// another list.
void ExpressionStore::front(List list, const ExpressionItem& item) {
    switch (list) {
    case List::fav:
        moveToFront(fav_, item, kFavouriteCap);
        break;
    case List::stk:
        moveToFront(stk_, item, kStickerCap);
        break;
    case List::gif:
        moveToFront(gif_, item, kGifCap);
        break;
    }
}

// Writing the picture, listing it and saving the index form one queued job. If the picture were
// written outside the queue, a save running in between would find a file that no list names and
// delete it. When keep() throws, the lists stay as they were; when the save throws, the item is
// already listed in memory.
QCoro::Task<ExpressionItem> ExpressionStore::add(List list, Bytes bytes, QString mime) {
    QPointer<ExpressionStore> self(this);
    std::shared_ptr<LocalStore> store = store_;
    std::shared_ptr<MlsVault> vault = vault_;
    // The captures live in the closure and not in the coroutine's frame, so the closure has to
    // outlive the whole run of the job.
    auto job = [self, store, vault, list, bytes = std::move(bytes),
                mime = std::move(mime)]() -> QCoro::Task<ExpressionItem> {
        auto keeping = keep(store, vault, bytes, mime);
        ExpressionItem item = co_await std::move(keeping);
        // With the store object gone the picture is on disk but unlisted; the caller still gets
        // the item.
        if (!self)
            co_return item;
        self->front(list, item);
        emit self->changed();
        // Checked again because a slot connected to changed() may have destroyed the store.
        if (!self)
            co_return item;
        auto saving = save(store, vault, self->snapshot());
        co_await std::move(saving);
        co_return item;
    };
    auto running = serial_->run(std::move(job));
    ExpressionItem item = co_await std::move(running);
    co_return item;
}

ExpressionStore::Snapshot ExpressionStore::snapshot() const {
    Snapshot s;
    s.broken = broken_;
    if (broken_)
        return s;
    Json index = Json::object();
    index["v"] = 1;
    index["emoji"] = textList(emoji_);
    index["fav"] = itemsJson(fav_);
    index["stk"] = itemsJson(stk_);
    index["gif"] = itemsJson(gif_);
    s.index = dumpCompact(index);
    // All three lists count, so a picture that is both a favourite and a recent sticker keeps its
    // file until it has left both.
    for (const QList<ExpressionItem>* list : {&fav_, &stk_, &gif_})
        for (const ExpressionItem& item : *list)
            s.ids.insert(item.id);
    return s;
}

// Static and with every argument by value, so a save that has started can finish after the store
// object is destroyed.
QCoro::Task<void> ExpressionStore::save(std::shared_ptr<LocalStore> store,
                                        std::shared_ptr<MlsVault> vault, Snapshot s) {
    // Going on would overwrite the unreadable index with an empty one and, as `ids` is empty,
    // delete every picture.
    if (s.broken)
        co_return;
    auto sealing = vault->sealData(indexLabel(), s.index);
    Bytes sealed = co_await std::move(sealing);
    // The index is written before any file is removed. If the write fails, the old index still has
    // all its pictures; if a removal fails, a stray file remains for the next save to find.
    auto writing = store->write(kIndexKey, std::move(sealed));
    co_await std::move(writing);
    auto listing = store->list(kItemFolder);
    const QStringList names = co_await std::move(listing);
    for (const QString& name : names) {
        // Names without the suffix are left alone; for the others "abc.bin" is looked up as "abc".
        if (!name.endsWith(kBinSuffix) || s.ids.contains(name.chopped(kBinSuffix.size())))
            continue;
        auto removing = store->remove(kItemFolder + u'/' + name);
        co_await std::move(removing);
    }
}

// Returns at once, and a failure only reaches detach(). If the store is destroyed before the job
// starts, the job writes nothing.
void ExpressionStore::queueSave() {
    QPointer<ExpressionStore> self(this);
    std::shared_ptr<LocalStore> store = store_;
    std::shared_ptr<MlsVault> vault = vault_;
    // Each save writes the state current when it starts, not when it was queued.
    auto job = [self, store, vault]() -> QCoro::Task<void> {
        if (!self)
            co_return;
        auto saving = save(store, vault, self->snapshot());
        co_await std::move(saving);
    };
    detach(this, serial_->run(std::move(job)), QStringLiteral("expression save"));
}

// Does not go through the queue, and uses only its own copies after the first wait, so the store
// object may go away meanwhile.
QCoro::Task<Bytes> ExpressionStore::bytesOf(ExpressionItem item) {
    std::shared_ptr<LocalStore> store = store_;
    std::shared_ptr<MlsVault> vault = vault_;
    auto reading = store->read(itemKey(item.id));
    const std::optional<Bytes> sealed = co_await std::move(reading);
    if (!sealed)
        throw StateError(QStringLiteral("expression item missing"));
    auto opening = vault->openData(itemLabel(item.id), *sealed);
    Bytes bytes = co_await std::move(opening);
    co_return bytes;
}

QCoro::Task<void> ExpressionStore::settled() {
    // An empty job at the end of the queue: once it has run, everything queued before it has
    // finished.
    auto job = []() -> QCoro::Task<void> { co_return; };
    auto running = serial_->run(std::move(job));
    co_await std::move(running);
}
