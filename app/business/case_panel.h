#pragma once

// The strip of case chips above a customer chat on a seat device, and its pickers.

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
class CaseChat;
class LabelsDialogModel;
class NotesSheetModel;
class SavedRepliesSheetModel;
class BusinessL10n;
class BusinessWatch;

class CasePanelModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    // {key, label, icon} in the strip's order; the priority chip's key is "case-priority".
    Q_PROPERTY(QVariantList chips READ chips NOTIFY changed)
    // The last failed write's text; its screen relays each change to the window's snack bar.
    Q_PROPERTY(QString snack READ snack NOTIFY snackChanged)
    Q_PROPERTY(QObject* labelsDialog READ labelsDialog CONSTANT)
    Q_PROPERTY(QObject* notesSheet READ notesSheet CONSTANT)
    Q_PROPERTY(QObject* repliesSheet READ repliesSheet CONSTANT)
public:
    // Without a chat the saved replies are listed but none is sent.
    CasePanelModel(QString conversationId, BuildContext ctx, std::unique_ptr<CaseChat> chat = {},
                   QObject* parent = nullptr);

    // Only on a device whose seat is active, in a customer's chat.
    bool shown() const;
    QVariantList chips() const;
    QString snack() const { return snack_; }

    // The picker of a chip: its title, and {value, text, current} per option in order. Empty
    // for chips that open no picker.
    Q_INVOKABLE QString pickerTitle(const QString& chip) const;
    Q_INVOKABLE QVariantList options(const QString& chip) const;
    // Writes the chosen value when it differs from the stored one; "" unassigns.
    Q_INVOKABLE void choose(const QString& chip, const QString& value);
    // What a tap on the chip opens: "choose", "labels", "notes", "replies", or "" on a device
    // without a seat. The labels dialog begins afresh from the stored case.
    Q_INVOKABLE QString open(const QString& chip);

    QObject* labelsDialog() const;
    QObject* notesSheet() const;
    QObject* repliesSheet() const;

signals:
    void changed();
    void snackChanged();

private:
    const BusinessL10n& texts() const;
    BusinessController* seat() const;
    QString current(const QString& chip) const;
    std::function<void(std::exception_ptr)> saying();
    void write(QCoro::Task<void> task);

    QString conversation_;
    BuildContext ctx_;
    BusinessWatch* watch_;
    QString snack_;
    LabelsDialogModel* labels_;
    NotesSheetModel* notes_;
    SavedRepliesSheetModel* replies_;
};
