/*
 * Holds the GLSL text for copying, tinting, blurring and merging pictures, for drawing petals, and
 * for converting between YUV and RGB. A vertex stage and a fragment stage link only when the
 * varyings the fragment stage reads are declared with the same type by the vertex stage, so names
 * such as vTex and vTex2 are a contract between strings. Attribute and uniform names are a
 * contract with the host code: after a rename the lookup gives -1 and ShaderProgram's setters
 * return silently. Some fragment texts are assembled by macros that paste their arguments in as
 * GLSL.
 */
#include "media_core/plugin_qel/video_render/glxx/shader/shader_sources.h"

namespace avcore {
namespace shader_sources {

// ---------------------------------------------------------------------------------------------
// Vertex stages

const char kQuadVertex[] = R"(
attribute vec2 aPos;
varying vec2 vTex;
void main() {
  gl_Position = vec4(aPos * 2.0 - 1.0, 0.0, 1.0);
  vTex = aPos;
}
)";

// Positions go through uProjMat and texture coordinates through uTxtMat, so a crop, flip or
// rotation of the picture needs no new vertices. The 1.0 in the fourth component lets the
// translation part of uTxtMat take effect.
const char kProjectedVertex[] = R"(
attribute vec3 aVtx;
attribute vec2 aPos;
uniform mat4 uProjMat;
uniform mat4 uTxtMat;
varying vec2 vTex;
void main() {
  gl_Position = uProjMat * vec4(aVtx, 1.0);
  vTex = (uTxtMat * vec4(aPos, 0.0, 1.0)).xy;
}
)";

// vTex2 is derived from the already transformed vTex, so both pictures share the crop of uTxtMat
// and only the second is flipped vertically. A transformed y of 0.25 reads the first picture at
// 0.25 and the second at 0.75.
const char kMergeVertex[] = R"(
attribute vec3 aVtx;
attribute vec2 aPos;
uniform mat4 uProjMat;
uniform mat4 uTxtMat;
varying vec2 vTex;
varying vec2 vTex2;
void main() {
  gl_Position = uProjMat * vec4(aVtx, 1.0);
  vTex = (uTxtMat * vec4(aPos, 0.0, 1.0)).xy;
  vTex2 = vec2(vTex.x, 1.0 - vTex.y);
}
)";

// vStep is the blur unit in texture coordinates: 1/800 of the width across, scaled by uAspect
// down. When uAspect is width over height both steps span the same number of pixels: at 1600x800
// it is 2.0, and each step is 2 pixels.
const char kBlurRelayVertex[] = R"(
attribute vec2 aPos;
uniform float uAspect;
varying vec2 vTex;
varying vec2 vStep;
void main() {
  gl_Position = vec4(aPos * 2.0 - 1.0, 0.0, 1.0);
  vTex = aPos;
  vStep = vec2(1.0 / 800.0, uAspect / 800.0);
}
)";

// Colour comes per vertex, so many particles with different tints can share one draw call. Texture
// coordinates pass through unchanged, as this stage has no texture matrix.
const char kParticleVertex[] = R"(
attribute vec3 aVtx;
attribute vec2 aPos;
attribute vec4 aColor;
uniform mat4 uProjMat;
varying vec2 vTex;
varying vec4 vColor;
void main() {
  gl_Position = uProjMat * vec4(aVtx, 1.0);
  vColor = aColor;
  vTex = aPos;
}
)";

// Prepares four neighbouring taps for one output pixel, for a target a quarter as wide as the
// source. With aPos running from 0 to 1, the first output pixel has its centre at 2t, so the taps
// fall at 0.5t, 1.5t, 2.5t and 3.5t, the centres of source pixels 0 to 3. uImageWidth must
// therefore be the source width, not the target width, and must not be zero.
const char kRgbToYVertex[] = R"(
attribute vec2 aVtx;
attribute vec2 aPos;
uniform float uImageWidth;
varying vec2 vTex0;
varying vec2 vTex1;
varying vec2 vTex2;
varying vec2 vTex3;
void main() {
  gl_Position = vec4(aVtx, 0.0, 1.0);
  float t = 1.0 / uImageWidth;
  vTex0 = aPos + vec2(-1.5 * t, 0.0);
  vTex1 = aPos + vec2(-0.5 * t, 0.0);
  vTex2 = aPos + vec2(0.5 * t, 0.0);
  vTex3 = aPos + vec2(1.5 * t, 0.0);
}
)";

