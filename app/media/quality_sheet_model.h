#pragma once

#include "media/media_preparation.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

class ChatL10n;

// The quality sheet of a picked photo or video: its heading, the three rows (standard, hd,
// original) with the subtitles for that kind, and the answer.
class QualitySheetModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QStringList rowKeys READ rowKeys CONSTANT)
    Q_PROPERTY(QStringList rowTitles READ rowTitles CONSTANT)
    Q_PROPERTY(QStringList rowSubtitles READ rowSubtitles CONSTANT)
    Q_PROPERTY(QStringList rowIcons READ rowIcons CONSTANT)

public:
    // English when no catalogue is given.
    QualitySheetModel(bool isVideo, const ChatL10n* texts = nullptr, QObject* parent = nullptr);

    QString title() const;
    QStringList rowKeys() const;
    QStringList rowTitles() const;
    QStringList rowSubtitles() const;
    QStringList rowIcons() const;

    Q_INVOKABLE void choose(int row);
    Q_INVOKABLE void dismiss();
    // Set once the sheet closed; none after a dismissal.
    bool answered() const { return answered_; }
    std::optional<SendQuality> answer() const { return answer_; }

signals:
    void closed();

private:
    void finish(std::optional<SendQuality> answer);

    bool isVideo_;
    const ChatL10n& texts_;
    bool answered_ = false;
    std::optional<SendQuality> answer_;
};

class QQuickItem;

// Shows the sheet over the window of `context` and gives the chosen quality, none when it is
// dismissed or the context goes away.
QCoro::Task<std::optional<SendQuality>> askQuality(QQuickItem* context, bool isVideo);
