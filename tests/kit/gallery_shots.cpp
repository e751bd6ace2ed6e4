#include "kit/gallery_shots.h"

#include "kit/temp_dir.h"

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <gtest/gtest.h>

namespace kit {
namespace {

struct Shot {
    int exitCode = -1;
    QString output;
};

Shot shoot(const QString& program, const QString& out, const QString& name,
           const QStringList& galleryArgs) {
    QProcess run;
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QStringLiteral(VARNOK_SOURCE_DIR "/scripts/shot"),
              QStringList{"--out", out, "--name", name, "--wait-frame", "--settle", "300",
                          "--close", "--", program} +
                  galleryArgs);
    if (!run.waitForFinished(90000))
        run.kill();
    return {run.exitStatus() == QProcess::NormalExit ? run.exitCode() : -1,
            QString::fromUtf8(run.readAll())};
}

} // namespace

int sampledColours(const QImage& image) {
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 8)
        for (int x = 0; x < image.width(); x += 8)
            colours.insert(image.pixel(x, y));
    return static_cast<int>(colours.size());
}

void expectGalleryStatesShow(const QString& program, const QList<QStringList>& states) {
    TempDir out;
    for (const QStringList& state : states) {
        const QString name = state.join(QLatin1Char('-'));
        const Shot shot = shoot(program, out.path(), name, state);
        SCOPED_TRACE(name.toStdString() + "\n" + shot.output.toStdString());
        EXPECT_EQ(shot.exitCode, 0);
        EXPECT_FALSE(shot.output.contains(QLatin1String("qrc:/")));
        EXPECT_FALSE(shot.output.contains(QLatin1String("QML")));
        const QImage image(out.path(name + ".png"));
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), QSize(1280, 720));
        EXPECT_GE(sampledColours(image), 3);
    }
}

void expectUnknownGalleryStateRefused(const QString& program) {
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    run.setProcessEnvironment(env);
    run.start(program, {"nowhere"});
    ASSERT_TRUE(run.waitForFinished(30000));
    EXPECT_EQ(run.exitCode(), 2);
}

} // namespace kit