// The row step is fixed at 1/640 whatever the picture height.
const char kRgbToUorVVertex[] = R"(
attribute vec2 aVtx;
attribute vec2 aPos;
uniform float uImageWidth;
varying vec2 vTex0;
varying vec2 vTex1;
varying vec2 vTex2;
varying vec2 vTex3;
void main() {
  gl_Position = vec4(aVtx, 0.0, 1.0);
  float t = 1.0 / uImageWidth;
  float h = 1.0 / 640.0;
  vTex0 = aPos + vec2(-2.0 * t, -h);
  vTex1 = aPos + vec2(-t, -h);
  vTex2 = aPos + vec2(t, h);
  vTex3 = aPos + vec2(2.0 * t, h);
}
)";

// Each output pixel holds two U, V pairs and so covers four source pixels. The first one has its
// centre at two source pixels, which puts the taps at 1 and 3, on the borders between pixels 0 and
// 1 and between 2 and 3. With linear filtering each tap is then the average of its two neighbours.
const char kRgbToUVVertex[] = R"(
attribute vec2 aVtx;
attribute vec2 aPos;
uniform float uImageWidth;
varying vec2 vTex0;
varying vec2 vTex1;
void main() {
  gl_Position = vec4(aVtx, 0.0, 1.0);
  vTex0 = aPos - vec2(1.0 / uImageWidth, 0.0);
  vTex1 = aPos + vec2(1.0 / uImageWidth, 0.0);
}
)";

// Places one petal per GL point. The point size is the projected height in pixels: size 1,
// uProjMat[1][1] 2, depth 4 and uLength 800 give 200. The normal is flipped towards the light so
// that both faces are lit, and this must come before the specular test. vStop is the blur amount:
// with uDOF (10, 4, 8) it is 0 at distance 10 and sqrt(0.25) = 0.5 at 16. vDistanceFade stays 1 up
// to uFade.x, then halves every uFade.y. The divisors uFade.y, uFade.z and uDOF.z must not be
// zero.
const char kPetalVertex[] = R"(
attribute vec4 aPosSak;
attribute vec4 aEulerSak;
uniform mat4 uProjMat;
uniform mat4 uLookMat;
uniform float uLength;
uniform vec3 uOffset;
uniform vec3 uDOF;
uniform vec3 uFade;
varying vec3 vX;
varying vec3 vY;
varying vec3 vZ;
varying float vDiffuse;
varying float vSpecular;
varying float vStop;
varying float vDistanceFade;
varying float vNearFade;
mat3 RotateX(float a) {
  float c = cos(a);
  float s = sin(a);
  return mat3(1.0, 0.0, 0.0, 0.0, c, s, 0.0, -s, c);
}
mat3 RotateY(float a) {
  float c = cos(a);
  float s = sin(a);
  return mat3(c, 0.0, -s, 0.0, 1.0, 0.0, s, 0.0, c);
}
mat3 RotateZ(float a) {
  float c = cos(a);
  float s = sin(a);
  return mat3(c, s, 0.0, -s, c, 0.0, 0.0, 0.0, 1.0);
}
void main() {
  vec4 pos = uLookMat * vec4(aPosSak.xyz + uOffset, 1.0);
  gl_Position = uProjMat * pos;
  gl_PointSize = aPosSak.w * uProjMat[1][1] / (-pos.z) * uLength * 0.5;
  float d = length(pos.xyz);
  vNearFade = smoothstep(0.0, 1.0, (d - 0.1) / uFade.z);
  mat3 r = RotateX(aEulerSak.x) * RotateY(aEulerSak.y) * RotateZ(aEulerSak.z);
  vec3 normal = r[2];
  vX = vec3(r[0][0], r[1][0], r[2][0]);
  vY = vec3(r[0][1], r[1][1], r[2][1]);
  vZ = vec3(r[0][2], r[1][2], r[2][2]);
  vec3 light = vec3(0.6917144638660746, 0.6917144638660746, -0.20751433915982237);
  float k = dot(light, normal);
  if (k < 0.0) {
    normal = -normal;
    k = dot(light, normal);
  }
  vDiffuse = 0.4 + k;
  vec3 eye = normalize(-pos.xyz);
  if (dot(eye, normal) > 0.0) {
    vSpecular = pow(max(dot(normalize(eye + light), normal), 0.0), 20.0);
  } else {
    vSpecular = 0.0;
  }
  vStop = sqrt(clamp((abs(d - uDOF.x) - uDOF.y) / uDOF.z, 0.0, 1.0));
  vDistanceFade = min(1.0, exp((uFade.x - d) * 0.69315 / uFade.y));
}
)";

