#pragma once

#include <QQuickItem>

class NativeChannels;

// Wraps a screen that must not be captured. A mounted wrapper (complete and in a window) whose
// `on` is true is a holder; holders are counted across screens, and every change of one sends
// "set" on "tambrisol/secure" with whether any holder remains. Visibility does not count: a
// page pushed over a protected conversation hides it while it is still open. A platform
// without the handler, or one that fails, is tolerated.
class SecureScreen : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(bool on READ on WRITE setOn NOTIFY onChanged)
    Q_PROPERTY(bool holding READ holding NOTIFY holdingChanged)

public:
    explicit SecureScreen(QQuickItem* parent = nullptr);
    ~SecureScreen() override;

    bool on() const { return on_; }
    void setOn(bool on);
    bool holding() const { return held_; }

    static int holders();
    // The channels the protection is asked through; the process's own by default.
    static void useChannels(NativeChannels* channels);

signals:
    void onChanged();
    void holdingChanged();

protected:
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData& data) override;

private:
    void refresh();
    void hold(bool on);
    static void apply();

    bool on_ = true;
    bool held_ = false;
};
