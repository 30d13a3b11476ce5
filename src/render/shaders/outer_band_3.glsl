// Strip 3 of the outer half of a blend band: this camera fades out towards the neighbour.
// A plain crossfade over ramp 0 (the widest, across the whole band half), as the CPU stitch
// blends: with the neighbour's complementary ramp the two weights sum to one at every point,
// and each camera's share is its own colour scaled, so it never goes negative or past it.
// Alpha carries the weight (times what the camera sees) for the gap fill.
// The narrower ramps 1..3 are passed and not used.
varying vec2 uv;
uniform sampler2D tex0;
uniform float a[4], b[4];
void main(void)
{
    gl_FragColor = clamp(a[0] * uv.x + b[0], 0.0, 1.0) * texture2D(tex0, uv);
}
