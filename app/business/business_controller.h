#pragma once

// The business side of one signed-in account: for a seat device the replicated team state over a
// hidden team group, removed-device checks and automatic replies; for every account the marks of
// automatic replies and the cache of which peers are businesses.

#include "business/business_api.h"
#include "business/business_chat.h"
#include "business/business_storage.h"
#include "business/inbox.h"
#include "business/team_sync.h"
#include "platform/shared_task.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class ApiError;
class Clock;
class Timers;

enum class BusinessEnd { removed };

// The sender of an automatic reply and the payload's id, as the receiving engine names the
// message; none for anything else.
std::optional<QString> automaticReplyId(const QString& sender, const Bytes& plaintext);

struct BusinessTimings {
    std::chrono::microseconds refreshEvery = std::chrono::seconds(60);
    std::chrono::microseconds teamWait = std::chrono::seconds(120);
    std::chrono::microseconds replyDelay = std::chrono::seconds(4);
    std::chrono::microseconds reachLife = std::chrono::seconds(600);
};

class BusinessController final : public QObject {
    Q_OBJECT
public:
    using Settings = BusinessTimings;
    using OnRemoved = std::function<QCoro::Task<void>(QString businessName)>;
    // Asks the session for a new access token now; throws ApiError when it is refused.
    using ForceRefresh = std::function<QCoro::Task<void>()>;

    static constexpr qsizetype kKeptAutomaticIds = 5000;

    BusinessController(std::unique_ptr<BusinessApi> api, std::unique_ptr<BusinessChat> chat,
                       BusinessDirectory& directory, OnRemoved onRemoved, QString slot,
                       std::unique_ptr<BusinessVault> vault, const Clock& clock, Timers& timers,
                       Settings settings = {}, ForceRefresh forceRefresh = {});
    ~BusinessController() override;

    QCoro::Task<void> start();
    void stop();
    void dispose();

    // --- state the views read ------------------------------------------------------------
    const std::optional<BusinessInfo>& business() const { return business_; }
    const std::optional<SeatList>& seats() const { return seats_; }
    const std::optional<BusinessEnd>& ended() const { return ended_; }
    const TeamState& team() const { return team_; }
    const std::optional<QString>& teamGroupId() const { return teamGroupId_; }
    bool activeSeat() const { return business_ && !ended_; }
    bool stopped() const { return stopped_; }
    BusinessApi& api() { return *api_; }
    BusinessChat& chat() { return *chat_; }

    // None while no seat list was read; agent for a seat the list does not hold.
    std::optional<SeatRole> roleOfSeat(const QString& seat) const;
    // The seat and role of a listed device; none without a list or for an unlisted device.
    std::optional<SeatTable::DeviceSeat> roleOfDevice(const QString& device) const;
    bool canManage() const;
    QString seatLabel(const QString& seat) const;
    QList<BusinessThread> caseThreads() const;
    CaseInfo caseOf(const QString& thread) const;
    bool isAutomatic(const ChatMessage& message) const;
    std::optional<BusinessReach> knownReach(const QString& account) const;
    QCoro::Task<std::optional<BusinessReach>> reachOf(QString account);
    QCoro::Task<int> staffDevices(QString conversation, QString account);
    const QStringList& automaticIds() const { return automaticOrder_; }

    // --- maintenance -----------------------------------------------------------------------
    void useSeats(SeatList seats);
    QCoro::Task<void> refreshSeats();
    QCoro::Task<void> reconcileRemovals();

    // --- writes ------------------------------------------------------------------------------
    QCoro::Task<void> setLabels(QString thread, QStringList labels);
    QCoro::Task<void> setPriority(QString thread, CasePriority priority);
    QCoro::Task<void> assign(QString thread, std::optional<QString> seat);
    QCoro::Task<void> setStatus(QString thread, CaseStatus status);
    QCoro::Task<void> addNote(QString thread, QString text);
    QCoro::Task<void> deleteNote(QString thread, QString note);
    QCoro::Task<void> saveReply(std::optional<QString> id, QString title, QString text);
    QCoro::Task<void> deleteReply(QString id);
    QCoro::Task<void> setHours(OpeningHours hours);
    QCoro::Task<void> setAway(AutoText text);
    QCoro::Task<void> setWelcome(AutoText text);

    // The chat engine's payload hook: synchronous, never waits.
    bool onPayload(const QString& conversation, const QString& sender, const QString& device,
                   const Bytes& plaintext);

    // 12 random bytes in unpadded base64url: 16 characters.
    static QString newId();

signals:
    void changed();

private:
    class GroupTransport;

    QCoro::Task<void> loadLocal();
    // Whether the refusal ended the account.
    QCoro::Task<bool> refused(ApiError error);
    QCoro::Task<void> endAccount(BusinessInfo seat);
    // Runs call; a 401 first forces a token refresh and tries once more.
    template <typename T> QCoro::Task<T> withRefresh(std::function<QCoro::Task<T>()> call);
    void startTeam();
    void findTeamGroups();
    QCoro::Task<void> greet(QString group, bool hadPrevious);
    QCoro::Task<void> ensureTeamGroup();
    void peekAutomatic(const QString& sender, const Bytes& plaintext);
    void recordAutomatic(const QString& id);
    void onArrival(const ChatMessage& message);
    QCoro::Task<void> handleArrival(ChatMessage message);
    void onChat();
    QCoro::Task<void> write(std::vector<std::pair<QString, Json>> values);
    QCoro::Task<void> sendAutomatic(QString thread, QString text);
    QCoro::Task<void> saveTeam();
    QCoro::Task<void> saveDevice();
    void saveDeviceLater();
    static QCoro::Task<void> refreshLoop(QPointer<BusinessController> self);
    bool isTeamCandidate(const BusinessThread& t) const;
    void notify() { emit changed(); }

    std::unique_ptr<BusinessApi> api_;
    std::unique_ptr<BusinessChat> chat_;
    BusinessDirectory& directory_;
    OnRemoved onRemoved_;
    QString slot_;
    std::unique_ptr<BusinessVault> vault_;
    const Clock& clock_;
    Timers& timers_;
    Settings settings_;
    ForceRefresh forceRefresh_;

    std::optional<BusinessInfo> business_;
    std::optional<SeatList> seats_;
    std::optional<BusinessEnd> ended_;
    TeamState team_;
    std::unique_ptr<GroupTransport> transport_;
    std::unique_ptr<TeamSync> sync_;
    std::unique_ptr<AutoReplier> replier_;
    std::optional<QString> teamGroupId_;
    QSet<QString> teamGroups_;
    QSet<QString> actedOn_;
    QSet<QString> greeted_;
    QStringList automaticOrder_;
    QSet<QString> automatic_;
    QHash<QString, SharedTask<std::optional<BusinessReach>>> reachLookups_;
    QHash<QString, BusinessReach> reachCache_;
    QHash<QString, QString> lastSeen_;
    QList<QMetaObject::Connection> subscriptions_;
    bool stopped_ = false;
};
