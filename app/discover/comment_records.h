#pragma once

#include "api/api_error.h"
#include "discover/reel_records.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

struct ReelComment {
    QString id;
    QString text;
    Time createdAt;
    std::optional<PublicProfile> author;
    std::optional<QString> replyTo;
    bool mine = false;
    bool held = false;
    bool canDelete = false;

    // now dates a comment that carries no time.
    static ReelComment fromJson(const Json& object, Time now);
};

struct CommentsPage {
    bool canComment = false;
    QList<ReelComment> comments;
    std::optional<int64_t> nextOffset;
};

// A rule or grey zone in the reader's language.
struct CommunityRule {
    QString code;
    QString title;
    QString text;

    // The language's entry, else "en", else empty.
    static CommunityRule read(const Json& object, const QString& language);
};

struct RulesAnswer {
    QList<CommunityRule> greyZones;
    QList<CommunityRule> rules;
    QString version;
};

// A new comment that breaks a community rule; rules are the codes the server named.
class CommentRefused : public ApiError {
public:
    CommentRefused(int status, QString error, QStringList rules)
        : ApiError(status, std::move(error))
        , rules_(std::move(rules)) {}
    const QStringList& rules() const { return rules_; }

private:
    QStringList rules_;
};
