#pragma once

#include "discover/live_records.h"
#include "discover/profile_records.h"
#include "discover/reel_draft.h"
#include "discover/reel_records.h"
#include "discover/ui/shared_reel.h"
#include "l10n/catalogue.h"

#include <QAbstractListModel>
#include <QCoro/QCoroFwd>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class AppLifecycle;
class AppNavigator;
class Clock;
class DiscoverApi;
class DiscoverL10n;
class ProfileHeader;
class ProfileViewsCard;
class QQuickItem;
class ReelSheetHost;
class SnackMessenger;
namespace creator {
class CreatorToolsTile;
}

// The review state of one of the creator's reels in one line: status, rules, reason, who
// decided, the appeal, and the figures of a published reel.
QString studioStatusLine(const DiscoverL10n& texts, const MyReel& reel);
// Refused, hidden and removed reels draw their status in the error colour.
bool studioStatusIsError(const QString& status);
// A published reel may be pinned.
bool studioPinnable(const MyReel& reel);

struct StudioMenuEntry {
    QString value;
    QString label;
    friend bool operator==(const StudioMenuEntry&, const StudioMenuEntry&) = default;
};
// The reel menu's entries in order, by what the reel is.
QList<StudioMenuEntry> studioReelMenu(const DiscoverL10n& texts, const MyReel& reel, bool pinned);

// The creator's own reels of one mode: those everyone may see (the studio) or the only-me ones
// (the library's private box), pinned first, each row with its lines and menu worked out.
class StudioReelList final : public QAbstractListModel {
    Q_OBJECT
    // "loading", "failed" or "list"
    Q_PROPERTY(QString state READ state NOTIFY changed)
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText CONSTANT)
    Q_PROPERTY(QString loadFailedText READ loadFailedText CONSTANT)
    Q_PROPERTY(QString appealText READ appealText CONSTANT)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        KeyRole,
        CoverRole,
        PinnedRole,
        TitleRole,
        OnlyMeRole,
        OnlyMeTextRole,
        ReachShownRole,
        ReachContactsRole,
        ReachLabelRole,
        ChoicesRole,
        StatusRole,
        StatusErrorRole,
        AppealableRole,
        AppealKeyRole,
        MenuKeyRole,
        MenuRole,
    };

    // Its reel and its texts live in the list: a row is valid until the list next changes, and
    // `data` hands out texts of their own.
    struct Row {
        // In the list the rows were built from, which the model keeps with them.
        const MyReel* reel = nullptr;
        bool pinned = false;
        QString cover;
        QString title;
        QString reachLabel;
        bool reachContacts = false;
        bool reachShown = false;
        QString choices;
        QString status;
        bool statusError = false;
        QList<StudioMenuEntry> menu;
    };

    StudioReelList(const DiscoverL10n& texts, const Clock& clock, bool onlyMeMode,
                   QObject* parent = nullptr);
    ~StudioReelList() override;

    // None while loading; `failed` after a failed load.
    void setReels(const std::optional<QList<MyReel>>& reels, bool failed,
                  const QSet<QString>& pinned);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<Row>& rows() const { return rows_; }
    QString state() const;
    bool empty() const { return loaded_ && rows_.isEmpty(); }
    QString emptyText() const;
    QString loadFailedText() const;
    QString appealText() const;

signals:
    void changed();

private:
    // What the rows' texts point into besides their reels.
    struct RowTexts {
        // Every row's status line, one after the other.
        QString lines;
        // By comments off and likes off.
        QString choices[4];
        // By only me, published, pinned, comments off and likes off.
        QList<StudioMenuEntry> menus[32];
    };
    QList<Row> build(const QList<MyReel>& reels, const QSet<QString>& pinned,
                     RowTexts& texts) const;

    const DiscoverL10n& texts_;
    const Clock& clock_;
    bool onlyMeMode_;
    bool loaded_ = false;
    bool failed_ = false;
    QList<MyReel> reels_;
    QList<Row> rows_;
    RowTexts rowTexts_;
};

