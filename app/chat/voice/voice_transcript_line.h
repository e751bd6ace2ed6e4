#pragma once

#include <QObject>
#include <QQmlParserStatus>

// What the line under a sent voice message shows: nothing without a transcription engine.
// The first line shown loads the voice-to-text settings; every line asks for the engine again
// when the shared state changes.
class TranscriptLineState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)

public:
    explicit TranscriptLineState(QObject* parent = nullptr);

    bool shown() const;
    // The surroundings changed (scope, language): ask for the engine again.
    Q_INVOKABLE void refresh() { emit changed(); }

    void classBegin() override {}
    void componentComplete() override;

signals:
    void changed();
};
