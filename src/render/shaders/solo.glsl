// The stretch that only this camera sees: the intermediate at full weight.
varying vec2 uv;
uniform sampler2D tex0;
void main(void)
{
    gl_FragColor = texture2D(tex0, uv);
}