// The appeal of a decision: one optional text of at most four lines and 1,000 characters.
class AppealDialog final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString hint READ hint CONSTANT)
    Q_PROPERTY(QString cancelText READ cancelText CONSTANT)
    Q_PROPERTY(QString sendText READ sendText CONSTANT)
    Q_PROPERTY(QString text READ text NOTIFY changed)

public:
    static constexpr qsizetype kMaxText = 1000;
    static constexpr int kMaxLines = 4;

    explicit AppealDialog(const DiscoverL10n& texts, QObject* parent = nullptr);

    QString title() const;
    QString hint() const;
    QString cancelText() const;
    QString sendText() const;
    QString text() const { return text_; }
    // Cut at the limits, never inside a surrogate pair.
    Q_INVOKABLE void setText(const QString& text);
    Q_INVOKABLE void send();
    Q_INVOKABLE void cancel();

    // The trimmed text after Send; none after Cancel or while open.
    const std::optional<QString>& result() const { return result_; }

signals:
    void changed();
    void finished();

private:
    const DiscoverL10n& texts_;
    QString text_;
    std::optional<QString> result_;
    bool done_ = false;
};

// Creates or edits the acting public profile: handle, display name, bio and, when editing, the
// picture. Its result is true after a save, else whether a picture was saved meanwhile.
class PublicProfileForm final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString backText READ backText CONSTANT)
    Q_PROPERTY(QString hint READ hint CONSTANT)
    Q_PROPERTY(bool photoShown READ photoShown CONSTANT)
    Q_PROPERTY(QString photoUrl READ photoUrl NOTIFY changed)
    Q_PROPERTY(QString initialsText READ initialsText NOTIFY changed)
    Q_PROPERTY(QString photoText READ photoText NOTIFY changed)
    Q_PROPERTY(QString handleLabel READ handleLabel CONSTANT)
    Q_PROPERTY(QString handleHelp READ handleHelp CONSTANT)
    Q_PROPERTY(QString handle READ handle NOTIFY changed)
    Q_PROPERTY(QString nameLabel READ nameLabel CONSTANT)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(QString bioLabel READ bioLabel CONSTANT)
    Q_PROPERTY(QString bio READ bio NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(bool saveEnabled READ saveEnabled NOTIFY changed)
    Q_PROPERTY(QString saveText READ saveText CONSTANT)

public:
    static constexpr qsizetype kMaxHandle = 30;
    static constexpr qsizetype kMaxName = 50;
    static constexpr qsizetype kMaxBio = 160;
    static constexpr int kBioLines = 3;
    // Picks, squares and uploads a picture, saying how it went; true once one was saved.
    using ChangePhoto = std::function<QCoro::Task<bool>(QString photoUrl)>;

    PublicProfileForm(DiscoverApi& client, std::optional<PublicProfile> profile,
                      const DiscoverL10n& texts, ChangePhoto changePhoto = {},
                      QObject* parent = nullptr);
    ~PublicProfileForm() override;

    // The trimmed, lower-cased handle matches the pattern and the trimmed name is not empty.
    bool valid() const;
    static bool validHandle(const QString& handle);
    Q_INVOKABLE void setHandle(const QString& text);
    Q_INVOKABLE void setName(const QString& text);
    Q_INVOKABLE void setBio(const QString& text);
    Q_INVOKABLE void saveNow();
    Q_INVOKABLE void photoNow();
    // Back: closes with the changed flag.
    Q_INVOKABLE void back();
    Q_INVOKABLE void close();
    QCoro::Task<void> save();
    QCoro::Task<void> photo();

    // Set once the page is done with: true after a save or a saved picture.
    std::optional<bool> result() const { return result_; }
    bool changedPicture() const { return changed_; }
    const std::optional<PublicProfile>& shown() const { return shown_; }

    QString title() const;
    QString backText() const;
    QString hint() const;
    bool photoShown() const { return edit_; }
    QString photoUrl() const;
    QString initialsText() const;
    QString photoText() const;
    QString handleLabel() const;
    QString handleHelp() const;
    QString handle() const { return handle_; }
    QString nameLabel() const;
    QString name() const { return name_; }
    QString bioLabel() const;
    QString bio() const { return bio_; }
    QString errorText() const { return error_; }
    bool saving() const { return saving_; }
    bool saveEnabled() const { return valid() && !saving_; }
    QString saveText() const;

signals:
    void changed();
    // The page is to close; result() holds its answer.
    void finished();

private:
    void finish(bool answer);

    QPointer<DiscoverApi> client_;
    const DiscoverL10n& texts_;
    ChangePhoto changePhoto_;
    bool edit_;
    std::optional<PublicProfile> shown_;
    QString handle_;
    QString name_;
    QString bio_;
    QString error_;
    bool saving_ = false;
    bool changed_ = false;
    bool closed_ = false;
    std::optional<bool> result_;
};

