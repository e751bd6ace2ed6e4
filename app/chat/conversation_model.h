#pragma once

#include "calls/calls_scope.h"
#include "chat/chat_types.h"
#include "chat/composer_model.h"
#include "chat/recording.h"
#include "crypto/verifier.h"
#include "l10n/catalogue.h"
#include "shell/window_sayer.h"

#include <QColor>
#include <QCoro/QCoroFwd>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <functional>
#include <optional>

class AttachmentViewModel;
class ExpressionPanelModel;
class ExpressionStore;
class StickerMessageModel;
class QQuickItem;
enum class SendQuality;
struct EditorRequest;
struct FilterEdits;
class BubbleModel;
class ChatScreenEngine;
class VideoNoteRecorderModel;
class VoiceRecordBarModel;
struct ReportDialogHost;
class Clock;
class FrameClock;
class SafetySource;
class SnackMessenger;
class Timers;

// The account's calls as a conversation reaches them. Given only when a call manager exists.
class ConversationCalls : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ConversationCalls() override;
    virtual QCoro::Task<void> place(CallsContext context, QString conversationId, bool video) = 0;
    // Whether a group call manager exists at all.
    virtual bool hasGroupCalls() const = 0;
    // The group-calls switch of the calls server's configuration.
    virtual bool groupCallsOn() const = 0;
    virtual bool inGroupCall(const QString& conversationId) const = 0;
    virtual QCoro::Task<void> startGroupCall(CallsContext context, QString conversationId,
                                             bool video) = 0;
    virtual QCoro::Task<void> joinGroupCall(CallsContext context, QString conversationId) = 0;

signals:
    // The group call manager changed.
    void changed();
};

// The optional parts of a conversation that this build may lack: the composer's actions, the
// calls and the wallpaper index of the app settings.
struct ConversationFeatures {
    ComposerCallbacks composer;
    // Where a received file is saved (none when the user cancels) and how a protected video is
    // shown. Without a question every save goes through the engine's save-copy path; without a
    // player a protected video says that saving is off.
    std::function<QCoro::Task<std::optional<QString>>(QString suggested)> chooseSaveTarget;
    std::function<void(QString file, QString title)> showProtectedVideo;
    // The sending flow's quality question and filter editor; without them the screen's own
    // quality sheet and an editor that changes nothing.
    std::function<QCoro::Task<std::optional<SendQuality>>(bool isVideo)> askQuality;
    std::function<QCoro::Task<std::optional<FilterEdits>>(EditorRequest)> openEditor;
    // The app settings' automatic photo loading.
    bool autoPhotos = true;
    int wallpaper = 0;
    bool canPop = true;
    ConversationCalls* calls = nullptr;
    // The running chat's emoji, GIF and sticker store; without one there is no panel.
    ExpressionStore* expressions = nullptr;
};

