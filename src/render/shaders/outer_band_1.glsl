// Strip 1 of the outer half of a blend band: this camera fades out towards the neighbour.
// Multi-resolution blend: ramp k (0 widest .. 4 narrowest) carries the detail between two
// mipmap levels picked from its width, so coarse content (exposure) crosses over slowly and
// fine detail quickly, without ghosting. With the complementary ramps of the neighbour the
// level terms cancel and the two contributions add up to the picture.
// Ramps 2, 3, 4 stand at their end value (0) in this strip.
varying vec2 uv;
uniform sampler2D tex0;
uniform vec2 size;  // of the intermediate, in texels
uniform float a[2], b[2];

// Colour at an absolute mipmap level, never sharper than the fragment's own footprint.
vec4 atLevel(float level, float footprint)
{
    return texture2D(tex0, uv, max(level - footprint, 0.0));
}

void main(void)
{
    // Mipmap level of the fragment's footprint in the intermediate.
    float footprint = log2(max(length(dFdx(uv) * size), length(dFdy(uv) * size)));
    // Ramp k crosses over within 1 / |a[k]| of u; the detail it carries ends at the level of a
    // quarter of that width. Every ramp is ramp 0 narrowed by its fixed band fraction.
    float level0 = log2(size.x / abs(a[0])) - 2.0;
    float r0 = clamp(a[0] * uv.x + b[0], 0.0, 1.0);
    float r1 = clamp(a[1] * uv.x + b[1], 0.0, 1.0);
    float r2 = 0.0;
    float r3 = 0.0;
    float r4 = 0.0;
    vec4 full = texture2D(tex0, uv);
    vec4 c = (r0 - r1) * atLevel(level0 - 2.000000, footprint)
           + (r1 - r2) * atLevel(level0 - 4.556393, footprint);
    // An 8-bit target clamps a negative contribution before the blend adds it; keeping each
    // camera within [0, its own colour] makes the pair still add up where one would go negative.
    gl_FragColor = clamp(c, vec4(0.0), full);
}