// The pending follow requests of the acting profile, each approved or declined from its row.
class FollowRequestsScreen final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString backText READ backText CONSTANT)
    // "loading", "failed" or "list"
    Q_PROPERTY(QString state READ state NOTIFY changed)
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText CONSTANT)
    Q_PROPERTY(QString loadFailedText READ loadFailedText CONSTANT)
    Q_PROPERTY(QString declineText READ declineText CONSTANT)
    Q_PROPERTY(QString approveText READ approveText CONSTANT)
    // Per request: "id", "key", "approveKey", "declineKey", "known", "name", "handle",
    // "verified", "photo", "initials".
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)

public:
    using Say = std::function<void(const QString&)>;

    FollowRequestsScreen(DiscoverApi& client, const DiscoverL10n& texts, Say say,
                         QObject* parent = nullptr);
    ~FollowRequestsScreen() override;

    Q_INVOKABLE void start();
    Q_INVOKABLE void answerNow(const QString& id, bool approve);
    Q_INVOKABLE void close();
    QCoro::Task<void> reload();
    QCoro::Task<void> answer(QString id, bool approve);

    const std::optional<QList<FollowRequest>>& requests() const { return list_; }
    QString title() const;
    QString backText() const;
    QString state() const;
    bool empty() const { return list_ && list_->isEmpty(); }
    QString emptyText() const;
    QString loadFailedText() const;
    QString declineText() const;
    QString approveText() const;
    QVariantList rows() const;

signals:
    void changed();

private:
    QPointer<DiscoverApi> client_;
    const DiscoverL10n& texts_;
    Say say_;
    std::optional<QList<FollowRequest>> list_;
    bool failed_ = false;
    bool started_ = false;
    bool closed_ = false;
    int generation_ = 0;
};

class ReelGridModel;
class ReelList;
class StudioScreen;

// The library's private box: the studio's only-me reels on a page of their own. Its reel
// actions, appeals and pull go through the studio, and its list follows the studio's reads.
class StudioPrivateBox final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString backText READ backText CONSTANT)
    Q_PROPERTY(QString menuText READ menuText CONSTANT)
    Q_PROPERTY(QObject* reels READ reelsObject CONSTANT)
    // The studio whose questions (delete, appeal) this page shows; null once it has gone.
    Q_PROPERTY(QObject* studio READ studioObject CONSTANT)

public:
    StudioPrivateBox(StudioScreen& studio, QString title, const DiscoverL10n& texts,
                     const Clock& clock, QObject* parent = nullptr);
    ~StudioPrivateBox() override;

    Q_INVOKABLE void reelAction(const QString& id, const QString& value);
    Q_INVOKABLE void appealNow(const QString& id);
    Q_INVOKABLE void pulled();

    StudioReelList& reelList() const { return *reels_; }
    QString title() const { return title_; }
    QString backText() const;
    QString menuText() const;
    QObject* reelsObject() const;
    QObject* studioObject() const;

private:
    void follow();

    QPointer<StudioScreen> studio_;
    QString title_;
    const DiscoverL10n& texts_;
    StudioReelList* reels_;
};

// The first page of the reels the acting profile saved, as a grid that opens the viewer.
class SavedReelsScreen final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString backText READ backText CONSTANT)
    // "loading", "failed" or "list"
    Q_PROPERTY(QString state READ state NOTIFY changed)
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText CONSTANT)
    Q_PROPERTY(QString loadFailedText READ loadFailedText CONSTANT)
    Q_PROPERTY(QObject* grid READ gridObject CONSTANT)

