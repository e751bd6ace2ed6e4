#pragma once

#include <QByteArray>
#include <QList>

// One plane of a camera preview picture as the camera laid it out.
struct FramePlane {
    QByteArray bytes;
    int row = 0;   // bytes per row
    int pixel = 1; // bytes per pixel
};

// One preview frame on its way to live face tracking: 4:2:0 planes Y, U and V.
struct CameraFrame {
    QList<FramePlane> planes;
    int width = 0;
    int height = 0;
    int rotation = 0;   // the sensor's turn in degrees
    bool front = false; // mirrored: the lens faces the user
};