// ---------------------------------------------------------------------------------------------
// Fragment stages

const char kCopyHighFragment[] = R"(
precision highp float;
uniform sampler2D uSrc;
varying vec2 vTex;
void main() {
  gl_FragColor = texture2D(uSrc, vTex);
}
)";

// The same copy at medium precision, for devices without highp in fragment shaders, which OpenGL
// ES 2.0 leaves optional. Medium precision may carry only about ten bits of fraction, so
// coordinates can become coarse on large textures.
const char kCopyMediumFragment[] = R"(
precision mediump float;
uniform sampler2D uSrc;
varying vec2 vTex;
void main() {
  gl_FragColor = texture2D(uSrc, vTex);
}
)";

// The texture must be bound to GL_TEXTURE_EXTERNAL_OES, not GL_TEXTURE_2D. Because of "require",
// the compile fails where the extension is absent, and the directive has to stay ahead of the
// first declaration.
const char kExternalCopyFragment[] = R"(
#extension GL_OES_EGL_image_external : require
precision mediump float;
uniform samplerExternalOES uSrc;
varying vec2 vTex;
void main() {
  gl_FragColor = texture2D(uSrc, vTex);
}
)";

// The swizzle exchanges red and blue and leaves green and alpha: (0.1, 0.2, 0.3, 0.4) becomes
// (0.3, 0.2, 0.1, 0.4). Running it twice restores the picture.
const char kSwapRedBlueHighFragment[] = R"(
precision highp float;
uniform sampler2D uSrc;
varying vec2 vTex;
void main() {
  gl_FragColor = texture2D(uSrc, vTex).bgra;
}
)";

const char kSwapRedBlueMediumFragment[] = R"(
precision mediump float;
uniform sampler2D uSrc;
varying vec2 vTex;
void main() {
  gl_FragColor = texture2D(uSrc, vTex).bgra;
}
)";

// Only alpha is scaled by uAlpha, so the fade shows only when blending multiplies the colour by
// source alpha. With a source factor of GL_ONE the colour would keep its full strength.
const char kSpriteFragment[] = R"(
precision mediump float;
uniform sampler2D uSrc;
uniform float uAlpha;
varying vec2 vTex;
void main() {
  vec4 c = texture2D(uSrc, vTex);
  gl_FragColor = vec4(c.rgb, c.a * uAlpha);
}
)";

// All four channels are multiplied, so white vertex colour with alpha 0.5 keeps the tint and
// halves the texture's alpha.
const char kParticleFragment[] = R"(
precision mediump float;
uniform sampler2D uSrc;
varying vec2 vTex;
varying vec4 vColor;
void main() {
  gl_FragColor = texture2D(uSrc, vTex) * vColor;
}
)";

