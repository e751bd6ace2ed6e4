#version 440

layout(location = 0) in vec2 coord;
layout(location = 0) out vec4 fragColor;

// p[0]: box width, height, look strength, table size; p[1..3]: the adjustment's rows for red,
// green and blue (three weights, then the offset); p[4]: soft skin, opacity.
layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    vec4 p[5];
};

layout(binding = 1) uniform sampler2D source;
// N wide, N * N high; sampled nearest, so the lattice is interpolated here.
layout(binding = 2) uniform sampler2D look;

vec3 straight(vec4 c) {
    return c.a > 0.0 ? c.rgb / c.a : vec3(0.0);
}

vec3 entry(float n, float r, float g, float b) {
    return texture(look, vec2((b + 0.5) / n, (r * n + g + 0.5) / (n * n))).rgb;
}

// Trilinear between lattice points: along blue, then green, then red.
vec3 lookUp(vec3 c, float n) {
    vec3 f = clamp(c, 0.0, 1.0) * (n - 1.0);
    vec3 i = min(floor(f), vec3(n - 2.0));
    vec3 t = f - i;
    vec3 c00 = mix(entry(n, i.r, i.g, i.b), entry(n, i.r, i.g, i.b + 1.0), t.b);
    vec3 c01 = mix(entry(n, i.r, i.g + 1.0, i.b), entry(n, i.r, i.g + 1.0, i.b + 1.0), t.b);
    vec3 c10 = mix(entry(n, i.r + 1.0, i.g, i.b), entry(n, i.r + 1.0, i.g, i.b + 1.0), t.b);
    vec3 c11 = mix(entry(n, i.r + 1.0, i.g + 1.0, i.b),
                   entry(n, i.r + 1.0, i.g + 1.0, i.b + 1.0), t.b);
    return mix(mix(c00, c01, t.g), mix(c10, c11, t.g), t.r);
}

// Twelve taps on two rings, each weighted down by how far its colour is from the centre's.
vec3 smoothed(vec3 c, float amount) {
    vec2 box = p[0].xy;
    float radius = max(1.0, 0.006 * min(box.x, box.y));
    vec3 sum = c;
    float weight = 1.0;
    for (int k = 0; k < 12; ++k) {
        float ring = k < 6 ? 0.0 : 1.0;
        float angle = radians(60.0 * float(k) + 30.0 * ring);
        vec2 offset = floor(vec2(cos(angle), sin(angle)) * (ring + 1.0) * radius + 0.5);
        vec3 n = straight(texture(source, coord + offset / box));
        vec3 d = n - c;
        float w = (ring == 0.0 ? 1.0 : 0.5) / (60.0 * dot(d, d) + 1.0);
        sum += w * n;
        weight += w;
    }
    return c + (sum / weight - c) * amount;
}

void main() {
    vec4 texel = texture(source, coord);
    vec3 c = straight(texel);
    if (p[4].x > 0.0)
        c = smoothed(c, p[4].x);
    c = clamp(vec3(dot(p[1].xyz, c) + p[1].w, dot(p[2].xyz, c) + p[2].w,
                   dot(p[3].xyz, c) + p[3].w), 0.0, 1.0);
    if (p[0].z > 0.0)
        c = mix(c, lookUp(c, p[0].w), p[0].z);
    fragColor = vec4(c * texel.a, texel.a) * p[4].y;
}
