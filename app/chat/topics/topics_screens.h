/*
 * Declares the models that QML binds to for the topics of a group: a list to read, a tile, an
 * editor and the dialog the editor owns. The list and the tile only read the engine and pass taps
 * to TopicsNavigator, while the editor is the one that writes. Texts are either stored at a
 * rebuild or worded on each read, and in both cases changed tells bindings to read again. An open
 * dialog is reached through the editor's dialog property, which goes back to null once the dialog
 * has been answered.
 */
#pragma once

#include "chat/chat_types.h"
#include "l10n/catalogue.h"
#include "shell/window_sayer.h"

#include <QAbstractListModel>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class ChatScreenEngine;
class Clock;
class TopicDialogModel;

// Where the topic screens lead; the chats tab answers.
class TopicsNavigator {
public:
    virtual ~TopicsNavigator();
    virtual void openGroupInfo(const QString& conversationId) = 0;
    virtual void openTopic(const QString& conversationId, const QString& topicId) = 0;
    virtual void openTopicsEditor(const QString& conversationId) = 0;
};

// A topic's square shows its icon, or a muted extra-bold "#" when it has none.
struct TopicIconLook {
    QString text;
    bool placeholder = false;
};
TopicIconLook topicIconLook(const GroupTopic& topic);

// The toolkit's word for going back, English without a scope.
QString backText(const BuildContext& ctx);

// The topics list of a group: header and one row per topic, rebuilt on every engine change with
// one reading of the clock.
class TopicsScreenModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(bool exists READ exists NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString members READ members NOTIFY changed)
    Q_PROPERTY(QString backTooltip READ backTooltip NOTIFY changed)

public:
    enum Role {
        // Starts past Qt::UserRole to stay clear of Qt's own roles. A role is visible to QML only
        // through its entry in roleNames.
        KeyRole = Qt::UserRole + 1,
        TopicIdRole,
        TitleRole,
        TimeRole,
        PreviewRole,
        UnreadRole,
        BadgeRole,
        BadgeLabelRole,
        IconRole,
        IconPlaceholderRole,
    };

    // The engine is held weakly and may go first. The clock and a navigator that is not null are
    // neither owned nor tracked, so both have to outlive the model.
    TopicsScreenModel(ChatScreenEngine& engine, QString conversationId, BuildContext ctx,
                      Clock& clock, TopicsNavigator* navigator, QObject* parent = nullptr);
    ~TopicsScreenModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    bool exists() const { return exists_; }
    QString title() const { return title_; }
    QString members() const { return members_; }
    QString backTooltip() const { return backText(ctx_); }
    QString conversationId() const { return conversationId_; }

    // Worded completely when it is built, so data only hands out fields.
    struct Row {
        QString key;
        QString topicId;
        QString title;
        QString time;
        QString preview;
        int unread = 0;
        // The short text for the badge, empty when nothing is unread.
        QString badge;
        // The catalogue's wording of the same count, also empty at 0.
        QString badgeLabel;
        TopicIconLook icon;
    };
    const QList<Row>& rows() const { return rows_; }

    Q_INVOKABLE void openHeader();
    Q_INVOKABLE void open(const QString& topicId);

signals:
    void changed();

private:
    // Runs at construction, on engine changes and on language changes. Between those the rows'
    // times stay as they were worded.
    void rebuild();

    // Null once the engine is destroyed; rebuild then returns at once.
    QPointer<ChatScreenEngine> engine_;
    QString conversationId_;
    BuildContext ctx_;
    Clock& clock_;
    TopicsNavigator* navigator_;
    // Whether the engine knew the thread at the last rebuild. While false, both taps are ignored.
    bool exists_ = false;
    QString title_;
    QString members_;
    QList<Row> rows_;
};

// The topics tile of the group info screen: shown to admins only.
class TopicsTileModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool visible READ visible NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(QString chevron READ chevron NOTIFY changed)

public:
    TopicsTileModel(ChatScreenEngine& engine, QString conversationId, BuildContext ctx,
                    TopicsNavigator* navigator, QObject* parent = nullptr);

    bool visible() const { return visible_; }
    QString title() const { return title_; }
    QString subtitle() const { return subtitle_; }
    // Points the way the topics open: to the end side of the app's language.
    QString chevron() const;

    // Does nothing while the tile is hidden or when there is no navigator.
    Q_INVOKABLE void open();

signals:
    void changed();

private:
    void rebuild();

    QPointer<ChatScreenEngine> engine_;
    QString conversationId_;
    BuildContext ctx_;
    TopicsNavigator* navigator_;
    // Hidden until a rebuild finds the account to be an admin of the thread.
    bool visible_ = false;
    QString title_;
    QString subtitle_;
};

// The dialog that names a new topic or renames one. Its answer goes to the editor once.
class TopicDialogModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString iconLabel READ iconLabel NOTIFY changed)
    Q_PROPERTY(QString nameLabel READ nameLabel NOTIFY changed)
    Q_PROPERTY(QString icon READ icon CONSTANT)
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(int iconLimit READ iconLimit CONSTANT)
    Q_PROPERTY(int nameLimit READ nameLimit CONSTANT)
    Q_PROPERTY(QString cancelText READ cancelText NOTIFY changed)
    Q_PROPERTY(QString saveText READ saveText NOTIFY changed)

