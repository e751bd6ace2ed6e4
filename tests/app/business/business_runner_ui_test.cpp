// The removal dialog of a business seat, offscreen: it shows the business name as plain text,
// and closing it in any way ends the account on this device once.
#include "business/business_controller.h"
#include "business/business_runner.h"
#include "kit/qml_harness.h"
#include "shell/app_environment.h"
#include "theme/theme_types.h"

#include <QQuickItem>
#include <gtest/gtest.h>

namespace {

struct IdleChat final : ChatRun {
    void background() override {}
    void foreground() override {}
    QCoro::Task<void> stop(bool, bool) override { co_return; }
    std::optional<QString> ownName() const override { return std::nullopt; }
};

// A runner whose controller is refused as it is made: the dialog comes up at once.
struct Removed {
    int ends = 0;
    IdleChat chat;
    BusinessRunner runner{
        [](ChatRun&,
           BusinessRunner::OnRemoved removed) -> QCoro::Task<std::unique_ptr<BusinessController>> {
            auto telling = removed(QStringLiteral("Cake <i>Co</i>"));
            co_await telling;
            co_return std::unique_ptr<BusinessController>();
        },
        [this]() -> QCoro::Task<void> {
            ++ends;
            co_return;
        }};
};

TEST(BusinessRunnerUi, TheRemovalDialogShowsPlainTextAndEndsTheAccountOnceItCloses) {
    // The app's control style is set once per process, before the first page imports Controls.
    registerThemeTypes();
    for (const bool byButton : {true, false}) {
        SCOPED_TRACE(byButton ? "OK" : "Escape");
        Removed removed;
        kit::QmlHarness ui(
            kit::QmlSource::file(QStringLiteral("qrc:/varnok/business/BusinessRunner.qml")),
            {{"runner", QVariant::fromValue(static_cast<QObject*>(&removed.runner))}});
        removed.runner.setServices(&removed.chat);
        ui.waitUntil([&] { return removed.runner.removedShowing(); });
        QQuickItem* title = ui.find(QStringLiteral("business-removed-title"));
        ui.waitUntil([&] { return title->isVisible(); });
        EXPECT_EQ(title->property("text").toString(), removed.runner.removedTitle());
        EXPECT_TRUE(title->property("text").toString().contains(QStringLiteral("<i>")));
        EXPECT_EQ(title->property("textFormat").toInt(), int(Qt::PlainText));
        EXPECT_EQ(removed.ends, 0) << "the account ended before the dialog closed";
        if (byButton)
            ui.click(ui.find(QStringLiteral("business-removed-ok")));
        else
            ui.key(Qt::Key_Escape);
        ui.waitUntil([&] { return removed.ends == 1; });
        EXPECT_FALSE(title->isVisible());
        EXPECT_TRUE(ui.takeWarnings().isEmpty());
    }
}

} // namespace
