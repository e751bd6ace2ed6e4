#version 440

layout(location = 0) in vec2 coord;
layout(location = 0) out vec4 fragColor;

// p[0]: box width, height, eye amount, slim amount; then three faces of 12 numbers (eye centres,
// eye radius, jaw point, half width, side axis, chin distance, 0); p[10].x: opacity.
layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    vec4 p[11];
};

layout(binding = 1) uniform sampler2D source;

float record(int face, int i) {
    int at = 4 + face * 12 + i;
    vec4 v = p[at / 4];
    int c = at - (at / 4) * 4;
    return c == 0 ? v.x : (c == 1 ? v.y : (c == 2 ? v.z : v.w));
}

// Where the output point (pixels) takes its colour from: each face in turn, the eyes first.
vec2 warpSource(vec2 point) {
    float eyes = p[0].z;
    float slim = p[0].w;
    for (int face = 0; face < 3; ++face) {
        float radius = record(face, 4);
        if (!(radius > 0.0))
            continue;
        for (int e = 0; e < 2; ++e) {
            vec2 centre = vec2(record(face, e * 2), record(face, e * 2 + 1));
            vec2 d = point - centre;
            float q = dot(d, d) / (radius * radius);
            if (q < 1.0)
                point = centre + d * (1.0 - (1.0 - q) * eyes);
        }
        float halfWidth = record(face, 7);
        float chin = record(face, 10);
        if (halfWidth > 0.0 && chin > 0.0 && slim > 0.0) {
            vec2 m = point - vec2(record(face, 5), record(face, 6));
            vec2 k = vec2(record(face, 8), record(face, 9));
            float a = m.x * k.x + m.y * k.y;
            float b = m.x * k.y - m.y * k.x;
            float f = 1.0 - a * a / (1.5625 * halfWidth * halfWidth) - b * b / (0.5625 * chin * chin);
            if (f > 0.0)
                point += k * (a * slim * f);
        }
    }
    return point;
}

void main() {
    vec2 box = p[0].xy;
    vec2 from = warpSource(coord * box);
    fragColor = texture(source, clamp(from, vec2(0.5), box - 0.5) / box) * p[10].x;
}
