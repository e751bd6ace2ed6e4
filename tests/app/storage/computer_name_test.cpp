#include "platform/computer_name.h"

#include <gtest/gtest.h>

namespace {

TEST(ComputerNameTest, TrimsFallsBackAndCutsTo64Units) {
    const QString seventy(70, u'h');
    const QString emojiAt63 = QString(63, u'x') + QString::fromUtf8("\U0001F600");
    const struct {
        QString host;
        QString name;
    } cases[] = {
        {"  ", "Windows PC"},
        {"", "Windows PC"},
        {QString::fromUtf8("\u00a0\u3000"), "Windows PC"},
        {" box ", "box"},
        {"box", "box"},
        {seventy, seventy.left(64)},
        {emojiAt63, emojiAt63.left(64)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(computerNameFrom(c.host), c.name) << c.host.toStdString();
    EXPECT_FALSE(computerName().isEmpty());
    EXPECT_LE(computerName().size(), 64);
}

} // namespace
