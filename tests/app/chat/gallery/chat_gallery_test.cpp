#include "kit/kit.h"

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <gtest/gtest.h>

namespace {

struct Shot {
    int exitCode = -1;
    QString output;
};

// One gallery state in a real window, shot through the screenshot script and closed.
Shot shoot(const QString& out, const QString& name, const QStringList& galleryArgs) {
    QProcess run;
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QStringLiteral(VARNOK_SOURCE_DIR "/scripts/shot"),
              QStringList{"--out", out, "--name", name, "--settle", "700", "--close", "--",
                          qEnvironmentVariable("CHAT_GALLERY")} +
                  galleryArgs);
    if (!run.waitForFinished(90000))
        run.kill();
    return {run.exitStatus() == QProcess::NormalExit ? run.exitCode() : -1,
            QString::fromUtf8(run.readAll())};
}

} // namespace

// The list and the conversations come up in a 1280 x 720 window, light, dark and right to left,
// with something drawn and without a word from QML.
TEST(ChatGallery, EveryStateShowsInARealWindowWithoutQmlWarnings) {
    VARNOK_SKIP_WITHOUT_DISPLAY();
    kit::TempDir out;
    const QList<QStringList> states = {
        {"list", "light"},         {"list", "dark"},         {"list", "light", "ar"},
        {"conversation", "light"}, {"conversation", "dark"}, {"conversation", "light", "ar"},
    };
    for (const QStringList& state : states) {
        const QString name = state.join(QLatin1Char('-'));
        const Shot shot = shoot(out.path(), name, state);
        SCOPED_TRACE(name.toStdString() + "\n" + shot.output.toStdString());
        EXPECT_EQ(shot.exitCode, 0);
        EXPECT_FALSE(shot.output.contains(QLatin1String("qrc:/")));
        EXPECT_FALSE(shot.output.contains(QLatin1String("QML")));
        const QImage image(out.path(name + ".png"));
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), QSize(1280, 720));
        QSet<QRgb> colours;
        for (int y = 0; y < image.height(); y += 8)
            for (int x = 0; x < image.width(); x += 8)
                colours.insert(image.pixel(x, y));
        EXPECT_GE(colours.size(), 3);
    }
}

TEST(ChatGallery, AnUnknownStateIsRefused) {
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    run.setProcessEnvironment(env);
    run.start(qEnvironmentVariable("CHAT_GALLERY"), {"nowhere"});
    ASSERT_TRUE(run.waitForFinished(30000));
    EXPECT_EQ(run.exitCode(), 2);
}
