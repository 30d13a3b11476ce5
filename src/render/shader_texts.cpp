#include "render/shader_texts.h"

namespace orvalis {

// Kept exactly as shipped (tabs, spacing and the "257." literals included): other tools compare
// them byte for byte.

const char remapFragmentText[] =
    "varying vec2 uv;"
    "\tuniform sampler2D tex0,tex1,tex2;"
    "\tuniform float w,h;"
    "\tvoid main (void)"
    "\t{"
    "\t\tvec4 X = texture2D(tex1,uv);"
    "\t\tvec2 st = vec2((256.0*X.a+X.b)/257.,(256.0*X.g+X.r)/257.);"
    "\t\tvec4 t0 =  texture2D(tex0,st);"
    "\t\tvec4 t1 =  texture2D(tex2,st);"
    "\t\tfloat r = 1.164 * (t0.r - 0.062745098) + 1.596 * (t1.g - 0.501960784);"
    "\t\tfloat g = 1.164 * (t0.r - 0.062745098) - 0.813 * (t1.g - 0.501960784) - 0.391 * (t1.r - 0.501960784);"
    "\t\tfloat b = 1.164 * (t0.r - 0.062745098) + 2.018 * (t1.r - 0.501960784);"
    "\t\tgl_FragColor = vec4(r,g,b,1.0);"
    "\t}";

// Alpha carries the visibility (1 seen, 0 hidden) through the intermediate's mipmaps and the band
// weights into the output, where it tells the gap fill what is still missing.
const char croppedRemapFragmentText[] =
    "varying vec2 uv;\n"
    "uniform sampler2D tex0,tex1,tex2;\n"
    "void main(void)\n"
    "{\n"
    "    vec4 X = texture2D(tex1,uv);\n"
    "    if (X.r + X.g + X.b + X.a < 0.5 / 255.0) {\n"
    "        gl_FragColor = vec4(0.0);\n"
    "        return;\n"
    "    }\n"
    "    vec2 st = vec2((256.0*X.a+X.b)/257.,(256.0*X.g+X.r)/257.);\n"
    "    vec4 t0 = texture2D(tex0,st);\n"
    "    vec4 t1 = texture2D(tex2,st);\n"
    "    float r = 1.164 * (t0.r - 0.062745098) + 1.596 * (t1.g - 0.501960784);\n"
    "    float g = 1.164 * (t0.r - 0.062745098) - 0.813 * (t1.g - 0.501960784) - 0.391 * (t1.r - 0.501960784);\n"
    "    float b = 1.164 * (t0.r - 0.062745098) + 2.018 * (t1.r - 0.501960784);\n"
    "    gl_FragColor = vec4(r,g,b,1.0);\n"
    "}\n";

const char previewFragmentText[] =
    "varying vec2 uv;"
    "\tuniform sampler2D tex0,tex1;"
    "\tvoid main (void)"
    "\t{"
    "\t\tvec4 t0 =  texture2D(tex0,uv);"
    "\t\tvec4 t1 =  texture2D(tex1,uv);"
    "\t\tfloat r = 1.164 * (t0.r - 0.062745098) + 1.596 * (t1.g - 0.501960784);"
    "\t\tfloat g = 1.164 * (t0.r - 0.062745098) - 0.813 * (t1.g - 0.501960784) - 0.391 * (t1.r - 0.501960784);"
    "\t\tfloat b = 1.164 * (t0.r - 0.062745098) + 2.018 * (t1.r - 0.501960784);"
    "\t\tgl_FragColor = vec4(r,g,b,1.0);"
    "\t}";

const char vertexText[] =
    "\tattribute vec4 vin;"
    "\tvarying vec2 uv;"
    "\tuniform mat4 m;"
    "\tuniform mat3 mm;"
    "\tvoid main(void)"
    "\t{"
    "\t\tuv = (mm * vin.xyw).xy;"
    "\t\tgl_Position = m*vin;"
    "\t}";

}  // namespace orvalis
