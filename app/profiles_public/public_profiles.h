#pragma once

#include <QCoro/QCoroFwd>
#include <QObject>
#include <QString>
#include <functional>

class AppSettings;
class DiscoverApi;
class QObject;
struct ReelsTarget;
class ReelsActivity;

// The pending public-profile handle that the link handler sets and the home shell takes; empty
// when none. Nothing sets it until link routing lands.
class ProfileLinkRequests : public QObject {
    Q_OBJECT
public:
    QString pending() const { return pending_; }
    void setPending(const QString& handle);

signals:
    void changed();

private:
    QString pending_;
};
ProfileLinkRequests& profileLinkRequests();

// Keeps the Discover client's acting profile and the settings' stored choice of the current slot
// together: the stored choice is restored now and on every settings change (until the user
// switches explicitly on this client), and every switch the client reports is stored without a
// change notice. The returned operation undoes the binding.
std::function<void()> bindReelsProfile(DiscoverApi& discover, AppSettings& settings);