// What the conversation screen shows: app bar, banner, message list, bottom area, context bar
// and composer, all decided here from the engine and the screen's own small state.
class ConversationModel : public QObject, public WindowSayer {
    Q_OBJECT
    Q_PROPERTY(bool backVisible READ backVisible NOTIFY changed)
    Q_PROPERTY(QString backTooltip READ backTooltip NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(bool isGroup READ isGroup NOTIFY changed)
    Q_PROPERTY(QString avatarSeed READ avatarSeed NOTIFY changed)
    Q_PROPERTY(QString avatarInitials READ avatarInitials NOTIFY changed)
    Q_PROPERTY(QColor avatarFill READ avatarFill NOTIFY changed)
    Q_PROPERTY(QString avatarPhoto READ avatarPhoto NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(bool subtitleError READ subtitleError NOTIFY changed)
    Q_PROPERTY(QString subtitleIcon READ subtitleIcon NOTIFY changed)
    Q_PROPERTY(bool shieldVisible READ shieldVisible NOTIFY changed)
    // Whether the screen asks the platform to keep it out of screen captures.
    Q_PROPERTY(bool protectedChat READ shieldVisible NOTIFY changed)
    Q_PROPERTY(QString shieldLabel READ shieldLabel NOTIFY changed)
    Q_PROPERTY(bool timerVisible READ timerVisible NOTIFY changed)
    Q_PROPERTY(QString timerLabel READ timerLabel NOTIFY changed)
    Q_PROPERTY(bool moreVisible READ moreVisible NOTIFY changed)
    Q_PROPERTY(QString moreTooltip READ moreTooltip NOTIFY changed)
    Q_PROPERTY(bool bannerVisible READ bannerVisible NOTIFY changed)
    Q_PROPERTY(QString bannerText READ bannerText NOTIFY changed)
    Q_PROPERTY(QString bottom READ bottomName NOTIFY changed)
    // The recording bar while a voice message is recorded, else none.
    Q_PROPERTY(QObject* voiceBar READ voiceBarObject NOTIFY changed)
    // The video-note recorder over the whole window while it is open, else none.
    Q_PROPERTY(QObject* noteRecorder READ noteRecorderObject NOTIFY changed)
    Q_PROPERTY(QString bottomNote READ bottomNote NOTIFY changed)
    Q_PROPERTY(QString blockedText READ blockedText NOTIFY changed)
    Q_PROPERTY(QString unblockText READ unblockText NOTIFY changed)
    Q_PROPERTY(bool composerVisible READ composerVisible NOTIFY changed)
    Q_PROPERTY(bool panelVisible READ panelVisible NOTIFY changed)
    // The emoji, GIF and sticker panel; null without a store.
    Q_PROPERTY(QObject* expressionPanel READ expressionPanelObject CONSTANT)
    Q_PROPERTY(bool contextVisible READ contextVisible NOTIFY changed)
    Q_PROPERTY(QString contextIcon READ contextIcon NOTIFY changed)
    Q_PROPERTY(QString contextTitle READ contextTitle NOTIFY changed)
    Q_PROPERTY(QString contextText READ contextText NOTIFY changed)
    Q_PROPERTY(QString contextCloseTooltip READ contextCloseTooltip NOTIFY changed)
    Q_PROPERTY(bool hasWallpaper READ hasWallpaper CONSTANT)
    Q_PROPERTY(QColor wallpaperTop READ wallpaperTop CONSTANT)
    Q_PROPERTY(QColor wallpaperBottom READ wallpaperBottom CONSTANT)
    Q_PROPERTY(QString snack READ snack NOTIFY snackChanged)
    // The strip above the messages that the chats tab may give (a business seat's case panel);
    // null when none. Given before the screen shows.
    Q_PROPERTY(QObject* casePanel READ casePanel CONSTANT)
    // A customer's marks in a chat with a business (badge, staff sheet, notice); null when none.
    Q_PROPERTY(QObject* customerMarks READ customerMarks CONSTANT)
    // pinned bar
    Q_PROPERTY(bool pinnedVisible READ pinnedVisible NOTIFY changed)
    Q_PROPERTY(QString pinnedText READ pinnedText NOTIFY changed)
    Q_PROPERTY(QString pinnedLabel READ pinnedLabel NOTIFY changed)
    Q_PROPERTY(QString pinnedMore READ pinnedMore NOTIFY changed)
    Q_PROPERTY(QString pinnedTitle READ pinnedTitle NOTIFY changed)
    Q_PROPERTY(QVariantList pinnedRows READ pinnedRows NOTIFY changed)
    Q_PROPERTY(QString unpinTooltip READ unpinTooltip NOTIFY changed)
    // request bar and its delete dialog
    Q_PROPERTY(bool requestBarVisible READ requestBarVisible NOTIFY changed)
    Q_PROPERTY(QString requestName READ requestName NOTIFY changed)
    Q_PROPERTY(QString requestPhone READ requestPhone NOTIFY changed)
    Q_PROPERTY(QString requestHint READ requestHint NOTIFY changed)
    Q_PROPERTY(QString requestAddText READ requestAddText NOTIFY changed)
    Q_PROPERTY(QString blockText READ blockText NOTIFY changed)
    Q_PROPERTY(QString reportSpamText READ reportSpamText NOTIFY changed)
    Q_PROPERTY(QString reportOtherText READ reportOtherText NOTIFY changed)
    Q_PROPERTY(QString deleteText READ deleteText NOTIFY changed)
    Q_PROPERTY(QString cancelText READ cancelText NOTIFY changed)
    Q_PROPERTY(QString deleteRequestTitle READ deleteRequestTitle NOTIFY changed)
    Q_PROPERTY(QString deleteRequestBody READ deleteRequestBody NOTIFY changed)
    // "more" menu, timer and block dialogs
    Q_PROPERTY(QVariantList moreEntries READ moreEntries NOTIFY changed)
    Q_PROPERTY(QString timerTitle READ timerTitle NOTIFY changed)
    Q_PROPERTY(QString timerExplain READ timerExplain NOTIFY changed)
    Q_PROPERTY(QString timerAdminsOnly READ timerAdminsOnly NOTIFY changed)
    Q_PROPERTY(QVariantList timerRows READ timerRows NOTIFY changed)
    Q_PROPERTY(QString blockDialogTitle READ blockDialogTitle NOTIFY changed)
    Q_PROPERTY(QString blockDialogBody READ blockDialogBody NOTIFY changed)
    // call controls
    Q_PROPERTY(bool callButtonsVisible READ callButtonsVisible NOTIFY changed)
    Q_PROPERTY(QString videoCallTooltip READ videoCallTooltip NOTIFY changed)
    Q_PROPERTY(QString voiceCallTooltip READ voiceCallTooltip NOTIFY changed)
    Q_PROPERTY(bool groupCallStartVisible READ groupCallStartVisible NOTIFY changed)
    Q_PROPERTY(bool groupCallJoinVisible READ groupCallJoinVisible NOTIFY changed)
    Q_PROPERTY(bool groupCallJoinVideo READ groupCallJoinVideo NOTIFY changed)
    Q_PROPERTY(QString groupVideoTooltip READ groupVideoTooltip NOTIFY changed)
    Q_PROPERTY(QString groupVoiceTooltip READ groupVoiceTooltip NOTIFY changed)
    Q_PROPERTY(QString joinText READ joinText NOTIFY changed)
    Q_PROPERTY(QString joinTooltip READ joinTooltip NOTIFY changed)
    // the swipe's accessible actions
    Q_PROPERTY(QString replyLabel READ replyLabel NOTIFY changed)
    Q_PROPERTY(QString forwardLabel READ forwardLabel NOTIFY changed)
    Q_PROPERTY(QString likeLabel READ likeLabel NOTIFY changed)
    Q_PROPERTY(QObject* composer READ composerObject CONSTANT)
    Q_PROPERTY(QObject* messages READ messagesObject CONSTANT)

public:
    enum class Bottom {
        Blocked,
        NotReady,
        RequestWaiting,
        CannotPost,
        OutgoingRequest,
        Recording,
        Full
    };

    ConversationModel(ChatScreenEngine& engine, QString threadId, std::optional<QString> topicId,
                      SafetySource* safety, BuildContext ctx, Clock& clock, Timers& timers,
                      FrameClock* frames, ConversationFeatures features = {},
                      QObject* parent = nullptr);
    ~ConversationModel() override;

    const QString& threadId() const { return threadId_; }
    BubbleModel& bubbles() { return *bubbles_; }
    ComposerModel& composer() { return *composer_; }
    QObject* composerObject() { return composer_; }
    QObject* messagesObject();

    bool backVisible() const { return features_.canPop; }
    QString backTooltip() const;
    QString title() const;
    bool isGroup() const { return group_; }
    QString avatarSeed() const { return group_ ? QString() : peer_; }
    QString avatarInitials() const;
    QColor avatarFill() const;
    QString avatarPhoto() const;
    QString subtitle() const;
    bool subtitleError() const { return keysChanged(); }
    QString subtitleIcon() const;
    bool shieldVisible() const { return protected_; }
    QString shieldLabel() const;
    bool timerVisible() const;
    QString timerLabel() const;
    bool moreVisible() const { return thread_.has_value(); }
    QString moreTooltip() const;
    bool bannerVisible() const;
    QString bannerText() const;
    Bottom bottom() const;
    QString bottomName() const;
    QString bottomNote() const;
    QString blockedText() const;
    QString unblockText() const;
    bool composerVisible() const;
    bool panelVisible() const;
    bool contextVisible() const { return edit_ || reply_; }
    QString contextIcon() const;
    QString contextTitle() const;
    QString contextText() const;
    QString contextCloseTooltip() const;
    bool hasWallpaper() const;
    QColor wallpaperTop() const;
    QColor wallpaperBottom() const;
    QString snack() const { return snack_; }
    QObject* casePanel() const { return casePanel_; }
    void setCasePanel(QObject* panel) { casePanel_ = panel; }
    QObject* customerMarks() const { return customerMarks_; }
    void setCustomerMarks(QObject* marks) { customerMarks_ = marks; }

    bool pinnedVisible() const;
    QString pinnedText() const;
    QString pinnedLabel() const;
    QString pinnedMore() const;
    QString pinnedTitle() const;
    QVariantList pinnedRows() const;
    QString unpinTooltip() const;

    bool requestBarVisible() const { return incoming_ && bottom() == Bottom::Full; }
    QString requestName() const;
    QString requestPhone() const;
    QString requestHint() const;
    QString requestAddText() const;
    QString blockText() const;
    QString reportSpamText() const;
    QString reportOtherText() const;
    QString deleteText() const;
    QString cancelText() const;
    QString deleteRequestTitle() const;
    QString deleteRequestBody() const;

    // Entries of the "more" menu, in order: {key, text, destructive}.
    QVariantList moreEntries() const;
    QString timerTitle() const;
    QString timerExplain() const;
    QString timerAdminsOnly() const;
    // {label, seconds, selected, enabled}, off first.
    QVariantList timerRows() const;
    QString blockDialogTitle() const;
    QString blockDialogBody() const;

    bool callButtonsVisible() const;
    QString videoCallTooltip() const;
    QString voiceCallTooltip() const;
    bool groupCallStartVisible() const;
    bool groupCallJoinVisible() const;
    bool groupCallJoinVideo() const;
    QString groupVideoTooltip() const;
    QString groupVoiceTooltip() const;
    QString joinText() const;
    QString joinTooltip() const;

    QString replyLabel() const;
    QString forwardLabel() const;
    QString likeLabel() const;

    bool keysChanged() const { return mismatches_ && !mismatches_->isEmpty(); }
    bool panelOpen() const { return panelOpen_; }
    bool recording() const { return recording_; }
    const std::optional<ChatMessage>& replyTarget() const { return reply_; }
    const std::optional<ChatMessage>& editTarget() const { return edit_; }

    // --- the screen's actions ------------------------------------------------------------
    // The title: the group's info, else the contact's.
    Q_INVOKABLE void openSafety();
    // The safety banner: the safety number screen, once the chat is set up.
    Q_INVOKABLE void compareSafety();
    // Reads the verifier again; the tab calls it when a screen opened from here closes.
    void refreshSafety();
    Q_INVOKABLE void send();
    Q_INVOKABLE void closeContext();
    Q_INVOKABLE void replyTo(const QString& messageId);
    Q_INVOKABLE void editOwn(const QString& messageId);
    Q_INVOKABLE void togglePanel();
    Q_INVOKABLE void insertEmoji(const QString& emoji);
    Q_INVOKABLE void unblock();
    Q_INVOKABLE void like(const QString& messageId);
    Q_INVOKABLE void tapReaction(const QString& messageId, int index);
    Q_INVOKABLE void retry(const QString& messageId);
    // Long press: the message's actions sheet.
    Q_INVOKABLE void actions(const QString& messageId);
    // The swipe towards the start side: the forward chooser.
    Q_INVOKABLE void forward(const QString& messageId);
    // The answers of the sheets and dialogs, handled while this model lives.
    void handleAction(const ChatMessage& message, const QString& word);
    void handleDelete(const ChatMessage& message, const QString& word);
    void handleForward(const ChatMessage& message, const QString& conversationId);
    Q_INVOKABLE void unpin(const QString& messageId);
    Q_INVOKABLE void acceptRequest();
    // Asks first (the delete dialog) unless told not to.
    Q_INVOKABLE void deleteRequest(bool ask = true);
    Q_INVOKABLE void blockRequest();
    Q_INVOKABLE void reportSpam();
    // "Report something else": the report dialog, then the sender blocked and the request gone.
    Q_INVOKABLE void blockAndReport();
    // A "more" entry chosen by its key: "timer", "report", "block" or "unblock".
    Q_INVOKABLE void choose(const QString& key);
    Q_INVOKABLE void chooseTimer(int seconds);
    Q_INVOKABLE void confirmBlock();
    Q_INVOKABLE void call(bool video);
    Q_INVOKABLE void startGroupCall(bool video);
    Q_INVOKABLE void joinGroupCall();
    void sendKept(const Bytes& bytes, const QString& mime, AttachmentKind kind);
    void sendRecording(const Recording& recording, AttachmentKind kind);
    // The same, awaitable; it says its own failure and never throws.
    QCoro::Task<void> sendRecordingNow(Recording recording, AttachmentKind kind);
    void setRecording(bool on);
    // The composer's video-note button: the recorder over the whole window.
    Q_INVOKABLE void recordVideoNote();
    // The recorder's close: the take goes with it and the camera is let go.
    Q_INVOKABLE void closeVideoNote();
    VideoNoteRecorderModel* noteRecorder() const { return noteRecorder_; }
    QObject* noteRecorderObject() const;
    // The composer's attachment button: pick one file and send it.
    Q_INVOKABLE void attach();
    // The item the screen shows in; the quality sheet opens over its window.
    Q_INVOKABLE void showIn(QQuickItem* item);
    VoiceRecordBarModel* voiceBar() const { return voiceBar_; }
    QObject* voiceBarObject() const;
    // The body of an attachment message, made on first use and kept for the screen's life, so
    // recycled rows find their state again; none for messages without an attachment.
    Q_INVOKABLE QObject* attachmentView(const QString& messageId);
    // A row showing that message went out of view: its player lets go of its file.
    Q_INVOKABLE void releaseAttachmentView(const QString& messageId);
    // The body of a sticker or GIF message, made on first use and kept like attachment views.
    Q_INVOKABLE QObject* stickerView(const QString& messageId);
    ExpressionPanelModel* expressionPanel() const { return panel_; }
    QObject* expressionPanelObject() const;

signals:
    void changed();
    void snackChanged();
    // The field should take the focus (true) or give it up (false).
    void focusRequested(bool focus);
    void deleteRequestAsked();
    void timerDialogAsked();
    void blockDialogAsked();
    // A sheet or dialog to open over the screen: "messageActions", "deleteMessage", "forward"
    // or "report", with its model, which says closed() when answered.
    void dialogAsked(const QString& kind, QObject* model);
    // The conversation is gone from this device (a declined request): the screen closes.
    void closeRequested();
    // The info screen of the chat, a group's or a contact's.
    void infoRequested(const QString& conversationId, bool group);
    void safetyNumberRequested(const QString& conversationId);

private:
    void rebuild();
    void checkKeys();
    void scheduleTypingRefresh();
    void showSnack(const QString& text);
    // Shows a text on this screen's bar while it lives, else on the window's bar it was given:
    // taken before an asynchronous step, so the step's end is told even after the screen went.
    std::function<void(const QString&)> sayer();
    std::optional<ChatMessage> message(const QString& id) const;
    void configureComposer();
    void typed();
    // Runs the action; says `failed` when it throws and `done` when it ends (neither when empty),
    // on this screen's bar or the window's once the screen went. `then` runs after a success while
    // the model lives.
    void guarded(QCoro::Task<void> action, const QString& failed, const QString& what,
                 std::function<void(ConversationModel&)> then = {}, const QString& done = {});
    CallsContext callsContext();
    ReportDialogHost reportHost();
    void openReport(const QString& accountId, bool blockByDefault, int64_t messageCount);
    void askDelete(const ChatMessage& message);
    int reportableCount() const;
    QList<ChatMessage> pinned_;

    QPointer<ChatScreenEngine> engine_;
    QString threadId_;
    std::optional<QString> topicId_;
    QPointer<SafetySource> safety_;
    BuildContext ctx_;
    Clock& clock_;
    Timers& timers_;
    QPointer<FrameClock> frames_;
    ConversationFeatures features_;
    BubbleModel* bubbles_;
    ComposerModel* composer_;

    // derived at each rebuild
    std::optional<ChatThread> thread_;
    QString peer_;
    bool group_ = false;
    bool ready_ = false;
    bool incoming_ = false, outgoing_ = false, used_ = false;
    bool protected_ = false;
    bool canPost_ = true;
    QStringList typing_;

    // the screen's own state
    bool keyCheckStarted_ = false;
    bool recording_ = false;
    VoiceRecordBarModel* voiceBar_ = nullptr;
    VideoNoteRecorderModel* noteRecorder_ = nullptr;
    QHash<QString, AttachmentViewModel*> attachmentViews_;
    QHash<QString, StickerMessageModel*> stickerViews_;
    QPointer<ExpressionStore> expressions_;
    ExpressionPanelModel* panel_ = nullptr;
    QPointer<QQuickItem> screenItem_;
    bool panelOpen_ = false;
    bool readPending_ = false;
    bool typingTimer_ = false;
    std::optional<ChatMessage> reply_;
    std::optional<ChatMessage> edit_;
    std::optional<QStringList> mismatches_;
    std::optional<SafetyState> safetyState_;
    QString snack_;
    QPointer<QObject> casePanel_;
    QPointer<QObject> customerMarks_;
};