public:
    using Result = std::function<void(std::optional<GroupTopic>)>;
    // Without a topic in editing the dialog is for a new one. The callback gets nullopt on cancel,
    // and also on save when the name is blank after trimming.
    TopicDialogModel(std::optional<GroupTopic> editing, BuildContext ctx, Result result,
                     QObject* parent = nullptr);

    QString title() const;
    QString iconLabel() const;
    QString nameLabel() const;
    // The starting text of the field. editing_ does not change after construction, which is what
    // allows a CONSTANT property; what the user types arrives only through finish.
    QString icon() const { return editing_ ? editing_->icon : QString(); }
    QString name() const { return editing_ ? editing_->title : QString(); }
    int iconLimit() const;
    int nameLimit() const;
    QString cancelText() const;
    QString saveText() const;

    // Save (confirmed) or cancel, with the fields' texts.
    Q_INVOKABLE void finish(bool confirmed, const QString& icon, const QString& name);

signals:
    // Sent before the callback runs, so at that moment the editor has not yet acted on the answer.
    void finished();
    void changed();

private:
    // Supplies the title's wording, the starting texts and the id that the edited topic keeps.
    std::optional<GroupTopic> editing_;
    BuildContext ctx_;
    // Emptied by the first finish, so a later one has nobody to answer.
    Result result_;
};

// The topics editor: its own copy of the list, saved whole through setTopics, with a busy flag
// for the length of one save.
class TopicsEditorModel : public QAbstractListModel, public WindowSayer {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString backTooltip READ backTooltip NOTIFY changed)
    Q_PROPERTY(QString useTopicsTitle READ useTopicsTitle NOTIFY changed)
    Q_PROPERTY(QString useTopicsHint READ useTopicsHint NOTIFY changed)
    Q_PROPERTY(bool useTopics READ useTopics NOTIFY changed)
    Q_PROPERTY(bool switchEnabled READ switchEnabled NOTIFY changed)
    Q_PROPERTY(bool showList READ showList NOTIFY changed)
    Q_PROPERTY(bool showAdd READ showAdd NOTIFY changed)
    Q_PROPERTY(bool addEnabled READ addEnabled NOTIFY changed)
    Q_PROPERTY(QString addText READ addText NOTIFY changed)
    Q_PROPERTY(QString deleteTooltip READ deleteTooltip NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QObject* dialog READ dialog NOTIFY dialogChanged)
    Q_PROPERTY(QString snack READ snack NOTIFY snackChanged)

public:
    enum Role {
        KeyRole = Qt::UserRole + 1,
        TopicIdRole,
        TitleRole,
        SubtitleRole,
        // False for the first row alone.
        DeletableRole,
        IconRole,
        IconPlaceholderRole,
    };

    TopicsEditorModel(ChatScreenEngine& engine, QString conversationId, BuildContext ctx,
                      QObject* parent = nullptr);
    ~TopicsEditorModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The list as first read or last saved with success; a list still being saved is not in it.
    const QList<GroupTopic>& topics() const { return topics_; }
    QString title() const;
    QString backTooltip() const { return backText(ctx_); }
    QString useTopicsTitle() const;
    QString useTopicsHint() const;
    // There is no flag of its own: topics are on exactly while the list has an entry.
    bool useTopics() const { return !topics_.isEmpty(); }
    // False during a save, when setUseTopics would ignore the call anyway.
    bool switchEnabled() const { return !busy_; }
    bool showList() const { return !topics_.isEmpty(); }
    bool showAdd() const { return showList(); }
    bool addEnabled() const;
    QString addText() const;
    QString deleteTooltip() const;
    bool busy() const { return busy_; }
    // Null while no dialog is open.
    QObject* dialog() const { return dialog_; }
    TopicDialogModel* topicDialog() const { return dialog_; }
    QString snack() const { return snack_; }

    // The useTopics property has no WRITE, so QML calls this instead. The value turns only after
    // the save has succeeded, not at the tap.
    Q_INVOKABLE void setUseTopics(bool on);
    Q_INVOKABLE void remove(const QString& topicId);
    Q_INVOKABLE void edit(const QString& topicId);
    // Opens an empty dialog; the list grows only after its answer has been saved. Ignored during a
    // save, at the topic limit and while topics are off.
    Q_INVOKABLE void add();
    Q_INVOKABLE void clearSnack();

signals:
    void changed();
    void dialogChanged();
    void snackChanged();

private:
    // Takes the complete next list, not a single change, and leaves topics_ alone.
    void save(QList<GroupTopic> topics);
    // Ends what save began, and is the one place that lowers busy_, so it has to run after a
    // failure too.
    void saved(const QList<GroupTopic>& topics, bool ok);
    // nullopt opens the dialog for a new topic, a value opens it for editing that one.
    void openDialog(std::optional<GroupTopic> editing);
    void closeDialog();

    QPointer<ChatScreenEngine> engine_;
    QString conversationId_;
    BuildContext ctx_;
    // The order matters: index 0 holds the topic that cannot be deleted, and new ones are
    // appended.
    QList<GroupTopic> topics_;
    // Up from save to saved. Meanwhile switching, removing, editing and adding are ignored.
    bool busy_ = false;
    // A child of this model, so it is destroyed with it at the latest; closeDialog lets it go
    // earlier.
    TopicDialogModel* dialog_ = nullptr;
    // The text of the last failed save, kept until clearSnack empties it.
    QString snack_;
};
