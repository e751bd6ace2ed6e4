#pragma once

#include <QCoro/QCoroFwd>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// The Discover client of one account. Until the Discover subsystem lands it makes no calls: it
// keeps the acting public profile and records each switch.
class DiscoverApi {
public:
    using TokenSource = std::function<QCoro::Task<std::optional<QString>>()>;
    // The account's country, or nothing.
    using CountrySource = std::function<QCoro::Task<std::optional<QString>>()>;

    DiscoverApi(QString baseAddress, TokenSource tokens);

    QString baseAddress() const { return base_; }
    CountrySource country;
    // The acting public profile; none for the account itself.
    std::optional<QString> profileId() const { return profile_; }
    QCoro::Task<void> actAs(std::optional<QString> profileId);
    // Every switch asked, in order ("" for the account itself).
    QStringList actedAs;

private:
    QString base_;
    TokenSource tokens_;
    std::optional<QString> profile_;
};
