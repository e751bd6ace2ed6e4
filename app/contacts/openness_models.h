/*
 * Holds the state a view binds to for a group's openness entries and for the form that edits them.
 * Most properties share one changed() signal, so a single change makes the view read them all
 * again. The section opens nothing itself: its signals carry the conversation id to whoever
 * listens. The settings form gathers edits through its setters and sends them together on save().
 */
#pragma once

#include "l10n/catalogue.h"
#include "shell/window_sayer.h"

#include <QCoro/QCoroFwd>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

// Declarations are enough for the pointers below: a shared_ptr fixes its deleter where it is
// created, so the client's type may stay incomplete here. The .cpp includes both headers.
class ChatScreenEngine;
class HttpMessagingApi;

// The open-group entries of a group's info screen: its openness for everyone, and for admins
// the way to the openness settings, the invite links and, with approval on, the join requests.
class OpenGroupSectionModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString opennessIcon READ opennessIcon NOTIFY changed)
    Q_PROPERTY(QString opennessTitle READ opennessTitle NOTIFY changed)
    Q_PROPERTY(QString opennessSubtitle READ opennessSubtitle NOTIFY changed)
    Q_PROPERTY(bool admin READ admin NOTIFY changed)
    Q_PROPERTY(QString chevron READ chevron NOTIFY changed)
    Q_PROPERTY(QString inviteLinksTitle READ inviteLinksTitle NOTIFY changed)
    Q_PROPERTY(QString inviteLinksHint READ inviteLinksHint NOTIFY changed)
    Q_PROPERTY(bool showJoinRequests READ showJoinRequests NOTIFY changed)
    Q_PROPERTY(QString joinRequestsTitle READ joinRequestsTitle NOTIFY changed)

public:
    // The engine must exist at construction but may go first later; the conversation stays the
    // same for the model's whole life.
    OpenGroupSectionModel(ChatScreenEngine& engine, QString conversationId, BuildContext ctx,
                          QObject* parent = nullptr);

    // True as soon as the engine knows the conversation, whether or not the group is open.
    bool shown() const;
    // False also covers a missing record, an unknown conversation and an engine that is gone.
    bool isPublic() const;
    // One of two names, "globe" or "lock"; the view must have an icon for both.
    QString opennessIcon() const;
    QString opennessTitle() const;
    QString opennessSubtitle() const;
    bool admin() const;
    QString chevron() const;
    QString inviteLinksTitle() const;
    QString inviteLinksHint() const;
    // Needs both an admin and join approval in the group's record.
    bool showJoinRequests() const;
    QString joinRequestsTitle() const;

    // Taps: only an admin's reach anywhere.
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void openInviteLinks();
    Q_INVOKABLE void openJoinRequests();

signals:
    void changed();
    // Like the two signals after it, emitted only once the matching check has passed, so a
    // listener can open the screen directly.
    void settingsAsked(const QString& conversationId);
    void inviteLinksAsked(const QString& conversationId);
    void joinRequestsAsked(const QString& conversationId);

private:
    // Turns null when the engine is destroyed, so each use has to test it first.
    QPointer<ChatScreenEngine> engine_;
    QString conversationId_;
    BuildContext ctx_;
};

// Who can join a group, its public name and description and join approval: read once from the
// group's openness record, saved with the texts trimmed.
class OpenGroupSettingsModel : public QObject, public WindowSayer {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString backTooltip READ backTooltip NOTIFY changed)
    Q_PROPERTY(bool isPublic READ isPublic WRITE setPublic NOTIFY changed)
    Q_PROPERTY(QString privateText READ privateText NOTIFY changed)
    Q_PROPERTY(QString publicText READ publicText NOTIFY changed)
    Q_PROPERTY(QString choiceHint READ choiceHint NOTIFY changed)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(QString nameLabel READ nameLabel NOTIFY changed)
    Q_PROPERTY(QString nameHint READ nameHint NOTIFY changed)
    Q_PROPERTY(int nameLimit READ nameLimit CONSTANT)
    Q_PROPERTY(QString about READ about WRITE setAbout NOTIFY changed)
    Q_PROPERTY(QString aboutLabel READ aboutLabel NOTIFY changed)
    Q_PROPERTY(int aboutLimit READ aboutLimit CONSTANT)
    Q_PROPERTY(bool approval READ approval WRITE setApproval NOTIFY changed)
    Q_PROPERTY(QString approvalTitle READ approvalTitle NOTIFY changed)
    Q_PROPERTY(QString approvalHint READ approvalHint NOTIFY changed)
    Q_PROPERTY(QString saveText READ saveText NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(QString snack READ snack NOTIFY snackChanged)

public:
    // Used both by the setter that cuts the text and by the property the view reads, so field and
    // model agree on one limit. The same holds for the description's limit.
    static constexpr int kNameLimit = 60;
    static constexpr int kAboutLimit = 300;

    // The client may be null: the form then still shows and edits, but saving does nothing.
    OpenGroupSettingsModel(std::shared_ptr<HttpMessagingApi> client, ChatScreenEngine& engine,
                           QString conversationId, BuildContext ctx, QObject* parent = nullptr);

    QString title() const;
    QString backTooltip() const;
    bool isPublic() const { return public_; }
    void setPublic(bool on);
    QString privateText() const;
    QString publicText() const;
    QString choiceHint() const;
    // The text as edited, outer spaces included; trimming happens only on the way to the server.
    QString name() const { return name_; }
    void setName(const QString& text);
    QString nameLabel() const;
    QString nameHint() const;
    int nameLimit() const { return kNameLimit; }
    QString about() const { return about_; }
    void setAbout(const QString& text);
    QString aboutLabel() const;
    int aboutLimit() const { return kAboutLimit; }
    bool approval() const { return approval_; }
    void setApproval(bool on);
    QString approvalTitle() const;
    QString approvalHint() const;
    QString saveText() const;
    // True from the start of a save until it fails or the reconciliation after it ends.
    bool saving() const { return saving_; }
    QString snack() const { return snack_; }

    // For the view, which cannot await: it starts saveNow() and returns without waiting for the
    // result.
    Q_INVOKABLE void save();
    // A refused or failed request does not reach the awaiting caller as an exception; it ends as a
    // snack text. Success is told by closed().
    QCoro::Task<void> saveNow();

signals:
    void changed();
    void snackChanged();
    // Saved: the screen leaves.
    void closed();

private:
    // Stores the text before signalling, so a view reading snack() in its handler gets the new
    // one.
    void say(const QString& text);

    // Shared, so a running save keeps the client alive even after this model is gone.
    std::shared_ptr<HttpMessagingApi> client_;
    QPointer<ChatScreenEngine> engine_;
    QString conversationId_;
    BuildContext ctx_;
    // These four hold the unsaved edits; the constructor fills them from the engine's thread.
    bool public_ = false;
    bool approval_ = false;
    QString name_;
    QString about_;
    // Guards against overlapping saves; it is set before the first wait and cleared on both
    // outcomes while the model lives.
    bool saving_ = false;
    QString snack_;
};
