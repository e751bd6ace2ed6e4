#pragma once

#include "l10n/catalogue.h"

#include <QObject>
#include <QString>

// Which of the composer's optional actions its screen hands it.
struct ComposerCallbacks {
    bool attach = false;
    bool voice = false;
    bool videoNote = false;
    bool panelToggle = false;
};

// The input row: which buttons show and are enabled for the text and the given actions. The
// screen owns the text; the field reports each edit and the screen may replace it.
class ComposerModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(bool attachVisible READ attachVisible NOTIFY changed)
    Q_PROPERTY(QString attachTooltip READ attachTooltip NOTIFY changed)
    Q_PROPERTY(QString hint READ hint NOTIFY changed)
    Q_PROPERTY(bool panelToggleVisible READ panelToggleVisible NOTIFY changed)
    Q_PROPERTY(QString panelToggleIcon READ panelToggleIcon NOTIFY changed)
    Q_PROPERTY(QString panelToggleTooltip READ panelToggleTooltip NOTIFY changed)
    Q_PROPERTY(bool showSend READ showSend NOTIFY changed)
    Q_PROPERTY(bool sendEnabled READ sendEnabled NOTIFY changed)
    Q_PROPERTY(QString sendTooltip READ sendTooltip NOTIFY changed)
    Q_PROPERTY(bool sendMirrored READ sendMirrored NOTIFY changed)
    Q_PROPERTY(bool showRecord READ showRecord NOTIFY changed)
    Q_PROPERTY(bool videoNoteEnabled READ videoNoteEnabled NOTIFY changed)
    Q_PROPERTY(QString videoNoteTooltip READ videoNoteTooltip NOTIFY changed)
    Q_PROPERTY(QString voiceTooltip READ voiceTooltip NOTIFY changed)

public:
    explicit ComposerModel(BuildContext ctx, QObject* parent = nullptr);

    void configure(ComposerCallbacks callbacks, bool panelOpen);
    const ComposerCallbacks& callbacks() const { return callbacks_; }

    const QString& text() const { return text_; }
    int selectionStart() const { return selStart_; }
    int selectionEnd() const { return selEnd_; }
    bool hasText() const { return !text_.trimmed().isEmpty(); }

    bool attachVisible() const { return callbacks_.attach; }
    QString attachTooltip() const;
    QString hint() const;
    bool panelToggleVisible() const { return callbacks_.panelToggle; }
    QString panelToggleIcon() const;
    QString panelToggleTooltip() const;
    // Send shows with text, or when there is no voice action to show instead.
    bool showSend() const { return hasText() || !callbacks_.voice; }
    bool sendEnabled() const { return hasText(); }
    QString sendTooltip() const;
    // The send icon points to the end side, so it is drawn mirrored in right-to-left languages.
    bool sendMirrored() const;
    bool showRecord() const { return !showSend(); }
    bool videoNoteEnabled() const { return callbacks_.videoNote; }
    QString videoNoteTooltip() const;
    QString voiceTooltip() const;

    // From the field: the text after an edit, and the selection.
    Q_INVOKABLE void edit(const QString& text);
    Q_INVOKABLE void select(int start, int end);
    // From the screen: a text of its own with the cursor at `cursor`.
    void replace(const QString& text, int cursor);

    Q_INVOKABLE void submit() { emit sendRequested(); }
    Q_INVOKABLE void tapField() { emit fieldTapped(); }
    Q_INVOKABLE void tapAttach() {
        if (callbacks_.attach)
            emit attachRequested();
    }
    Q_INVOKABLE void tapPanelToggle() {
        if (callbacks_.panelToggle)
            emit panelToggleRequested();
    }
    Q_INVOKABLE void tapVoice() {
        if (callbacks_.voice)
            emit voiceRequested();
    }
    Q_INVOKABLE void tapVideoNote() {
        if (callbacks_.videoNote)
            emit videoNoteRequested();
    }

signals:
    void changed();
    void edited();
    // The screen set a text; the field takes it over with the cursor.
    void textReplaced(const QString& text, int cursor);
    void sendRequested();
    void fieldTapped();
    void attachRequested();
    void panelToggleRequested();
    void voiceRequested();
    void videoNoteRequested();

private:
    BuildContext ctx_;
    ComposerCallbacks callbacks_;
    bool panelOpen_ = false;
    QString text_;
    int selStart_ = -1;
    int selEnd_ = -1;
};
