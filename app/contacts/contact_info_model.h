#pragma once

#include "l10n/catalogue.h"
#include "shell/window_sayer.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>

class ChatPrivacyModel;
class ChatScreenEngine;
class Clock;
class MuteTileModel;
class ReportDialogModel;
class Timers;

// The info screen of a direct chat: who the other person is, mute, the chat's switches, the
// safety number, and blocking and reporting. It reads the engine on every change.
class ContactInfoModel : public QObject, public WindowSayer {
    Q_OBJECT
    Q_PROPERTY(bool exists READ exists NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString backTooltip READ backTooltip NOTIFY changed)
    Q_PROPERTY(QString peerId READ peerId NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(QString initials READ initials NOTIFY changed)
    Q_PROPERTY(QColor fill READ fill NOTIFY changed)
    Q_PROPERTY(QString photo READ photo NOTIFY changed)
    Q_PROPERTY(bool handleShown READ handleShown NOTIFY changed)
    Q_PROPERTY(QString handle READ handle NOTIFY changed)
    Q_PROPERTY(bool aboutShown READ aboutShown NOTIFY changed)
    Q_PROPERTY(QString about READ about NOTIFY changed)
    Q_PROPERTY(QObject* mute READ mute CONSTANT)
    // The shared-media preview; none until the tab hands one.
    Q_PROPERTY(QObject* shared READ shared NOTIFY sharedChanged)
    Q_PROPERTY(QObject* privacy READ privacy CONSTANT)
    Q_PROPERTY(bool safetyShown READ safetyShown NOTIFY changed)
    Q_PROPERTY(QString safetyTitle READ safetyTitle NOTIFY changed)
    Q_PROPERTY(QString safetyHint READ safetyHint NOTIFY changed)
    Q_PROPERTY(bool blockShown READ blockShown NOTIFY changed)
    Q_PROPERTY(bool blocked READ blocked NOTIFY changed)
    Q_PROPERTY(QString blockIcon READ blockIcon NOTIFY changed)
    Q_PROPERTY(QString blockText READ blockText NOTIFY changed)
    Q_PROPERTY(bool reportShown READ reportShown NOTIFY changed)
    Q_PROPERTY(QString reportText READ reportText NOTIFY changed)
    // the block confirmation
    Q_PROPERTY(QString blockDialogTitle READ blockDialogTitle NOTIFY changed)
    Q_PROPERTY(QString blockDialogBody READ blockDialogBody NOTIFY changed)
    Q_PROPERTY(QString cancelText READ cancelText NOTIFY changed)
    Q_PROPERTY(QString blockConfirmText READ blockConfirmText NOTIFY changed)

public:
    ContactInfoModel(ChatScreenEngine& engine, QString conversationId, BuildContext ctx,
                     Clock& clock, Timers& timers, QObject* parent = nullptr);
    ~ContactInfoModel() override;

    const QString& conversationId() const { return id_; }
    // False once the thread is gone: the page keeps only its way back.
    bool exists() const;
    QString title() const;
    QString backTooltip() const;
    // The other member, or me in a chat where I am the only member.
    QString peerId() const;
    QString name() const;
    QString initials() const;
    QColor fill() const;
    QString photo() const;
    // Only when it differs from the name, so nobody is named twice.
    bool handleShown() const;
    QString handle() const;
    bool aboutShown() const { return !about().isEmpty(); }
    QString about() const;
    QObject* mute() const;
    QObject* shared() const { return shared_; }
    // Takes the preview as a child.
    void setShared(QObject* section);
    QObject* privacy() const;
    MuteTileModel* muteModel() const { return mute_; }
    ChatPrivacyModel* privacyModel() const { return privacy_; }
    bool safetyShown() const;
    QString safetyTitle() const;
    QString safetyHint() const;
    // Blocking or reporting yourself makes no sense: both rows go in a chat with yourself.
    bool blockShown() const;
    bool blocked() const;
    QString blockIcon() const;
    QString blockText() const;
    bool reportShown() const { return blockShown(); }
    QString reportText() const;
    QString blockDialogTitle() const;
    QString blockDialogBody() const;
    QString cancelText() const;
    QString blockConfirmText() const;

    // Unblocks at once; asks first before a block.
    Q_INVOKABLE void tapBlock();
    Q_INVOKABLE void confirmBlock();
    // The report dialog, with blocking preset on and no messages counted.
    Q_INVOKABLE void tapReport();
    Q_INVOKABLE void tapSafety();

signals:
    void sharedChanged();
    void changed();
    void blockConfirmAsked();
    void reportPresented(ReportDialogModel* dialog);
    // The safety number of the peer; the tab pushes its page.
    void safetyRequested(const QString& conversationId);

private:
    QPointer<ChatScreenEngine> engine_;
    QString id_;
    BuildContext ctx_;
    MuteTileModel* mute_;
    ChatPrivacyModel* privacy_;
    QPointer<QObject> shared_;
};
