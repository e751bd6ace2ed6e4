#pragma once

// What the case chips open besides their pickers: the labels dialog, the notes sheet and the
// saved replies sheet. Each is a child of its case panel and writes only while that lives.

#include "l10n/catalogue.h"

#include <QCoro/QCoroFwd>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <exception>
#include <functional>
#include <memory>

class BusinessController;
class BusinessL10n;
class BusinessWatch;
class CaseChat;
enum class SeatRole;

// The labels dialog's choice: the labels in use and the chosen ones as chips, a field that adds
// one, and the chosen labels in the order chosen.
class LabelsChoice {
public:
    static constexpr qsizetype kMaxLabel = 40;

    LabelsChoice(QStringList current, QStringList inUse);

    // Every label in use or chosen, in code-unit order (capitals first).
    QStringList chips() const;
    bool isOn(const QString& label) const { return on_.contains(label); }
    void toggle(const QString& label);
    // Adds the trimmed text when it has 1 to 40 characters; false (and nothing added) otherwise.
    bool add(const QString& text);
    // What save writes: the field's text added first, then the chosen labels in order.
    QStringList save(const QString& field);

private:
    QStringList inUse_;
    QStringList on_;
};

// The labels dialog over one LabelsChoice, begun afresh each time the chip opens it.
class LabelsDialogModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    // {label, on} in chip order.
    Q_PROPERTY(QVariantList chips READ chips NOTIFY changed)
    Q_PROPERTY(QString hint READ hint NOTIFY changed)
    Q_PROPERTY(QString addTip READ addTip NOTIFY changed)
    Q_PROPERTY(QString cancelText READ cancelText NOTIFY changed)
    Q_PROPERTY(QString saveText READ saveText NOTIFY changed)
    Q_PROPERTY(int maxLength READ maxLength CONSTANT)
public:
    explicit LabelsDialogModel(BuildContext ctx, QObject* parent = nullptr);

    void begin(QStringList current, QStringList inUse);

    QString title() const;
    QVariantList chips() const;
    QString hint() const;
    QString addTip() const;
    QString cancelText() const;
    QString saveText() const;
    int maxLength() const { return int(LabelsChoice::kMaxLabel); }

    Q_INVOKABLE void toggle(const QString& label);
    // True when the field's text was taken, so the field clears.
    Q_INVOKABLE bool add(const QString& field);
    // Takes what the field holds, then gives the chosen labels; always, even when unchanged.
    Q_INVOKABLE void save(const QString& field);

signals:
    void changed();
    void saved(const QStringList& labels);

private:
    const BusinessL10n& texts() const;

    BuildContext ctx_;
    LabelsChoice choice_{{}, {}};
};

// Owners and admins delete any note; an agent only its own.
bool mayDeleteNote(SeatRole role, const QString& ownSeat, const QString& writer);

// A case's internal notes, oldest first, rebuilt on every change of the team state.
class NotesSheetModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString heading READ heading NOTIFY changed)
    Q_PROPERTY(QString hint READ hint NOTIFY changed)
    // "No notes yet." while the case has none; empty otherwise.
    Q_PROPERTY(QString empty READ empty NOTIFY changed)
    // {id, text, subtitle, deletable} per note.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(QString fieldHint READ fieldHint NOTIFY changed)
    Q_PROPERTY(QString addTip READ addTip NOTIFY changed)
    Q_PROPERTY(QString deleteTip READ deleteTip NOTIFY changed)
    Q_PROPERTY(int maxLength READ maxLength CONSTANT)
public:
    static constexpr int kMaxNote = 2000;

    NotesSheetModel(QString conversationId, BuildContext ctx,
                    std::function<void(std::exception_ptr)> say, QObject* parent = nullptr);

    QString heading() const;
    QString hint() const;
    QString empty() const;
    QVariantList rows() const;
    QString fieldHint() const;
    QString addTip() const;
    QString deleteTip() const;
    int maxLength() const { return kMaxNote; }

    // Starts the write of the trimmed text without waiting for it; true when the field clears.
    Q_INVOKABLE bool add(const QString& field);
    // Deletes at once, without asking.
    Q_INVOKABLE void remove(const QString& noteId);

signals:
    void changed();

private:
    const BusinessL10n& texts() const;
    BusinessController* seat() const;
    void run(QCoro::Task<void> write, const QString& what);

    QString conversation_;
    BuildContext ctx_;
    std::function<void(std::exception_ptr)> say_;
    BusinessWatch* watch_;
};

// The saved replies to pick from, and sending the picked one as a plain message.
class SavedRepliesSheetModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString heading READ heading NOTIFY changed)
    // "No saved replies yet." while there are none; empty otherwise.
    Q_PROPERTY(QString empty READ empty NOTIFY changed)
    // {id, title, subtitle, text}: an untitled reply shows its text as its title.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(QString confirmTitle READ confirmTitle NOTIFY changed)
    Q_PROPERTY(QString cancelText READ cancelText NOTIFY changed)
    Q_PROPERTY(QString sendText READ sendText NOTIFY changed)
public:
    SavedRepliesSheetModel(QString conversationId, BuildContext ctx, std::unique_ptr<CaseChat> chat,
                           QObject* parent = nullptr);
    ~SavedRepliesSheetModel() override;

    QString heading() const;
    QString empty() const;
    QVariantList rows() const;
    QString confirmTitle() const;
    QString cancelText() const;
    QString sendText() const;

    // Sends the text as an ordinary message: no reply target, not automatic.
    Q_INVOKABLE void send(const QString& text);

signals:
    void changed();

private:
    const BusinessL10n& texts() const;
    BusinessController* seat() const;

    QString conversation_;
    BuildContext ctx_;
    std::unique_ptr<CaseChat> chat_;
    BusinessWatch* watch_;
};
