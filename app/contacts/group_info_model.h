#pragma once

#include "l10n/catalogue.h"
#include "shell/window_sayer.h"

#include <QAbstractListModel>
#include <QColor>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>

class ChatPrivacyModel;
class ChatScreenEngine;
class Clock;
class MuteTileModel;
class Timers;
class TopicsNavigator;
class TopicsTileModel;

// What a member of a group may do on its info screen. The server decides in the end; this
// only decides what the screen offers.
enum class GroupAction { rename, addMember, removeMember, leave, openSafety };
// `ownRow` and `ready` matter for the row actions only.
bool groupMay(GroupAction action, bool admin, bool ownRow, bool ready);

// One member row of the group info screen.
struct MemberRow {
    QString accountId;
    QString title;
    QString subtitle;
    QString initials;
    QColor fill;
    QString photo;
    bool removable = false;
    QString removeTooltip;
    bool opensSafety = false;
    friend bool operator==(const MemberRow&, const MemberRow&) = default;
};

// The info screen of a group: its name and size, mute, permissions, topics, and the members
// with their roles, as one list model of member rows beside properties. Rebuilt on every
// engine change; admins rename, add and remove, everyone can leave.
class GroupInfoModel : public QAbstractListModel, public WindowSayer {
    Q_OBJECT
    Q_PROPERTY(bool exists READ exists NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString backTooltip READ backTooltip NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(QString countText READ countText NOTIFY changed)
    Q_PROPERTY(QObject* mute READ mute CONSTANT)
    // The shared-media preview; none until the tab hands one.
    Q_PROPERTY(QObject* shared READ shared NOTIFY sharedChanged)
    Q_PROPERTY(QObject* privacy READ privacy CONSTANT)
    Q_PROPERTY(QObject* tile READ tile CONSTANT)
    // The open-group entries; none while the tab has no messaging client.
    Q_PROPERTY(QObject* openGroup READ openGroup NOTIFY openGroupChanged)
    Q_PROPERTY(bool renameShown READ renameShown NOTIFY changed)
    Q_PROPERTY(QString renameText READ renameText NOTIFY changed)
    Q_PROPERTY(QString membersHeader READ membersHeader NOTIFY changed)
    Q_PROPERTY(bool addShown READ addShown NOTIFY changed)
    Q_PROPERTY(QString addText READ addText NOTIFY changed)
    Q_PROPERTY(bool hiddenShown READ hiddenShown NOTIFY changed)
    Q_PROPERTY(QString hiddenText READ hiddenText NOTIFY changed)
    Q_PROPERTY(QString leaveText READ leaveText NOTIFY changed)
    // the rename and leave dialogs
    Q_PROPERTY(QString renameTitle READ renameTitle NOTIFY changed)
    Q_PROPERTY(QString renameInitial READ renameInitial NOTIFY changed)
    Q_PROPERTY(int renameLimit READ renameLimit CONSTANT)
    Q_PROPERTY(QString saveText READ saveText NOTIFY changed)
    Q_PROPERTY(QString cancelText READ cancelText NOTIFY changed)
    Q_PROPERTY(QString leaveTitle READ leaveTitle NOTIFY changed)
    Q_PROPERTY(QString leaveBody READ leaveBody NOTIFY changed)
    Q_PROPERTY(QString leaveConfirmText READ leaveConfirmText NOTIFY changed)
    Q_PROPERTY(QString addSheetTitle READ addSheetTitle NOTIFY changed)
    Q_PROPERTY(QString addSheetAction READ addSheetAction NOTIFY changed)

public:
    enum Role {
        AccountIdRole = Qt::UserRole + 1,
        TitleRole,
        SubtitleRole,
        InitialsRole,
        FillRole,
        PhotoRole,
        RemovableRole,
        RemoveTooltipRole,
        OpensSafetyRole,
    };
    static constexpr int kNameLimit = 100;

    GroupInfoModel(ChatScreenEngine& engine, QString conversationId, BuildContext ctx, Clock& clock,
                   Timers& timers, TopicsNavigator* navigator, QObject* parent = nullptr);
    ~GroupInfoModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QString& conversationId() const { return id_; }
    const QList<MemberRow>& members() const { return rows_; }
    bool exists() const;
    bool admin() const;
    QString title() const;
    QString backTooltip() const;
    QString name() const;
    // Every member of the record, also while the list is hidden from me.
    QString countText() const;
    QObject* mute() const;
    QObject* shared() const { return shared_; }
    // Takes the preview as a child.
    void setShared(QObject* section);
    QObject* privacy() const;
    QObject* tile() const;
    QObject* openGroup() const { return openGroup_; }
    // Takes the section as a child.
    void setOpenGroup(QObject* section);
    MuteTileModel* muteModel() const { return mute_; }
    ChatPrivacyModel* privacyModel() const { return privacy_; }
    bool renameShown() const;
    QString renameText() const;
    QString membersHeader() const;
    bool addShown() const;
    QString addText() const;
    bool hiddenShown() const;
    QString hiddenText() const;
    QString leaveText() const;
    QString renameTitle() const;
    QString renameInitial() const;
    int renameLimit() const { return kNameLimit; }
    QString saveText() const;
    QString cancelText() const;
    QString leaveTitle() const;
    QString leaveBody() const;
    QString leaveConfirmText() const;
    QString addSheetTitle() const;
    QString addSheetAction() const;

    // Reads every row again from the engine.
    void rebuild();

    Q_INVOKABLE void askRename();
    // The dialog's text; a blank one changes nothing.
    Q_INVOKABLE void rename(const QString& text);
    Q_INVOKABLE void askAddMember();
    // The person picked in the add sheet, with the username it was found by (empty if none).
    Q_INVOKABLE void addMember(const QString& accountId, const QString& username);
    Q_INVOKABLE void remove(const QString& accountId);
    Q_INVOKABLE void askLeave();
    Q_INVOKABLE void confirmLeave();
    Q_INVOKABLE void tapMember(const QString& accountId);

signals:
    void sharedChanged();
    void openGroupChanged();
    void changed();
    void renameAsked();
    void addMemberAsked();
    void leaveAsked();
    // Leaving worked: the tab goes back to its first page.
    void left();
    void safetyRequested(const QString& conversationId, const QString& memberId);

private:
    MemberRow rowOf(const QString& accountId, const QSet<QString>& admins, bool admin,
                    bool ready) const;
    void guard(QCoro::Task<void> action, QString what, std::function<void()> done = {});

    QPointer<ChatScreenEngine> engine_;
    QString id_;
    BuildContext ctx_;
    MuteTileModel* mute_;
    ChatPrivacyModel* privacy_;
    TopicsTileModel* tile_;
    QPointer<QObject> openGroup_;
    QList<MemberRow> rows_;
    QPointer<QObject> shared_;
};
