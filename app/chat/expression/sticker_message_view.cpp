/*
 * Loads the picture of a sticker or GIF message once and turns the outcome into a state the view
 * reads. loadNow leaves the loading state for unavailable, cantShow or loaded, and changed tells
 * the view to read the properties again. Keeping takes two steps: longPress opens the sheet, then
 * keepNow closes it and hands the loaded bytes to the expression store. Either coroutine may
 * outlast the model, so what follows an await rests on a QPointer check or on local copies.
 */
#include "chat/expression/sticker_message_view.h"

#include "chat/expression/animated_picture.h"
#include "chat/expression/expression_store.h"
#include "l10n/media/media_l10n.h"
#include "platform/detach.h"

#include <QCoro/QCoroTask>
#include <QDebug>

StickerMessageModel::StickerMessageModel(Loader loader, Attachment attachment, StoreSource store,
                                         std::function<void(const QString&)> say,
                                         const MediaL10n* texts, QObject* parent)
    : QObject(parent)
    , loader_(std::move(loader))
    , attachment_(std::move(attachment))
    , store_(std::move(store))
    , say_(std::move(say))
    , texts_(texts ? *texts : L10nContext::mediaL10n(BuildContext{}))
    , gif_(attachment_.kind == AttachmentKind::gif) {}

StickerMessageModel::~StickerMessageModel() = default;

QString StickerMessageModel::state() const {
    switch (state_) {
    case State::loading:
        return QStringLiteral("loading");
    case State::unavailable:
        return QStringLiteral("unavailable");
    case State::cantShow:
        return QStringLiteral("cantShow");
    case State::loaded:
        return QStringLiteral("loaded");
    }
    // The switch has no default, so a compiler can warn when a new state gets no name.
    return {};
}

QString StickerMessageModel::label() const {
    return gif_ ? texts_.gifLabel() : texts_.stickerLabel();
}

QString StickerMessageModel::message() const {
    switch (state_) {
    case State::unavailable:
        return gif_ ? texts_.gifUnavailable() : texts_.stickerUnavailable();
    case State::cantShow:
        return gif_ ? texts_.gifCantShow() : texts_.stickerCantShow();
    // Loading and loaded have no line: the view shows a placeholder or the picture.
    default:
        return {};
    }
}

QString StickerMessageModel::keepText() const {
    return gif_ ? texts_.gifSave() : texts_.stickerAddFavourite();
}

QString StickerMessageModel::keepIcon() const {
    return gif_ ? QStringLiteral("gif") : QStringLiteral("star-outline");
}

void StickerMessageModel::load() {
    if (started_)
        return;
    detach(this, loadNow(), QStringLiteral("sticker message"));
}

QCoro::Task<void> StickerMessageModel::loadNow() {
    // Checked here as well as in load, because callers can await this directly. Without a loader
    // started_ stays false and the state stays loading.
    if (started_ || !loader_)
        co_return;
    started_ = true;
    QPointer<StickerMessageModel> self(this);
    std::optional<Bytes> bytes;
    try {
        auto loading = loader_(attachment_);
        bytes = co_await std::move(loading);
    } catch (...) {
        // Any exception ends here with bytes still unset, which becomes unavailable below. Only
        // the exception's type is logged.
        qDebug().noquote()
            << QStringLiteral("sticker message load failed (%1)").arg(currentExceptionTypeName());
    }
    if (!self)
        co_return;
    // An empty array from a load that succeeded still counts as a value, so decodablePicture
    // judges it.
    if (!bytes) {
        state_ = State::unavailable;
    } else if (!decodablePicture(*bytes)) {
        state_ = State::cantShow;
    } else {
        bytes_ = *bytes;
        state_ = State::loaded;
    }
    emit changed();
}

void StickerMessageModel::longPress() {
    // Asks for the store now, so the sheet doesn't open with nowhere to keep the picture; keepNow
    // asks again, as the answer may have changed by then.
    if (!keepable() || !store_ || !store_())
        return;
    sheetOpen_ = true;
    emit changed();
}

void StickerMessageModel::dismissKeep() {
    if (!sheetOpen_)
        return;
    sheetOpen_ = false;
    emit changed();
}

void StickerMessageModel::keep() {
    detach(this, keepNow(), QStringLiteral("keep sticker"));
}

QCoro::Task<void> StickerMessageModel::keepNow() {
    // The open sheet is the permit for one keep. It is cleared before the first await, so a second
    // tap returns here.
    if (!sheetOpen_)
        co_return;
    sheetOpen_ = false;
    emit changed();
    ExpressionStore* store = store_ ? store_() : nullptr;
    if (!store || state_ != State::loaded)
        co_return;
    // Copied before the await, since the model may be gone after it. If the store throws, the
    // confirmation is never said.
    const std::function<void(const QString&)> say = say_;
    const QString done = gif_ ? texts_.gifSaved() : texts_.stickerAddedFavourite();
    if (gif_) {
        auto keeping = store->usedGif(bytes_, attachment_.mime);
        co_await std::move(keeping);
    } else {
        auto keeping = store->addFavourite(bytes_, attachment_.mime);
        co_await std::move(keeping);
    }
    if (say)
        say(done);
}
