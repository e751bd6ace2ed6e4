#pragma once

#include <QCoro/QCoroFwd>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <optional>

// What every sheet and dialog of the host is: a model that closes once.
class SheetModel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool isClosed() const { return closed_; }
    Q_INVOKABLE void dismiss() { finish(); }
signals:
    void closed();

protected:
    void finish() {
        if (closed_)
            return;
        closed_ = true;
        emit closed();
    }

private:
    bool closed_ = false;
};

// A bottom sheet of rows to choose from. It closes with the chosen word, or with none when
// dismissed; tests answer it from C++ the way a tap would.
class ChoiceSheetModel final : public SheetModel {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QVariantList rows READ rowList CONSTANT)
public:
    struct Row {
        QString word;
        QString key; // objectName of the row
        QString icon;
        QString label;
        bool warning = false;
    };

    ChoiceSheetModel(QString title, QList<Row> rows, QObject* parent = nullptr);

    QString title() const { return title_; }
    const QList<Row>& rows() const { return rows_; }
    QVariantList rowList() const;
    const std::optional<QString>& answer() const { return answer_; }

    // A word that is no row's is a dismissal.
    Q_INVOKABLE void choose(const QString& word);

private:
    QString title_;
    QList<Row> rows_;
    std::optional<QString> answer_;
};

// A message with one OK button.
class InfoDialogModel final : public SheetModel {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString text READ text CONSTANT)
    Q_PROPERTY(QString ok READ ok CONSTANT)
    // A drawn icon above the title; empty for none.
    Q_PROPERTY(QString icon READ icon CONSTANT)
public:
    InfoDialogModel(QString title, QString text, QString ok, QObject* parent = nullptr);
    QString title() const { return title_; }
    QString text() const { return text_; }
    QString ok() const { return ok_; }
    QString icon() const { return icon_; }
    void setIcon(QString icon) { icon_ = std::move(icon); }

private:
    QString title_, text_, ok_, icon_;
};

// A question with two answers: cancel closes with false, confirm with true; a dismissal is
// false.
class ConfirmDialogModel final : public SheetModel {
    Q_OBJECT
    Q_PROPERTY(QString text READ text CONSTANT)
    Q_PROPERTY(QString cancelText READ cancelText CONSTANT)
    Q_PROPERTY(QString confirmText READ confirmText CONSTANT)
    Q_PROPERTY(bool danger READ danger CONSTANT)
public:
    ConfirmDialogModel(QString text, QString cancelText, QString confirmText, bool danger,
                       QObject* parent = nullptr);
    QString text() const { return text_; }
    QString cancelText() const { return cancelText_; }
    QString confirmText() const { return confirmText_; }
    bool danger() const { return danger_; }
    bool confirmed() const { return confirmed_; }
    Q_INVOKABLE void answer(bool yes);

private:
    QString text_, cancelText_, confirmText_;
    bool danger_ = false;
    bool confirmed_ = false;
};

// The sheets and dialogs the reels screens raise over the whole window, above the pages: the
// report reasons, the more menu, the share sheet, the "why" dialog. Each is a small model that
// emits closed(); QML maps the kind to a component.
class ReelSheetHost final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString kind READ kind NOTIFY changed)
    Q_PROPERTY(QObject* model READ model NOTIFY changed)
public:
    explicit ReelSheetHost(QObject* parent = nullptr);
    ~ReelSheetHost() override;

    // Returns once the model closes or is destroyed. Sheets stack: the newest shows.
    QCoro::Task<void> show(QString kind, SheetModel* model);

    QString kind() const;
    QObject* model() const;
    int depth() const { return static_cast<int>(shown_.size()); }

signals:
    void changed();

private:
    struct Shown {
        QString kind;
        QPointer<SheetModel> model;
    };
    void drop(const SheetModel* model);
    QList<Shown> shown_;
};