public:
    // Shows the reels from the index and returns once the viewer closed.
    using OpenReels = std::function<QCoro::Task<void>(std::vector<SharedReelPtr>, int index)>;

    SavedReelsScreen(DiscoverApi& client, const DiscoverL10n& texts, OpenReels openReels,
                     QObject* parent = nullptr);
    ~SavedReelsScreen() override;

    Q_INVOKABLE void start();
    Q_INVOKABLE void close();
    QCoro::Task<void> load();
    QCoro::Task<void> open(int index);

    const ReelList& reels() const { return *reels_; }
    QString title() const;
    QString backText() const;
    QString state() const;
    bool empty() const;
    QString emptyText() const;
    QString loadFailedText() const;
    QObject* gridObject() const;

signals:
    void changed();

private:
    QPointer<DiscoverApi> client_;
    const DiscoverL10n& texts_;
    OpenReels openReels_;
    std::unique_ptr<ReelList> reels_;
    std::unique_ptr<ReelGridModel> grid_;
    bool loaded_ = false;
    bool failed_ = false;
    bool started_ = false;
    bool closed_ = false;
    int generation_ = 0;
};

// How a studio action went: its failure, none when it went through.
struct StudioOutcome {
    std::exception_ptr failure;
};

// A section another area places under the studio's card: the QML file that draws it, the name
// of that file's model property, and the model, owned by the studio.
struct StudioSection {
    QString key;
    QString source;
    QString property;
    QObject* model = nullptr;
};
// Makes a section for the profile of this handle; none leaves it out.
using StudioSectionMaker = std::function<std::optional<StudioSection>(QString handle)>;

// The library's private box as a page of the studio's: its navigator kind and its model, made
// for the given title and owned by whoever pushes it; no model when the studio is gone.
struct StudioBoxPage {
    QString kind;
    QObject* model = nullptr;
};
using StudioBoxMaker = std::function<StudioBoxPage(QString title)>;

// What the studio opens. Each yields once its page has closed; the bool ones say whether
// something changed. An opener left empty opens nothing.
struct StudioOpeners {
    std::function<QCoro::Task<void>()> wallet;
    // The library of the shown profile, whose private box is the studio's page.
    std::function<QCoro::Task<void>(QString handle, QSet<QString> pinned, StudioBoxMaker box)>
        library;
    std::function<QCoro::Task<void>()> requests;
    std::function<QCoro::Task<void>()> views;
    std::function<QCoro::Task<void>(std::shared_ptr<DraftStore> store)> drafts;
    std::function<QCoro::Task<bool>(PublicProfile profile)> edit;
    std::function<QCoro::Task<void>()> rules;
    std::function<QCoro::Task<void>(std::optional<CallHours> hours)> callHours;
    std::function<QCoro::Task<void>()> verified;
    std::function<QCoro::Task<void>()> settings;
    std::function<QCoro::Task<void>()> create;
    std::function<QCoro::Task<bool>()> announce;
    // A saved picture yields true.
    std::function<QCoro::Task<bool>(QString photoUrl)> photo;
    std::function<void()> switchProfile;
    std::function<void(PublicProfile profile)> share;
    std::function<void(QString handle, bool following)> followLists;
    std::function<void(int64_t hearts)> hearts;
    std::function<void()> accounts;
    // The sections under the card, made afresh for every read of the page: the scheduled lives,
    // then the shelves.
    StudioSectionMaker livesSection;
    StudioSectionMaker shelvesSection;
};