// The weights are 2 for the centre, 1.5 for each of the four near taps and 1 for each of the six
// far ones: 2 + 6 + 6 = 14, the divisor, so a flat area keeps its brightness. A tap added or
// reweighted must change the divisor too. uStrength 0 gives the source and 1 the full blur; alpha
// always comes from the centre.
const char kBlurRelayFragment[] = R"(
precision mediump float;
uniform sampler2D uSrc;
uniform float uStrength;
varying vec2 vTex;
varying vec2 vStep;
vec3 At(float x, float y) {
  return texture2D(uSrc, vTex + vec2(x, y) * vStep).rgb;
}
void main() {
  vec4 c = texture2D(uSrc, vTex);
  vec3 sum = c.rgb * 2.0;
  sum += (At(0.0, -3.0) + At(0.0, 3.0) + At(-3.0, 0.0) + At(3.0, 0.0)) * 1.5;
  sum += At(2.0, 6.0) + At(6.0, 2.0) + At(4.0, -5.0) + At(-2.0, -6.0) + At(-6.0, -2.0) +
         At(-4.0, 5.0);
  vec3 n = sum / 14.0;
  gl_FragColor = vec4(c.rgb * (1.0 - uStrength) + n * uStrength, c.a);
}
)";

// Cuts the petal out of the point's square. tp is p moved along z onto the tilted plane, which
// divides by vZ.z, so nearly edge-on petals are discarded first. Taking abs(q.x) mirrors one
// rotated half into two. r is -1 at the ellipse centre and 0 on its edge. For vStop 0.5, alpha
// before smoothing is 1 at r -0.5, 0.5 at r 0 and 0 at r 0.5; a vStop near 0 skips that division
// and gives a hard edge. The colour is not multiplied by alpha.
const char kPetalFragment[] = R"(
precision mediump float;
varying vec3 vX;
varying vec3 vY;
varying vec3 vZ;
varying float vDiffuse;
varying float vSpecular;
varying float vStop;
varying float vDistanceFade;
varying float vNearFade;
void main() {
  vec3 p = vec3((gl_PointCoord - 0.5) * 2.0, 0.0);
  if (abs(vZ.z) < 0.0001) discard;
  vec3 tp = p - vec3(0.0, 0.0, 1.0) * dot(vZ, p) / vZ.z;
  vec2 q = vec2(dot(vX, tp), dot(vY, tp));
  mat2 turn = mat2(0.965925826289068, -0.258819045102521, 0.258819045102521, 0.965925826289068);
  vec2 f = vec2(abs(q.x), q.y) * turn;
  vec2 radii = f.x < 0.0 ? vec2(0.18, 0.48) : vec2(0.29, 0.48);
  float r = length((f - vec2(0.0325, 0.012)) / radii) - 1.0;
  if (r > vStop) discard;
  vec3 colour = mix(vec3(1.0, 0.8, 0.75), vec3(1.0, 0.9, 0.87), r);
  float g = pow(max(q.y * 0.5 + 0.5, 0.0), 0.35);
  colour *= vec3(1.0, g, g);
  colour *= mix(0.8, 1.0, pow(abs(q.x), 0.3));
  colour = colour * vDiffuse + vSpecular;
  colour = mix(vec3(0.08, 0.03, 0.06), colour, vDistanceFade);
  float alpha = vStop > 0.001 ? 0.5 - r / (2.0 * vStop) : 1.0;
  alpha = smoothstep(0.0, 1.0, alpha) * vNearFade;
  gl_FragColor = vec4(colour * 0.92, alpha);
}
)";

