#pragma once

#include "discover/comment_records.h"

#include <QCoro/QCoroFwd>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <optional>

class DiscoverApi;
class DiscoverL10n;

// Besides English, the one language the service writes its rules in.
inline constexpr char kSecondRulesLanguage[] = "sv";

// The language whose rule texts a screen in that locale reads: the second rules language when
// the locale's (current) language is it, else English.
QString rulesLanguage(const QString& localeName);

// The community rules as the server publishes them, in three sections by code, then the
// user's rights and the version exactly as sent. One request per screen.
class CommunityRulesScreen final : public QObject {
    Q_OBJECT
    // "loading", "failed" or "answered"
    Q_PROPERTY(QString state READ state NOTIFY changed)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString backText READ backText CONSTANT)
    Q_PROPERTY(QString loadFailedText READ loadFailedText CONSTANT)
    Q_PROPERTY(QString intro READ intro CONSTANT)
    Q_PROPERTY(QString banTitle READ banTitle CONSTANT)
    Q_PROPERTY(QString restrictedTitle READ restrictedTitle CONSTANT)
    Q_PROPERTY(QString greyTitle READ greyTitle CONSTANT)
    Q_PROPERTY(QString rightsTitle READ rightsTitle CONSTANT)
    Q_PROPERTY(QString rightsText READ rightsText CONSTANT)
    // Per rule: "key", "heading" (code · title), "text".
    Q_PROPERTY(QVariantList banRules READ banRules NOTIFY changed)
    Q_PROPERTY(QVariantList restrictedRules READ restrictedRules NOTIFY changed)
    Q_PROPERTY(QVariantList greyZones READ greyZones NOTIFY changed)
    Q_PROPERTY(QString version READ version NOTIFY changed)

public:
    CommunityRulesScreen(DiscoverApi& client, const DiscoverL10n& texts, QObject* parent = nullptr);
    ~CommunityRulesScreen() override;

    // Starts the one request for this locale; later calls do nothing.
    QCoro::Task<void> load(QString localeName);
    Q_INVOKABLE void start(const QString& localeName);
    Q_INVOKABLE void close() { closed_ = true; }

    QString state() const;
    QString title() const;
    QString backText() const;
    QString loadFailedText() const;
    QString intro() const;
    QString banTitle() const;
    QString restrictedTitle() const;
    QString greyTitle() const;
    QString rightsTitle() const;
    QString rightsText() const;
    QVariantList banRules() const;
    QVariantList restrictedRules() const;
    QVariantList greyZones() const;
    QString version() const;

    const std::optional<RulesAnswer>& answer() const { return answer_; }
    // The language the request read with, empty before it started.
    const QString& language() const { return language_; }

signals:
    void changed();

private:
    QVariantList section(const QString& prefix) const;

    QPointer<DiscoverApi> client_;
    const DiscoverL10n& texts_;
    bool started_ = false;
    bool closed_ = false;
    bool failed_ = false;
    QString language_;
    std::optional<RulesAnswer> answer_;
};
