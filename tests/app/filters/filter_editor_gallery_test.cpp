#include "kit/gallery_shots.h"
#include "kit/kit.h"

#include <gtest/gtest.h>

// Every editor state comes up in a real window with something drawn and without a word from QML.
TEST(FilterEditorGallery, EveryStateShowsInARealWindowWithoutQmlWarnings) {
    VARNOK_SKIP_WITHOUT_DISPLAY();
    QList<QStringList> states;
    for (const char* state : {"looks", "adjust", "face", "stickers", "frames", "text",
                              "text-dialog", "clip", "overlays"})
        states.append(QStringList{QString::fromLatin1(state)});
    states.append(QStringList{"looks", "dark"});
    states.append(QStringList{"overlays", "dark"});
    states.append(QStringList{"face", "dark"});
    states.append(QStringList{"text", "ar"});
    states.append(QStringList{"adjust", "ar", "dark"});
    kit::expectGalleryStatesShow(qEnvironmentVariable("FILTER_EDITOR_GALLERY"), states);
}

TEST(FilterEditorGallery, AnUnknownStateIsRefused) {
    kit::expectUnknownGalleryStateRefused(qEnvironmentVariable("FILTER_EDITOR_GALLERY"));
}