// Smooths by finding fine detail in green and pushing against it. The blur weights add up to 20 +
// 16 + 12 + 8 = 56, the divisor. h is 0.5 where the pixel equals its blur, and HardLight leaves
// 0.5 alone but drives the rest to the ends: 0.6 becomes 0.68, 0.795, 0.916, 0.986, 0.9996. Bright
// detail is thus darkened slightly and dark detail lifted, scaled by alpha, a power of luminance.
// uParam holds the luminance exponent, the gamma exponent, the soft blend share and the saturation
// share. uStrength 0 returns the source colour; output alpha is 1.
const char kBeauty18Fragment[] = R"(
precision mediump float;
uniform sampler2D uSrc;
uniform vec2 uStep;
uniform float uStrength;
uniform highp vec4 uParam;
varying vec2 vTex;
float G(float x, float y) {
  return texture2D(uSrc, vTex + vec2(x, y) * uStep).g;
}
float HardLight(float h) {
  return h <= 0.5 ? 2.0 * h * h : 1.0 - 2.0 * (1.0 - h) * (1.0 - h);
}
void main() {
  vec4 c = texture2D(uSrc, vTex);
  float sum = c.g * 20.0;
  sum += (G(0.0, -3.0) + G(0.0, 3.0) + G(-3.0, 0.0) + G(3.0, 0.0)) * 4.0;
  sum += (G(2.0, 6.0) + G(6.0, 2.0) + G(4.0, -5.0) + G(-2.0, -6.0) + G(-6.0, -2.0) +
          G(-4.0, 5.0)) * 2.0;
  sum += G(4.0, 9.0) + G(9.0, 4.0) + G(9.0, -4.0) + G(4.0, -9.0) + G(-4.0, -9.0) +
         G(-9.0, -4.0) + G(-9.0, 4.0) + G(-4.0, 9.0);
  float blur = sum / 56.0;
  float h = c.g - blur + 0.5;
  for (int i = 0; i < 5; i++) h = HardLight(h);
  float luminance = dot(c.rgb, vec3(0.299, 0.587, 0.114));
  float alpha = pow(luminance, uParam.r);
  vec3 smoothed = c.rgb + (c.rgb - vec3(h)) * alpha * 0.1;
  smoothed = clamp(pow(max(smoothed, vec3(0.0)), vec3(uParam.g)), 0.0, 1.0);
  vec3 screen = vec3(1.0) - (vec3(1.0) - smoothed) * (vec3(1.0) - c.rgb);
  vec3 lighten = max(smoothed, c.rgb);
  vec3 soft = 2.0 * c.rgb * smoothed + c.rgb * c.rgb - 2.0 * c.rgb * c.rgb * smoothed;
  vec3 result = mix(c.rgb, screen, alpha);
  result = mix(result, lighten, alpha);
  result = mix(result, soft, uParam.b);
  vec3 saturated = clamp(vec3(1.1102 * result.r - 0.0598 * result.g - 0.061 * result.b,
                              -0.0774 * result.r + 1.0826 * result.g - 0.1186 * result.b,
                              -0.0228 * result.r - 0.0228 * result.g + 1.1772 * result.b),
                         0.0, 1.0);
  result = mix(result, saturated, uParam.a);
  gl_FragColor = vec4(mix(c.rgb, result, uStrength), 1.0);
}
)";

