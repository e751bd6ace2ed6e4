#pragma once

#include "l10n/catalogue.h"
#include "media/file_dialog_question.h"

#include <QCoro/QCoroFwd>
#include <QObject>
#include <QString>

namespace creator {

// The yes-or-no question a creator page shows as a dialog: its page opens the dialog while
// `asking` and answers through `answer`. A new question, or the page going, answers the open
// one with no.
class CreatorQuestion : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool asking READ asking NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString body READ body NOTIFY changed)
    Q_PROPERTY(QString confirmText READ confirmText NOTIFY changed)
    Q_PROPERTY(QString confirmKey READ confirmKey NOTIFY changed)
    Q_PROPERTY(QString cancelText READ cancelText CONSTANT)

public:
    explicit CreatorQuestion(BuildContext ctx, QObject* parent = nullptr);
    ~CreatorQuestion() override;

    bool asking() const { return question_.asking(); }
    QString title() const { return title_; }
    QString body() const { return body_; }
    QString confirmText() const { return confirmText_; }
    QString confirmKey() const { return confirmKey_; }
    QString cancelText() const;

    // Dismissing the dialog answers no.
    Q_INVOKABLE void answer(bool yes);

    QCoro::Task<bool> ask(QString title, QString body, QString confirmText, QString confirmKey);

signals:
    void changed();

private:
    BuildContext ctx_;
    QString title_;
    QString body_;
    QString confirmText_;
    QString confirmKey_;
    FileDialogQuestion question_;
};

// Asks through the page's question; true only when the confirm button was pressed.
QCoro::Task<bool> confirmCreator(CreatorQuestion& question, QString title, QString body,
                                 QString confirmText, QString confirmKey);

} // namespace creator
