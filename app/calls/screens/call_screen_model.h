#pragma once

#include "calls/screens/call_screen_host.h"

#include <QColor>
#include <QCoro/QCoroFwd>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <optional>

class CallManager;
class VideoTrack;
class WebRtcCallMedia;
struct CallSession;
enum class AudioRoute;

// One round control of a call screen, as QML draws it.
struct CallControl {
    QString key;
    QString label;
    QString hint;
    QString icon;
    // "highlight" (white disc, dark icon), "plain" (translucent), "red" or "teal".
    QString style;
    QVariantMap toMap() const;
};

// The one-to-one call page: what it shows for the call as it stands, its controls, the more sheet
// and the audio chooser. It counts itself among the open call screens after its first frame and
// closes its page 1.5 s after the call went or ended.
class CallScreenModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasCall READ hasCall NOTIFY changed)
    Q_PROPERTY(QString peerId READ peerId NOTIFY changed)
    Q_PROPERTY(QString peerName READ peerName NOTIFY changed)
    Q_PROPERTY(QString peerPhoto READ peerPhoto NOTIFY changed)
    Q_PROPERTY(QString peerInitials READ peerInitials NOTIFY changed)
    Q_PROPERTY(QColor peerFill READ peerFill NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QString encrypted READ encrypted NOTIFY changed)
    Q_PROPERTY(bool showAvatar READ showAvatar NOTIFY changed)
    Q_PROPERTY(bool remoteVideo READ remoteVideo NOTIFY changed)
    // The peer shares the screen: the picture is fitted whole rather than cropped.
    Q_PROPERTY(bool remoteFitWhole READ remoteFitWhole NOTIFY changed)
    Q_PROPERTY(bool preview READ preview NOTIFY changed)
    Q_PROPERTY(int sideMargin READ sideMargin NOTIFY changed)
    Q_PROPERTY(bool minimizable READ minimizable NOTIFY changed)
    Q_PROPERTY(bool ringingIn READ ringingIn NOTIFY changed)
    Q_PROPERTY(QVariantList controls READ controls NOTIFY changed)
    Q_PROPERTY(QObject* localTrack READ localTrackObject NOTIFY changed)
    Q_PROPERTY(QObject* remoteTrack READ remoteTrackObject NOTIFY changed)
    Q_PROPERTY(QString minimizeTip READ minimizeTip NOTIFY changed)
    Q_PROPERTY(QString flipTip READ flipTip NOTIFY changed)
    // "" (none), "more" or "audio"; items are {key, icon, text, note, checked}.
    Q_PROPERTY(QString sheet READ sheet NOTIFY changed)
    Q_PROPERTY(QVariantList sheetItems READ sheetItems NOTIFY changed)
    Q_PROPERTY(bool closing READ closing NOTIFY changed)

public:
    CallScreenModel(CallManager* manager, CallNames names, CallsContext context, const Clock& clock,
                    Timers& timers, NativeChannels* channels = nullptr, QObject* parent = nullptr);
    ~CallScreenModel() override;

    bool hasCall() const;
    QString peerId() const;
    QString peerName() const;
    QString peerPhoto() const;
    QString peerInitials() const;
    QColor peerFill() const;
    QString status() const;
    QString encrypted() const;
    bool showAvatar() const { return hasCall() && !remoteVideo(); }
    bool remoteVideo() const;
    bool remoteFitWhole() const;
    bool preview() const;
    int sideMargin() const { return preview() ? 136 : 16; }
    bool minimizable() const;
    bool ringingIn() const;
    QVariantList controls() const;
    QList<CallControl> controlList() const;
    VideoTrack* localTrack() const;
    VideoTrack* remoteTrack() const;
    QObject* localTrackObject() const;
    QObject* remoteTrackObject() const;
    QString minimizeTip() const;
    QString flipTip() const;
    QString sheet() const { return sheet_; }
    QVariantList sheetItems() const;
    bool closing() const;

    // The media's video, once the media has it: the own camera and the peer's stream.
    void setTracks(VideoTrack* local, VideoTrack* remote);
    // The renderers are ready once the call has media; hosts without media say so themselves,
    // and whether the call has a video path.
    void setRenderersReady(bool ready);
    void setVideoPath(bool on);

    // The page was drawn for the first time.
    Q_INVOKABLE void shown();
    Q_INVOKABLE void press(const QString& key);
    Q_INVOKABLE void minimize();
    Q_INVOKABLE void flip();
    // A sheet row was chosen; an empty key closes the sheet without a choice.
    Q_INVOKABLE void choose(const QString& key);

    // Process-wide: a one-to-one call screen is pushed (until its model goes, or it is cleared).
    static bool pushed();
    static void setPushed(CallScreenModel* model);

    // The route the audio button picks without a sheet (two routes or fewer).
    static AudioRoute nextRoute(const QList<AudioRoute>& routes, std::optional<AudioRoute> current);

signals:
    void changed();
    // The page should leave the navigator (minimize, or the call's outcome was shown).
    void closeRequested();

private:
    const CallSession* call() const;
    bool canVideo() const;
    void onChanged();
    // Takes the peer's video from the call's media as it arrives.
    void followMedia();
    QCoro::Task<void> chooseAudio();
    QCoro::Task<void> attempt(QCoro::Task<void> action, QString failure);
    QString routeName(std::optional<AudioRoute> route) const;
    const CallsL10n& texts() const;

    QPointer<CallManager> manager_;
    CallNames names_;
    CallsContext context_;
    const Clock& clock_;
    CallPageLife* life_;
    QPointer<VideoTrack> localTrack_;
    QPointer<VideoTrack> remoteTrack_;
    QPointer<WebRtcCallMedia> followed_;
    QMetaObject::Connection followedLink_;
    bool renderersReady_ = false;
    std::optional<bool> videoPath_;
    QString sheet_;
    QList<AudioRoute> sheetRoutes_;
};

QString audioRouteIcon(AudioRoute route);