// The lighter form for "Adreno (TM) 200": ten blur taps with pre-divided weights, four
// hard-light passes and no saturation step.
const char kBeauty10Fragment[] = R"(
precision mediump float;
uniform sampler2D uSrc;
uniform vec2 uStep;
uniform float uStrength;
uniform highp vec4 uParam;
varying vec2 vTex;
float G(float x, float y) {
  return texture2D(uSrc, vTex + vec2(x, y) * uStep).g;
}
float HardLight(float h) {
  return h <= 0.5 ? 2.0 * h * h : 1.0 - 2.0 * (1.0 - h) * (1.0 - h);
}
void main() {
  vec4 c = texture2D(uSrc, vTex);
  float blur = c.g * (1.0 / 3.0);
  blur += G(0.0, -3.0) * 0.104166 + G(0.0, 3.0) * 0.104166;
  blur += G(-3.0, 0.0) * 0.104167 + G(3.0, 0.0) * 0.104167;
  blur += G(2.0, 6.0) * 0.041666 + G(6.0, 2.0) * 0.041667 + G(4.0, -5.0) * 0.041666;
  blur += G(-2.0, -6.0) * 0.041667 + G(-6.0, -2.0) * 0.041666 + G(-4.0, 5.0) * 0.041667;
  float h = c.g - blur + 0.5;
  for (int i = 0; i < 4; i++) h = HardLight(h);
  float luminance = dot(c.rgb, vec3(0.299, 0.587, 0.114));
  float alpha = pow(luminance, uParam.r);
  vec3 smoothed = c.rgb + (c.rgb - vec3(h)) * alpha * 0.1;
  smoothed = clamp(pow(max(smoothed, vec3(0.0)), vec3(uParam.g)), 0.0, 1.0);
  vec3 screen = vec3(1.0) - (vec3(1.0) - smoothed) * (vec3(1.0) - c.rgb);
  vec3 lighten = max(smoothed, c.rgb);
  vec3 soft = 2.0 * c.rgb * smoothed + c.rgb * c.rgb - 2.0 * c.rgb * c.rgb * smoothed;
  vec3 result = mix(c.rgb, screen, alpha);
  result = mix(result, lighten, alpha);
  result = mix(result, soft, uParam.b);
  gl_FragColor = vec4(mix(c.rgb, result, uStrength), 1.0);
}
)";

// The four coefficients are string literals joined into the text: V to red, U and V to green, U to
// blue. They need a decimal point, since GLSL ES 1.00 does not convert integers to float. Luma is
// used as it is, so full-range input is assumed. Chroma is centred on 0.5, so neutral chroma gives
// pure grey. Nothing is clamped here; a fixed-point target clamps on write.
#define QX_PLANAR_YUV_FRAGMENT(a, b, c, d)        \
  "precision mediump float;\n"                    \
  "uniform sampler2D uTxtY;\n"                    \
  "uniform sampler2D uTxtU;\n"                    \
  "uniform sampler2D uTxtV;\n"                    \
  "varying vec2 vTex;\n"                          \
  "void main() {\n"                               \
  "  float y = texture2D(uTxtY, vTex).r;\n"       \
  "  float u = texture2D(uTxtU, vTex).r - 0.5;\n" \
  "  float v = texture2D(uTxtV, vTex).r - 0.5;\n" \
  "  gl_FragColor = vec4(y + " a                  \
  " * v,\n"                                       \
  "                      y - " b " * u - " c      \
  " * v,\n"                                       \
  "                      y + " d                  \
  " * u, 1.0);\n"                                 \
  "}\n"

// Full-range BT.601 factors. With y 0.5, neutral U and a V sample of 0.75, v is 0.25, so red is
// about 0.85 and green about 0.32.
const char kI420Fragment[] = QX_PLANAR_YUV_FRAGMENT("1.4022", "0.343", "0.7145", "1.771");
// Full-range BT.709 factors. Using them on BT.601 material, or the reverse, shifts the hues while
// greys stay right.
const char kJ420Fragment[] = QX_PLANAR_YUV_FRAGMENT("1.57481", "0.18732", "0.46813", "1.8556");
// BT.601 factors again, more coarsely rounded. The chroma plane size does not matter to the
// shader, because the coordinates are normalised.
const char kJ444Fragment[] = QX_PLANAR_YUV_FRAGMENT("1.4", "0.343", "0.711", "1.765");

#undef QX_PLANAR_YUV_FRAGMENT

