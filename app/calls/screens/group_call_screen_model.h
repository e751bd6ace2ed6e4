#pragma once

#include "calls/screens/call_screen_host.h"
#include "calls/screens/call_screen_model.h"
#include "calls/screens/group_call_view.h"

#include <QCoro/QCoroFwd>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

class GroupCallManager;
struct GroupCallSession;

// The group call page: the ringing view or the in-call view with its tiles, controls and people
// sheet. Like the one-to-one page it counts itself among the open call screens and closes 1.5 s
// after the call went or ended.
class GroupCallScreenModel : public QObject {
    Q_OBJECT
    // "empty", "ringing" or "inCall".
    Q_PROPERTY(QString view READ view NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QString startedBy READ startedBy NOTIFY changed)
    Q_PROPERTY(QString encrypted READ encrypted NOTIFY changed)
    Q_PROPERTY(bool live READ live NOTIFY changed)
    Q_PROPERTY(QString minimizeTip READ minimizeTip NOTIFY changed)
    Q_PROPERTY(QString peopleTip READ peopleTip NOTIFY changed)
    Q_PROPERTY(bool videoFull READ videoFull NOTIFY changed)
    Q_PROPERTY(QString videoFullText READ videoFullText NOTIFY changed)
    Q_PROPERTY(bool waiting READ waiting NOTIFY changed)
    Q_PROPERTY(QString waitingText READ waitingText NOTIFY changed)
    // {key, id, name, initials, fill, video, muted, mirror, speaking, label, track}
    Q_PROPERTY(QVariantList tiles READ tiles NOTIFY changed)
    Q_PROPERTY(QVariantList controls READ controls NOTIFY changed)
    Q_PROPERTY(bool peopleOpen READ peopleOpen NOTIFY changed)
    Q_PROPERTY(QString peopleTitle READ peopleTitle NOTIFY changed)
    // {name, initials, fill, muted, camera}
    Q_PROPERTY(QVariantList people READ people NOTIFY changed)
    Q_PROPERTY(bool closing READ closing NOTIFY changed)

public:
    GroupCallScreenModel(GroupCallManager* manager, CallNames names, CallsContext context,
                         const Clock& clock, Timers& timers, NativeChannels* channels = nullptr,
                         QObject* parent = nullptr);
    ~GroupCallScreenModel() override;

    QString view() const;
    QString name() const;
    QString status() const;
    QString startedBy() const;
    QString encrypted() const;
    bool live() const;
    QString minimizeTip() const;
    QString peopleTip() const;
    bool videoFull() const;
    QString videoFullText() const;
    bool waiting() const;
    QString waitingText() const;
    QList<GroupTile> tileList() const;
    QVariantList tiles() const;
    QList<CallControl> controlList() const;
    QVariantList controls() const;
    bool peopleOpen() const { return peopleOpen_; }
    QString peopleTitle() const;
    QVariantList people() const;
    bool closing() const;
    int peopleCount() const;

    // The grid for the area the tiles have: {columns, rows, cellWidth, cellHeight, gap}.
    Q_INVOKABLE QVariantMap grid(double width, double height) const;
    Q_INVOKABLE void shown();
    Q_INVOKABLE void press(const QString& key);
    Q_INVOKABLE void minimize();
    Q_INVOKABLE void openPeople();
    Q_INVOKABLE void closePeople();

    static bool opened();
    static void setOpened(GroupCallScreenModel* model);

signals:
    void changed();
    void closeRequested();

private:
    const GroupCallSession* call() const;
    const CallsL10n& texts() const;
    QString ownIdentity() const;
    QString endedText() const;
    void onChanged();
    QCoro::Task<void> toggleCamera(bool on);

    QPointer<GroupCallManager> manager_;
    CallNames names_;
    CallsContext context_;
    const Clock& clock_;
    CallPageLife* life_;
    mutable InitialsCache initials_;
    bool peopleOpen_ = false;
};

QCoro::Task<void> openGroupCallScreen(QObject* navigator, GroupCallManager* manager,
                                      ChatEngine* engine);
