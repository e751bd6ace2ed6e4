#pragma once

#include <QQuickItem>

class NativeChannels;

// Wraps a screen that must not be captured: while it is shown with `on` true it holds the
// platform's screen-capture protection ("set" on "tambrisol/secure"). Holders are counted
// across screens, so protection ends only when the last one goes; a platform without the
// handler is tolerated.
class SecureScreen : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(bool on READ on WRITE setOn NOTIFY onChanged)
    Q_PROPERTY(bool holding READ holding NOTIFY holdingChanged)

public:
    explicit SecureScreen(QQuickItem* parent = nullptr);
    ~SecureScreen() override;

    bool on() const { return on_; }
    void setOn(bool on);
    bool holding() const { return holding_; }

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
    void update();
    static void ask(bool secure);

    bool on_ = true;
    bool holding_ = false;
};
