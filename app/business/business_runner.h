#pragma once

// Runs one business controller per signed-in slot over its running chat, publishes it in the hub,
// and, when the server refuses the seat, tells the user before the account ends here.

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class BusinessController;
class ChatRun;

class BusinessRunner final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString removedName READ removedName NOTIFY removedChanged)
    Q_PROPERTY(bool removedShowing READ removedShowing NOTIFY removedChanged)
    Q_PROPERTY(QString removedTitle READ removedTitle NOTIFY removedChanged)
    Q_PROPERTY(QString removedBody READ removedBody CONSTANT)
    Q_PROPERTY(QString okText READ okText CONSTANT)
public:
    // Makes the controller of a chat run; onRemoved is the controller's removal callback.
    using OnRemoved = std::function<QCoro::Task<void>(QString businessName)>;
    using Make = std::function<QCoro::Task<std::unique_ptr<BusinessController>>(
        ChatRun& services, OnRemoved onRemoved)>;
    // The account's deleted callback, or its sign-out when it has none.
    using EndAccount = std::function<QCoro::Task<void>()>;

    BusinessRunner(Make make, EndAccount endAccount, QObject* parent = nullptr);
    ~BusinessRunner() override;

    // New services replace the running controller; none stops nothing (the shell removes the
    // runner when its slot leaves).
    void setServices(ChatRun* services);
    BusinessController* controller() const { return controller_.get(); }

    // The business named by the removal dialog; empty while none shows.
    QString removedName() const { return removedName_; }
    bool removedShowing() const { return removedShowing_; }
    // The dialog's texts; the area is English only for now.
    QString removedTitle() const;
    QString removedBody() const;
    QString okText() const;
    // The dialog closed, by its button or otherwise.
    Q_INVOKABLE void removedClosed();

signals:
    void removedChanged();
    void dialogClosed();

private:
    QCoro::Task<void> run(ChatRun* services);
    QCoro::Task<void> removed(QString businessName);
    void stopController();

    Make make_;
    EndAccount endAccount_;
    ChatRun* services_ = nullptr;
    std::unique_ptr<BusinessController> controller_;
    QString removedName_;
    bool removedShowing_ = false;
};
