/*
 * Declares the model a settings page binds to, with values going out through properties and user
 * actions coming in through invokable methods. The changing values share one signal, so a single
 * emit makes the page read them all again. Call start first: until its answer arrives, loaded is
 * false and the other values are defaults. A failed change reaches the user through the Say
 * callback, not through a property.
 */
#pragma once

#include <QCoro/QCoroFwd>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <functional>
#include <optional>

class DiscoverApi;
class DiscoverL10n;

// The acting profile's audience settings: private, who may comment, downloads (adults only) and
// the way to its blocked words. Read once on opening; every change is sent at once and shown
// before the answer, and a failed one puts back the values from just before it.
class CreatorSettingsScreen final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString backText READ backText CONSTANT)
    Q_PROPERTY(QString privateText READ privateText CONSTANT)
    Q_PROPERTY(QString privateHint READ privateHint CONSTANT)
    Q_PROPERTY(QString blockedText READ blockedText CONSTANT)
    Q_PROPERTY(QString blockedHint READ blockedHint CONSTANT)
    Q_PROPERTY(QString commentsTitle READ commentsTitle CONSTANT)
    Q_PROPERTY(QString downloadText READ downloadText CONSTANT)
    Q_PROPERTY(QString downloadHint READ downloadHint CONSTANT)
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(bool privateOn READ privateOn NOTIFY changed)
    Q_PROPERTY(bool downloadOn READ downloadOn NOTIFY changed)
    Q_PROPERTY(bool downloadEnabled READ downloadEnabled NOTIFY changed)
    // Per choice: "key", "value", "label", "checked".
    Q_PROPERTY(QVariantList commentChoices READ commentChoices NOTIFY changed)

public:
    using Say = std::function<void(const QString&)>;
    using Open = std::function<void()>;

    // The client may go away before the screen, but texts may not. An empty say or
    // openBlockedWords is allowed and is simply not called.
    CreatorSettingsScreen(DiscoverApi& client, const DiscoverL10n& texts, Say say,
                          Open openBlockedWords, QObject* parent = nullptr);
    ~CreatorSettingsScreen() override;

    QCoro::Task<void> load();
    // An empty argument leaves that setting as it is. The adult check for downloads sits in
    // switchDownload, not here.
    QCoro::Task<void> set(std::optional<QString> comments, std::optional<bool> download);
    QCoro::Task<void> setPrivate(bool on);
    Q_INVOKABLE void start();
    Q_INVOKABLE void chooseComments(const QString& value);
    Q_INVOKABLE void switchDownload(bool on);
    Q_INVOKABLE void switchPrivate(bool on);
    Q_INVOKABLE void openBlockedWords();
    Q_INVOKABLE void close();

    const QString& comments() const { return comments_; }

    QString title() const;
    QString backText() const;
    QString privateText() const;
    QString privateHint() const;
    QString blockedText() const;
    QString blockedHint() const;
    QString commentsTitle() const;
    QString downloadText() const;
    QString downloadHint() const;
    bool loaded() const { return loaded_; }
    bool privateOn() const { return private_; }
    bool downloadOn() const { return download_; }
    // Governs switching alone; downloadOn still shows the loaded value when this is false.
    bool downloadEnabled() const { return adult_; }
    QVariantList commentChoices() const;

signals:
    void changed();

private:
    // Turns null when the client is destroyed; load, set and setPrivate test it before they begin.
    QPointer<DiscoverApi> client_;
    const DiscoverL10n& texts_;
    Say say_;
    Open openBlockedWords_;
    bool loaded_ = false;
    // Raised by close and read after a wait, to drop what arrives late.
    bool closed_ = false;
    bool adult_ = false;
    // Holds the value sent to the server, not the label shown for it.
    QString comments_ = QStringLiteral("everyone");
    bool download_ = false;
    bool private_ = false;
};
