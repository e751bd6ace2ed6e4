#pragma once

#include "creator/creator_page.h"
#include "creator/creator_records.h"

#include <QObject>
#include <QString>
#include <exception>
#include <optional>

namespace creator {

class CreatorRows;

// One tab of the comment queue: the held or the shown comments of a profile, page by page. Its
// rows stay while the other tab shows; actions are not guarded, each removes its row on its own
// answer.
class QueueList : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString roleText READ roleText NOTIFY changed)
    Q_PROPERTY(bool showError READ showError NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QString retryText READ retryText CONSTANT)
    Q_PROPERTY(bool showSpinner READ showSpinner NOTIFY changed)
    Q_PROPERTY(bool showList READ showList NOTIFY changed)
    Q_PROPERTY(bool showEmpty READ showEmpty NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText CONSTANT)
    Q_PROPERTY(bool showMore READ showMore NOTIFY changed)
    Q_PROPERTY(bool moreEnabled READ moreEnabled NOTIFY changed)
    Q_PROPERTY(QString moreText READ moreText CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QObject* rows READ rowsObject CONSTANT)

public:
    QueueList(CreatorEnv env, QString profile, QString state, CreatorQuestion& question,
              QObject* parent = nullptr);
    ~QueueList() override;

    const QString& state() const { return state_; }
    bool held() const { return state_ == QLatin1String("held"); }
    const QList<QueuedComment>& items() const { return items_; }
    std::optional<int64_t> next() const { return next_; }
    const QString& role() const { return role_; }
    bool loading() const { return loading_; }
    bool started() const { return started_; }

    QString roleText() const;
    bool showError() const { return error_ && items_.isEmpty(); }
    QString errorText() const;
    QString retryText() const;
    bool showSpinner() const { return !showError() && loading_ && items_.isEmpty(); }
    bool showList() const { return !showError() && !showSpinner(); }
    bool showEmpty() const { return showList() && items_.isEmpty(); }
    QString emptyText() const;
    bool showMore() const { return next_.has_value() && !items_.isEmpty(); }
    bool moreEnabled() const { return !loading_; }
    QString moreText() const;
    CreatorRows& rows() { return *rows_; }
    QObject* rowsObject();

    // The next page; from the start with reset. Nothing while a page loads or after the last.
    Q_INVOKABLE void more(bool reset = false);
    // word: "approve", "hold" or "delete" (which asks first).
    Q_INVOKABLE void act(const QString& id, const QString& word);

signals:
    void changed();

private:
    QCoro::Task<void> loadPage(int64_t offset, bool reset);
    QCoro::Task<void> actOn(QString id, QString word);
    void removeItem(const QString& id);
    void rebuild();

    CreatorEnv env_;
    QString profile_;
    QString state_;
    CreatorQuestion& question_;
    QList<QueuedComment> items_;
    std::optional<int64_t> next_ = 0;
    QString role_ = QStringLiteral("owner");
    std::exception_ptr error_;
    bool loading_ = false;
    bool started_ = false;
    CreatorRows* rows_;
};

// The comment queue of a profile, as its owner or one of its moderators: two tabs, held and shown.
class CommentQueueScreen : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString heldTab READ heldTab CONSTANT)
    Q_PROPERTY(QString visibleTab READ visibleTab CONSTANT)
    Q_PROPERTY(int tab READ tab WRITE setTab NOTIFY tabChanged)
    Q_PROPERTY(QObject* held READ heldObject CONSTANT)
    Q_PROPERTY(QObject* visible READ visibleObject CONSTANT)
    Q_PROPERTY(QObject* question READ questionObject CONSTANT)
    Q_PROPERTY(QString backTooltip READ backTooltip CONSTANT)

public:
    // label, when given, follows the title after " · ".
    CommentQueueScreen(CreatorEnv env, QString profile, QString label = {},
                       QObject* parent = nullptr);
    ~CommentQueueScreen() override;

    QString title() const;
    QString heldTab() const;
    QString backTooltip() const;
    QString visibleTab() const;
    int tab() const { return tab_; }
    // Showing a tab for the first time loads it.
    void setTab(int tab);
    QueueList& heldList() { return *held_; }
    QueueList& visibleList() { return *visible_; }
    QObject* heldObject();
    QObject* visibleObject();
    CreatorQuestion& question() { return question_; }
    QObject* questionObject() { return &question_; }
    const QString& profile() const { return profile_; }

    // The first tab's first load.
    void start();

signals:
    void tabChanged();

private:
    CreatorEnv env_;
    QString profile_;
    QString label_;
    CreatorQuestion question_;
    QueueList* held_;
    QueueList* visible_;
    int tab_ = 0;
};

} // namespace creator
