#pragma once

// The strip of case chips above a customer chat on a seat device, and its pickers.

#include "l10n/catalogue.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

class BusinessController;
class BusinessL10n;
class BusinessWatch;

class CasePanelModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    // {key, label, icon} in the strip's order; the priority chip's key is "case-priority".
    Q_PROPERTY(QVariantList chips READ chips NOTIFY changed)
    // The last failed write's text; its screen relays each change to the window's snack bar.
    Q_PROPERTY(QString snack READ snack NOTIFY snackChanged)
public:
    CasePanelModel(QString conversationId, BuildContext ctx, QObject* parent = nullptr);

    // Only on a device whose seat is active.
    bool shown() const;
    QVariantList chips() const;
    QString snack() const { return snack_; }

    // The picker of a chip: its title, and {value, text, current} per option in order. Empty
    // for chips that open no picker.
    Q_INVOKABLE QString pickerTitle(const QString& chip) const;
    Q_INVOKABLE QVariantList options(const QString& chip) const;
    // Writes the chosen value when it differs from the stored one; "" unassigns.
    Q_INVOKABLE void choose(const QString& chip, const QString& value);

signals:
    void changed();
    void snackChanged();

private:
    const BusinessL10n& texts() const;
    BusinessController* seat() const;
    QString current(const QString& chip) const;

    QString conversation_;
    BuildContext ctx_;
    BusinessWatch* watch_;
    QString snack_;
};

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