struct StudioInputs {
    DiscoverApi* client = nullptr;
    PublicProfile profile;
    AppNavigator* navigator = nullptr;
    std::function<void(const QString&)> say;
    const Clock* clock = nullptr;
    BuildContext ctx;
    // Embedded in the profile tab: its reload when the acting profile has no public profile.
    std::function<void()> noProfile;
    // None: the store of the attached page's slot, taken on first use.
    std::shared_ptr<DraftStore> drafts;
    // Whether account slots are above the screen; none asks the attached page's app scope.
    std::optional<bool> accountSlots;
    // Where the switcher and the hearts dialog show; without it they stay closed.
    ReelSheetHost* sheets = nullptr;
    // The creator tools row's pages say their outcomes here; without it there is no row.
    SnackMessenger* snacks = nullptr;
    // The verification page reloads when the app comes back to the front.
    AppLifecycle* lifecycle = nullptr;
    // The web address profile links name.
    QString webBase;
    // Watches reels from an index and yields once the viewer has closed (the shelves' tiles).
    std::function<QCoro::Task<void>(std::vector<SharedReelPtr> reels, int index)> openReels;
    StudioOpeners open;
};

// Fills the openers and sections a studio's maker left empty with the owner's profile tools
// (profile views, call hours, verification, the photo, the switcher, sharing, follow lists,
// hearts, shelves, and the wallet and live announcements once they exist). The public-profile
// area installs it at start; every studio runs it when it is made.
using StudioOpenersFill = std::function<void(StudioOpeners& open, const StudioInputs& in)>;
StudioOpenersFill& studioProfileOpeners();

// The creator's home for the acting public profile: the card with its figures, the drafts of
// this device, and the own reels with their review state and actions.
class StudioScreen final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString backText READ backText CONSTANT)
    Q_PROPERTY(QString uploadText READ uploadText CONSTANT)
    Q_PROPERTY(QString menuText READ menuText CONSTANT)
    Q_PROPERTY(QObject* header READ headerObject CONSTANT)
    Q_PROPERTY(QObject* reels READ reelsObject CONSTANT)
    Q_PROPERTY(bool draftsShown READ draftsShown NOTIFY changed)
    Q_PROPERTY(QString draftsTitle READ draftsTitle CONSTANT)
    Q_PROPERTY(QString draftsText READ draftsText NOTIFY changed)
    Q_PROPERTY(QString videosTitle READ videosTitle CONSTANT)
    // Per entry: "value", "label", "key".
    Q_PROPERTY(QVariantList menu READ menu NOTIFY changed)
    Q_PROPERTY(bool asking READ asking NOTIFY changed)
    Q_PROPERTY(QString deleteQuestion READ deleteQuestion CONSTANT)
    Q_PROPERTY(QString cancelText READ cancelText CONSTANT)
    Q_PROPERTY(QString deleteText READ deleteText CONSTANT)
    Q_PROPERTY(QObject* appealDialog READ appealObject NOTIFY changed)
    // Per section: "key", "source", "property", "model".
    Q_PROPERTY(QVariantList sections READ sections NOTIFY sectionsChanged)
    Q_PROPERTY(QObject* creatorTools READ creatorToolsObject NOTIFY changed)