// Semi-planar chroma sits in a luminance-alpha texture: the first byte of each pair in red, the
// second in alpha.
#define QX_SEMI_PLANAR_YUV_FRAGMENT(luma, u_channel, v_channel, a, b, c, d) \
  "precision mediump float;\n"                                              \
  "uniform sampler2D uTxtY;\n"                                              \
  "uniform sampler2D uTxtUV;\n"                                             \
  "varying vec2 vTex;\n"                                                    \
  "void main() {\n"                                                         \
  "  float y = " luma                                                       \
  ";\n"                                                                     \
  "  vec4 uv = texture2D(uTxtUV, vTex);\n"                                  \
  "  float u = uv." u_channel                                               \
  " - 0.5;\n"                                                               \
  "  float v = uv." v_channel                                               \
  " - 0.5;\n"                                                               \
  "  gl_FragColor = vec4(y + " a                                            \
  " * v,\n"                                                                 \
  "                      y - " b " * u - " c                                \
  " * v,\n"                                                                 \
  "                      y + " d                                            \
  " * u, 1.0);\n"                                                           \
  "}\n"

// Limited-range BT.601: luma 16/255 = 0.062745 maps to 0, and 235/255 gives (0.9216 - 0.0627) *
// 1.164, or about 1. U is read from alpha and V from red, so V is the first byte of each pair.
const char kI420spFragment[] = QX_SEMI_PLANAR_YUV_FRAGMENT(
    "(texture2D(uTxtY, vTex).r - 0.062745) * 1.164", "a", "r", "1.596", "0.391", "0.813", "2.018");
// The same V-first byte order, but with full-range luma and the BT.709 factors.
const char kJ420spFragment[] = QX_SEMI_PLANAR_YUV_FRAGMENT(
    "texture2D(uTxtY, vTex).r", "a", "r", "1.57481", "0.18732", "0.46813", "1.8556");
// Here U is the first byte of each pair and V the second, the reverse of the two above. Feeding it
// the other order swaps the chroma, which turns reds bluish.
const char kNV21FullFragment[] = QX_SEMI_PLANAR_YUV_FRAGMENT("texture2D(uTxtY, vTex).r", "r", "a",
                                                             "1.4", "0.343", "0.711", "1.765");

#undef QX_SEMI_PLANAR_YUV_FRAGMENT

// The second stream of every merge is converted with the second coefficient set.
#define QX_MERGE_FRAGMENT(mask_decl, mask, blend)                                        \
  "precision mediump float;\n"                                                           \
  "uniform sampler2D uSrc;\n"                                                            \
  "uniform sampler2D uTxtY;\n"                                                           \
  "uniform sampler2D uTxtU;\n"                                                           \
  "uniform sampler2D uTxtV;\n" mask_decl                                                 \
  "varying vec2 vTex;\n"                                                                 \
  "varying vec2 vTex2;\n"                                                                \
  "void main() {\n"                                                                      \
  "  vec4 s = texture2D(uSrc, vTex);\n"                                                  \
  "  float y = texture2D(uTxtY, vTex2).r;\n"                                             \
  "  float u = texture2D(uTxtU, vTex2).r - 0.5;\n"                                       \
  "  float v = texture2D(uTxtV, vTex2).r - 0.5;\n"                                       \
  "  vec3 rgb = vec3(y + 1.57481 * v, y - 0.18732 * u - 0.46813 * v, y + 1.8556 * u);\n" \
  "  " mask "  gl_FragColor = vec4(" blend                                               \
  ", s.a);\n"                                                                            \
  "}\n"

const char kMergeScreenFragment[] =
    QX_MERGE_FRAGMENT("", "", "vec3(1.0) - (vec3(1.0) - s.rgb) * (vec3(1.0) - rgb)");
// The mask dims only the source, and the second stream is added at full value, so its colour must
// already be scaled by the mask. Source 0.8, mask 0.25 and stream 0.2 give 0.6 + 0.2 = 0.8. The
// mask is the red channel of its own texture, uTxtY1, sampled at vTex2 like the stream.
const char kMergeMaskedAddFragment[] =
    QX_MERGE_FRAGMENT("uniform sampler2D uTxtY1;\n", "float m = texture2D(uTxtY1, vTex2).r;\n",
                      "s.rgb * (1.0 - m) + rgb");
