/*
 * Declares the model behind a sticker or GIF in a message. The kind is fixed at construction, so
 * sizes and labels are constant, while the state, the bytes and the keep sheet share one changed
 * signal. load and keep are the fire-and-forget entries for the view; loadNow and keepNow do the
 * same work as tasks that can be awaited.
 */
#pragma once

#include "chat/attachment.h"
#include "platform/bytes.h"

#include <QCoro/QCoroFwd>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class ExpressionStore;
class MediaL10n;

// A sticker or GIF inside a message: loaded once, shown fitted, kept with a long press.
class StickerMessageModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString state READ state NOTIFY changed)
    Q_PROPERTY(bool gif READ gif CONSTANT)
    Q_PROPERTY(int side READ side CONSTANT)
    Q_PROPERTY(int loadingHeight READ loadingHeight CONSTANT)
    Q_PROPERTY(int radius READ radius CONSTANT)
    Q_PROPERTY(QString label READ label CONSTANT)
    // The line instead of the picture: unavailable (italic) or can't show.
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(bool messageItalic READ messageItalic NOTIFY changed)
    Q_PROPERTY(QByteArray bytes READ bytes NOTIFY changed)
    Q_PROPERTY(bool keepable READ keepable NOTIFY changed)
    Q_PROPERTY(bool keepSheetOpen READ keepSheetOpen NOTIFY changed)
    Q_PROPERTY(QString keepText READ keepText CONSTANT)
    Q_PROPERTY(QString keepIcon READ keepIcon CONSTANT)

public:
    static constexpr int kGifSide = 240;
    static constexpr int kStickerSide = 160;
    static constexpr int kGifRadius = 14;

    // Starts at loading and changes once, to one of the other three.
    enum class State { loading, unavailable, cantShow, loaded };

    using Loader = std::function<QCoro::Task<Bytes>(Attachment)>;
    // The running chat's store, or none.
    using StoreSource = std::function<ExpressionStore*()>;

    // Without texts, the catalogue of an empty BuildContext is used.
    StickerMessageModel(Loader loader, Attachment attachment, StoreSource store,
                        std::function<void(const QString&)> say, const MediaL10n* texts = nullptr,
                        QObject* parent = nullptr);
    ~StickerMessageModel() override;

    State stateValue() const { return state_; }
    QString state() const;
    bool gif() const { return gif_; }
    int side() const { return gif_ ? kGifSide : kStickerSide; }
    // Three quarters of the side: 180 for a GIF, 120 for a sticker.
    int loadingHeight() const { return side() * 3 / 4; }
    int radius() const { return gif_ ? kGifRadius : 0; }
    QString label() const;
    QString message() const;
    bool messageItalic() const { return state_ == State::unavailable; }
    // Empty until the state is loaded, and also when the bytes arrived but could not be decoded.
    QByteArray bytes() const { return bytes_; }
    bool keepable() const { return state_ == State::loaded; }
    bool keepSheetOpen() const { return sheetOpen_; }
    QString keepText() const;
    QString keepIcon() const;

    // The first call starts the one load; later ones do nothing.
    Q_INVOKABLE void load();
    QCoro::Task<void> loadNow();
    // Opens the keep sheet when loaded and a store exists.
    Q_INVOKABLE void longPress();
    Q_INVOKABLE void keep();
    Q_INVOKABLE void dismissKeep();
    QCoro::Task<void> keepNow();

signals:
    void changed();

private:
    Loader loader_;
    Attachment attachment_;
    StoreSource store_;
    std::function<void(const QString&)> say_;
    // Held by reference, so the catalogue must outlive the model.
    const MediaL10n& texts_;
    // Must stay declared after attachment_: members are initialised in this order, and its
    // initialiser reads attachment_.kind.
    bool gif_;
    // Never reset, so a failed load is not tried again by this model.
    bool started_ = false;
    bool sheetOpen_ = false;
    State state_ = State::loading;
    // Set together with State::loaded; keepNow passes these bytes to the store.
    QByteArray bytes_;
};