public:
    StudioScreen(StudioInputs inputs, const DiscoverL10n& texts, QObject* parent = nullptr);
    ~StudioScreen() override;

    // The page is shown: its slot's drafts and app scope.
    Q_INVOKABLE void attach(QQuickItem* item);
    Q_INVOKABLE void start();
    Q_INVOKABLE void close();
    Q_INVOKABLE void choose(const QString& value);
    // A reel menu entry by its value.
    Q_INVOKABLE void reelAction(const QString& id, const QString& value);
    Q_INVOKABLE void appealNow(const QString& id);
    Q_INVOKABLE void openDraftsNow();
    Q_INVOKABLE void uploadNow();
    Q_INVOKABLE void pulled();
    // The delete question's answers.
    Q_INVOKABLE void answer(bool yes);
    Q_INVOKABLE void dismiss();

    QCoro::Task<void> loadRequests();
    QCoro::Task<void> loadWallet();
    QCoro::Task<void> loadViews();
    QCoro::Task<void> loadDrafts();
    QCoro::Task<void> countViews();
    QCoro::Task<void> reload();
    QCoro::Task<void> reloadAll();
    QCoro::Task<void> pin(MyReel reel, bool on);
    QCoro::Task<void> onlyMe(MyReel reel, bool on);
    QCoro::Task<void> choice(MyReel reel, ReelChoices choices);
    QCoro::Task<void> delete_(MyReel reel);
    QCoro::Task<void> appeal(MyReel reel);
    QCoro::Task<void> onProfileSwitched();
    QCoro::Task<void> openMenu(QString value);
    QCoro::Task<void> edit();
    QCoro::Task<void> photo();
    QCoro::Task<void> openDrafts();
    QCoro::Task<void> upload();

    const PublicProfile& profile() const { return profile_; }
    const std::optional<QList<MyReel>>& mine() const { return mine_; }
    const std::optional<ProfilePage>& page() const { return page_; }
    const QList<DraftPtr>& drafts() const { return drafts_; }
    int64_t followRequests() const { return requests_; }
    const std::optional<WalletInfo>& walletInfo() const { return wallet_; }
    const std::optional<ProfileViews>& viewsInfo() const { return views_; }
    const QSet<QString>& pinned() const { return pinned_; }
    int64_t totalViews() const { return totalViews_; }
    bool mineFailed() const { return mineFailed_; }
    ProfileHeader& headerModel() const { return *header_; }
    StudioReelList& reelList() const { return *reels_; }
    // The library's private box: a page over the only-me reels of this state, owned by the
    // caller.
    StudioPrivateBox* privateBox(const QString& title);
    AppealDialog* appealShown() const { return appeal_; }
    QList<StudioMenuEntry> menuEntries() const;

    QString title() const;
    QString backText() const;
    QString uploadText() const;
    QString menuText() const;
    QObject* headerObject() const;
    QObject* reelsObject() const;
    bool draftsShown() const { return !drafts_.isEmpty(); }
    QString draftsTitle() const;
    QString draftsText() const;
    QString videosTitle() const;
    QVariantList menu() const;
    bool asking() const { return asking_; }
    QString deleteQuestion() const;
    QString cancelText() const;
    QString deleteText() const;
    QObject* appealObject() const;
    QVariantList sections() const;
    const QList<StudioSection>& sectionList() const { return sections_; }
    ProfileViewsCard& viewsCard() const { return *viewsCard_; }
    QObject* creatorToolsObject() const;

signals:
    void changed();
    void sectionsChanged();
    // The delete question closed: 1 Delete, 0 Cancel, -1 dismissed.
    void answered(int answer);
    // The studio asks to be taken off the navigator (a pushed studio whose profile went).
    void closeRequested();

private:
    bool alive() const { return !closed_; }
    const Clock& clock() const;
    void rebuild();
    void say(const QString& text) const;
    std::optional<MyReel> reelById(const QString& id) const;
    std::shared_ptr<DraftStore> store();
    void run(QCoro::Task<void> task, const char* what);
    // Whether the screen is still shown, as a check that outlives it.
    std::function<bool()> shown();
    // Says the action's failure, if any, then reloads the list and the page.
    QCoro::Task<void> sayThenReload(QCoro::Task<StudioOutcome> action);
    // The sections of a new read of the page replace the old ones.
    void remakeSections();
    // The creator tools row belongs to one handle.
    void remakeCreatorTools();

    StudioInputs inputs_;
    const DiscoverL10n& texts_;
    PublicProfile profile_;
    std::optional<QList<MyReel>> mine_;
    bool mineFailed_ = false;
    std::optional<ProfilePage> page_;
    int mineGeneration_ = 0;
    int pageGeneration_ = 0;
    QList<DraftPtr> drafts_;
    bool draftsLoaded_ = false;
    std::shared_ptr<DraftStore> store_;
    int64_t requests_ = 0;
    std::optional<WalletInfo> wallet_;
    std::optional<ProfileViews> views_;
    QSet<QString> pinned_;
    int64_t totalViews_ = 0;
    QPointer<QQuickItem> item_;
    ProfileHeader* header_;
    ProfileViewsCard* viewsCard_;
    StudioReelList* reels_;
    QList<StudioSection> sections_;
    QPointer<creator::CreatorToolsTile> creatorTools_;
    QString toolsHandle_;
    AppealDialog* appeal_ = nullptr;
    bool asking_ = false;
    bool started_ = false;
    bool closed_ = false;
};