// Plain sum: black adds nothing, while 0.7 + 0.5 ends as 1.0 in a fixed-point target.
const char kMergeAddFragment[] = QX_MERGE_FRAGMENT("", "", "s.rgb + rgb");
// Unlike the masked add, this scales the second stream by the mask as well, so the stream must
// carry unscaled colour: source 0.8, mask 0.25 and stream 0.4 give 0.6 + 0.1 = 0.7.
const char kMergeMixFragment[] =
    QX_MERGE_FRAGMENT("uniform sampler2D uTxtY1;\n", "float m = texture2D(uTxtY1, vTex2).r;\n",
                      "s.rgb * (1.0 - m) + rgb * m");

#undef QX_MERGE_FRAGMENT

// Uses only the luma plane of the second stream, as a brightness factor: 1 keeps the source, 0
// makes it black. It declares no chroma samplers, so none need binding.
const char kMergeMultiplyFragment[] = R"(
precision mediump float;
uniform sampler2D uSrc;
uniform sampler2D uTxtY;
varying vec2 vTex;
varying vec2 vTex2;
void main() {
  vec4 s = texture2D(uSrc, vTex);
  float m = texture2D(uTxtY, vTex2).r;
  gl_FragColor = vec4(s.rgb * m, s.a);
}
)";

// Packs four luma values into one RGBA pixel, left to right, so reading the target back as RGBA
// bytes gives a tightly packed Y plane. The weights add up to 1, so white gives 1.0, full-range
// luma.
const char kRgbToYFragment[] = R"(
precision mediump float;
uniform sampler2D uSrc;
varying vec2 vTex0;
varying vec2 vTex1;
varying vec2 vTex2;
varying vec2 vTex3;
const vec3 kY = vec3(0.299, 0.587, 0.114);
void main() {
  gl_FragColor = vec4(dot(texture2D(uSrc, vTex0).rgb, kY), dot(texture2D(uSrc, vTex1).rgb, kY),
                      dot(texture2D(uSrc, vTex2).rgb, kY), dot(texture2D(uSrc, vTex3).rgb, kY));
}
)";

const char kRgbToUFragment[] = R"(
precision mediump float;
uniform sampler2D uSrc;
varying vec2 vTex0;
varying vec2 vTex1;
varying vec2 vTex2;
varying vec2 vTex3;
float U(vec2 at) {
  vec3 c = texture2D(uSrc, at).rgb;
  return -0.148 * c.r - 0.291 * c.g + 0.439 * c.b + 0.5;
}
void main() {
  gl_FragColor = vec4(U(vTex0), U(vTex1), U(vTex2), U(vTex3));
}
)";

const char kRgbToVFragment[] = R"(
precision mediump float;
uniform sampler2D uSrc;
varying vec2 vTex0;
varying vec2 vTex1;
varying vec2 vTex2;
varying vec2 vTex3;
float V(vec2 at) {
  vec3 c = texture2D(uSrc, at).rgb;
  return 0.439 * c.r - 0.368 * c.g - 0.071 * c.b + 0.5;
}
void main() {
  gl_FragColor = vec4(V(vTex0), V(vTex1), V(vTex2), V(vTex3));
}
)";

// Writes U, V, U, V into one RGBA pixel, so the bytes read back form an interleaved plane with U
// first. Swapping the two components of UV() would produce the V-first order.
const char kRgbToUVFragment[] = R"(
precision mediump float;
uniform sampler2D uSrc;
varying vec2 vTex0;
varying vec2 vTex1;
vec2 UV(vec2 at) {
  vec3 c = texture2D(uSrc, at).rgb;
  return vec2(-0.148 * c.r - 0.291 * c.g + 0.439 * c.b + 0.5,
              0.439 * c.r - 0.368 * c.g - 0.071 * c.b + 0.5);
}
void main() {
  gl_FragColor = vec4(UV(vTex0), UV(vTex1));
}
)";

}  // namespace shader_sources
}  // namespace avcore
