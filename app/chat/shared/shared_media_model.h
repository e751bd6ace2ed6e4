#pragma once

#include "chat/attachment.h"
#include "l10n/catalogue.h"
#include "shell/window_sayer.h"

#include <QAbstractListModel>
#include <QCoro/QCoroFwd>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>

class ChatScreenEngine;
class Clock;
class ShortTimes;
class QUrl;
class ThumbCache;
class VoiceMessageModel;
struct ChatMessage;
struct SharedInChat;

// Opens a web address outside the app; true when it opened. Replaceable for the whole process:
// by default it asks the url launcher channel, which opens http and https addresses only.
using OpenLink = std::function<QCoro::Task<bool>(QUrl)>;
OpenLink& openLink();

// The shared-media preview of an info screen: the count and up to four newest pictures that are
// no video notes.
class SharedSectionModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString countText READ countText NOTIFY changed)
    Q_PROPERTY(QStringList thumbs READ thumbs NOTIFY changed)

public:
    static constexpr int kThumbs = 4;
    SharedSectionModel(ChatScreenEngine& engine, QString conversationId, BuildContext ctx,
                       QObject* parent = nullptr);
    QString title() const;
    QString countText() const;
    // Message ids of the thumbnails, newest first.
    QStringList thumbs() const;
    int total() const;
    // The thumbnail (a SharedThumb) of one of the thumbs.
    Q_INVOKABLE QObject* thumb(const QString& messageId);
    Q_INVOKABLE void open();

signals:
    void changed();
    void openAsked(const QString& conversationId);

private:
    QPointer<ChatScreenEngine> engine_;
    QString conversationId_;
    BuildContext ctx_;
    ThumbCache* cache_;
    mutable std::optional<QStringList> thumbs_;
};

// One tab's rows for its view, as a single "modelData" role. A row is worded only when a view
// asks for it, so a chat with thousands of shared items costs only its visible rows.
class SharedRows : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int length READ length NOTIFY lengthChanged)

public:
    using Word = std::function<QVariantMap(int row)>;
    using QAbstractListModel::QAbstractListModel;

    void reset(int count, Word word);
    int length() const { return count_; }
    QVariantMap row(int row) const { return word_ ? word_(row) : QVariantMap(); }
    // Every row worded, in order.
    QVariantList all() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void lengthChanged();

private:
    int count_ = 0;
    Word word_;
};

// Everything shared in a chat, in four lists worded for the tabs, rebuilt on every change of the
// engine against one reading of the clock.
class SharedMediaModel : public QObject, public WindowSayer {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString backTooltip READ backTooltip NOTIFY changed)
    Q_PROPERTY(QVariantList tabs READ tabs NOTIFY changed)
    // SharedRows, one per tab.
    Q_PROPERTY(QObject* media READ mediaRows CONSTANT)
    Q_PROPERTY(QObject* documents READ documentRows CONSTANT)
    Q_PROPERTY(QObject* links READ linkRows CONSTANT)
    Q_PROPERTY(QObject* voice READ voiceRows CONSTANT)
    Q_PROPERTY(QString snack READ snack NOTIFY snackChanged)

public:
    // One worded row: "key" (media-, document-, link-, voice- + message id or link index),
    // "id" (message id), "text", "detail", "time", "label" and, for links, "link".
    SharedMediaModel(ChatScreenEngine& engine, QString conversationId, BuildContext ctx,
                     Clock& clock, QObject* parent = nullptr);
    ~SharedMediaModel() override;

    QString title() const;
    QString backTooltip() const;
    QVariantList tabs() const; // key, text, empty text
    SharedRows* mediaRows() const { return media_; }
    SharedRows* documentRows() const { return documents_; }
    SharedRows* linkRows() const { return links_; }
    SharedRows* voiceRows() const { return voice_; }
    // Every row of a tab, worded.
    QVariantList media() const { return media_->all(); }
    QVariantList documents() const { return documents_->all(); }
    QVariantList links() const { return links_->all(); }
    QVariantList voice() const { return voice_->all(); }
    QString snack() const { return snack_; }

    // How a video of a protected chat is played; without one such a save says saving is off.
    void setProtectedPlayer(std::function<void(QString file, QString title)> player) {
        protectedPlayer_ = std::move(player);
    }
    // A document's save: a copy of any size where the user chooses; in a protected chat the
    // protected viewer opens instead and nothing is written.
    QCoro::Task<void> saveNow(QString messageId);
    Q_INVOKABLE void save(const QString& messageId);
    QCoro::Task<void> openLinkNow(int index);
    Q_INVOKABLE void open(int index);
    Q_INVOKABLE void copyLink(int index);
    // A media cell's thumbnail (a SharedThumb), loaded once for the screen's life.
    Q_INVOKABLE QObject* thumb(const QString& messageId);
    // Asks for the full-screen viewer of a media message.
    Q_INVOKABLE void openMedia(const QString& messageId);
    // The player of a voice row, made on first ask and kept with the screen.
    Q_INVOKABLE QObject* voicePlayer(const QString& messageId);
    // The media message as the chat holds it now; none when it is gone.
    std::optional<ChatMessage> mediaMessage(const QString& messageId) const;

signals:
    void changed();
    void snackChanged();
    void protectedOpenAsked(const QString& messageId);
    void mediaAsked(const QString& messageId);

private:
    void rebuild();
    void say(const QString& text);

    QPointer<ChatScreenEngine> engine_;
    QString conversationId_;
    BuildContext ctx_;
    Clock& clock_;
    SharedRows* media_;
    SharedRows* documents_;
    SharedRows* links_;
    SharedRows* voice_;
    // What the rows are worded from, as of the last rebuild.
    std::shared_ptr<const SharedInChat> shared_;
    std::shared_ptr<const ShortTimes> times_;
    ThumbCache* thumbs_;
    QHash<QString, Attachment> voiceAttachments_;
    QHash<QString, VoiceMessageModel*> voicePlayers_;
    std::function<void(QString, QString)> protectedPlayer_;
    QString snack_;
};
