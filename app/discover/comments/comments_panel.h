#pragma once

#include "discover/comment_records.h"
#include "discover/ui/reel_sheets.h"

#include <QAbstractListModel>
#include <QCoro/QCoroFwd>
#include <QList>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class DiscoverApi;
class DiscoverL10n;
class SharedReel;

// One row of the comments list as the sheet draws it.
struct CommentRow {
    enum class Kind { heldHeading, held, divider, comment, reply };
    Kind kind = Kind::comment;
    QString key; // objectName of the row
    QString id;  // the comment's, empty for the heading and the divider
    QString title;
    bool verified = false;
    QString text;
    bool heldNote = false;
    QString hint; // the held heading's second line
};

// The rows of the sheet's list, rebuilt from the panel's lists on every change.
class CommentRowsModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        KindRole = Qt::UserRole + 1,
        KeyRole,
        IdRole,
        TitleRole,
        VerifiedRole,
        TextRole,
        HeldNoteRole,
        HintRole,
    };
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void reset(QList<CommentRow> rows);
    const QList<CommentRow>& rows() const { return rows_; }

private:
    QList<CommentRow> rows_;
};

// Held comments above the divider, then each top-level comment followed by its replies in
// reverse list order. A reply to a reply, or to a comment not in the list, has no place.
QList<CommentRow> commentRows(const DiscoverL10n& texts, const QList<ReelComment>& comments,
                              const QList<ReelComment>& held);

// The content of one reel's comments sheet. It loads the first page once, sends comments and
// replies, and lets the reel's owner approve or delete held ones. Everything that finishes after
// the sheet closed is dropped.
class CommentsPanel final : public SheetModel {
    Q_OBJECT
    // "loading", "failed", "list" or "empty"
    Q_PROPERTY(QString state READ state NOTIFY changed)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString bodyText READ bodyText NOTIFY changed)
    Q_PROPERTY(QObject* rows READ rowsModel CONSTANT)
    Q_PROPERTY(QString errorLine READ errorLine NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    Q_PROPERTY(bool replying READ replying NOTIFY changed)
    Q_PROPERTY(QString replyLine READ replyLine NOTIFY changed)
    Q_PROPERTY(QString cancelText READ cancelText CONSTANT)
    Q_PROPERTY(bool composerShown READ composerShown NOTIFY changed)
    Q_PROPERTY(bool composerEnabled READ composerEnabled NOTIFY changed)
    Q_PROPERTY(QString hint READ hint CONSTANT)
    Q_PROPERTY(QString sendText READ sendText CONSTANT)
    Q_PROPERTY(QString commentsOffText READ commentsOffText CONSTANT)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QString heldDeleteText READ heldDeleteText CONSTANT)
    Q_PROPERTY(QString heldApproveText READ heldApproveText CONSTANT)
    Q_PROPERTY(QString heldNoteText READ heldNoteText CONSTANT)

public:
    static constexpr qsizetype kMaxLength = 300;

    using Say = std::function<void(const QString&)>;
    using Counted = std::function<void(int)>;

    CommentsPanel(DiscoverApi& client, std::shared_ptr<SharedReel> reel, Counted counted,
                  const DiscoverL10n& texts, ReelSheetHost& sheets, Say say,
                  QObject* parent = nullptr);
    ~CommentsPanel() override;

    QCoro::Task<void> load();
    QCoro::Task<void> send();
    QCoro::Task<void> remove(QString id); // delete_
    QCoro::Task<void> report(QString id);
    QCoro::Task<void> approve(QString id);
    QCoro::Task<void> deleteHeld(QString id);
    // The actions sheet of a comment; carries out the choice.
    QCoro::Task<void> actions(QString id);

    // What QML calls; each runs the task above detached.
    Q_INVOKABLE void start();
    Q_INVOKABLE void sendNow();
    Q_INVOKABLE void openActions(const QString& id);
    Q_INVOKABLE void approveNow(const QString& id);
    Q_INVOKABLE void deleteHeldNow(const QString& id);
    Q_INVOKABLE void cancelReply();

    QString state() const;
    QString title() const;
    QString bodyText() const;
    QObject* rowsModel() const;
    const CommentRowsModel& rows() const { return *rows_; }
    QString errorLine() const { return error_.value_or(QString()); }
    bool hasError() const { return error_.has_value(); }
    bool replying() const { return replyTo_.has_value(); }
    QString replyLine() const;
    QString cancelText() const;
    bool composerShown() const { return canComment_ || !comments_; }
    bool composerEnabled() const { return canComment_ && !sending_; }
    bool sending() const { return sending_; }
    QString hint() const;
    QString sendText() const;
    QString commentsOffText() const;
    QString heldDeleteText() const;
    QString heldApproveText() const;
    QString heldNoteText() const;
    QString text() const { return text_; }
    // Cut at kMaxLength units, never inside a surrogate pair.
    void setText(const QString& text);

    const std::optional<QList<ReelComment>>& comments() const { return comments_; }
    const QList<ReelComment>& held() const { return held_; }
    bool canComment() const { return canComment_; }
    bool loadFailed() const { return loadFailed_; }
    const std::optional<ReelComment>& replyTarget() const { return replyTo_; }
    void setReplyTarget(std::optional<ReelComment> target);

    // The rows of a comment's actions sheet, as they would show.
    QList<ChoiceSheetModel::Row> actionRows(const ReelComment& comment) const;

signals:
    void changed();
    void textChanged();

private:
    bool gone() const { return isClosed(); }
    void rebuild();
    void counted();
    std::optional<ReelComment> find(const QString& id) const;
    QString sendError(const std::exception_ptr& failure) const;
    // Whether the request went through and the panel is still open; a failure is said.
    static QCoro::Task<bool> succeeded(QPointer<CommentsPanel> self, QCoro::Task<void> request);

    QPointer<DiscoverApi> client_;
    std::shared_ptr<SharedReel> reel_;
    Counted counted_;
    const DiscoverL10n& texts_;
    ReelSheetHost& sheets_;
    Say say_;
    CommentRowsModel* rows_;

    QString text_;
    std::optional<QList<ReelComment>> comments_;
    QList<ReelComment> held_;
    bool canComment_ = false;
    bool loadFailed_ = false;
    bool sending_ = false;
    std::optional<ReelComment> replyTo_;
    std::optional<QString> error_;
};

// Opens the comments sheet of a reel over the window ("commentsSheet") and returns when it
// closes. The panel lives as long as the sheet.
QCoro::Task<void> showComments(ReelSheetHost& sheets, DiscoverApi& client,
                               std::shared_ptr<SharedReel> reel, CommentsPanel::Counted counted,
                               const DiscoverL10n& texts, CommentsPanel::Say say);
