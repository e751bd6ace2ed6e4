#pragma once

#include "chat/chat_types.h"
#include "l10n/catalogue.h"

#include <QCoro/QCoroFwd>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QUrl>

class ChatScreenEngine;
class Clock;
class VideoNoteModel;

// One shared picture or video note full screen, titled with its sender and time, kept out of
// screen captures exactly when its chat is protected.
class MediaViewerModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString backTooltip READ backTooltip CONSTANT)
    Q_PROPERTY(bool isProtected READ isProtected NOTIFY protectionChanged)
    Q_PROPERTY(bool videoNote READ videoNote CONSTANT)
    Q_PROPERTY(QObject* note READ noteObject CONSTANT)
    // "loading", "unavailable" or "shown".
    Q_PROPERTY(QString state READ state NOTIFY changed)
    Q_PROPERTY(QUrl source READ source NOTIFY changed)
    Q_PROPERTY(QSize pictureSize READ pictureSize NOTIFY changed)
    Q_PROPERTY(QString label READ label CONSTANT)
    Q_PROPERTY(QString unavailableText READ unavailableText CONSTANT)

public:
    // The picture is decoded no wider than this.
    static constexpr int kLargestWidth = 4096;
    static constexpr int kNoteDiameter = 300;

    MediaViewerModel(ChatScreenEngine& engine, ChatMessage message, BuildContext ctx, Clock& clock,
                     QObject* parent = nullptr);
    ~MediaViewerModel() override;

    QString title() const { return title_; }
    QString backTooltip() const;
    bool isProtected() const { return protected_; }
    bool videoNote() const { return note_ != nullptr; }
    QObject* noteObject() const;
    QString state() const;
    QUrl source() const { return source_; }
    QSize pictureSize() const { return size_; }
    QString label() const { return label_; }
    QString unavailableText() const;
    const QString& messageId() const { return message_.id; }

    // Opens and decodes the picture once; a video note loads in its own player.
    Q_INVOKABLE void load();
    QCoro::Task<void> loadNow();

signals:
    void changed();
    void protectionChanged();

private:
    enum class State { idle, loading, unavailable, shown };

    QPointer<ChatScreenEngine> engine_;
    ChatMessage message_;
    BuildContext ctx_;
    QString title_;
    QString label_;
    bool protected_ = false;
    VideoNoteModel* note_ = nullptr;
    State state_ = State::idle;
    QUrl source_;
    QSize size_;
    int imageKey_ = 0;
};
