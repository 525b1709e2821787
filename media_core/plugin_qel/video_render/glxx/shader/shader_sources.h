// GLSL ES 1.00 source texts of the shader library. Immutable.
#ifndef MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_GLXX_SHADER_SHADER_SOURCES_H_
#define MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_GLXX_SHADER_SHADER_SOURCES_H_

namespace avcore {
namespace shader_sources {

// Vertex stages.
extern const char kQuadVertex[];
// The extern declarations give these const arrays external linkage, which the defining file gets
// by including this header. The bounds are left open, so sizeof does not work on them here.
extern const char kProjectedVertex[];
// The partner of the kMerge fragments, as it supplies both vTex and vTex2.
extern const char kMergeVertex[];
extern const char kBlurRelayVertex[];
extern const char kParticleVertex[];
extern const char kRgbToYVertex[];
extern const char kRgbToUorVVertex[];
extern const char kRgbToUVVertex[];
// Must be drawn as GL_POINTS, since it sets gl_PointSize and its fragment stage reads
// gl_PointCoord.
extern const char kPetalVertex[];

// Fragment stages.
extern const char kCopyHighFragment[];
extern const char kCopyMediumFragment[];
extern const char kExternalCopyFragment[];
extern const char kSwapRedBlueHighFragment[];
extern const char kSwapRedBlueMediumFragment[];
extern const char kSpriteFragment[];
extern const char kParticleFragment[];
extern const char kBlurRelayFragment[];
extern const char kPetalFragment[];
extern const char kBeauty18Fragment[];
// Takes the same uniforms as kBeauty18Fragment, but uParam.a has no effect.
extern const char kBeauty10Fragment[];
extern const char kI420Fragment[];
extern const char kJ420Fragment[];
extern const char kJ444Fragment[];
extern const char kI420spFragment[];
extern const char kJ420spFragment[];
extern const char kNV21FullFragment[];
extern const char kMergeScreenFragment[];
extern const char kMergeMaskedAddFragment[];
extern const char kMergeMultiplyFragment[];
extern const char kMergeAddFragment[];
extern const char kMergeMixFragment[];
// Needs a vertex stage that writes vTex0 to vTex3, as do the separate U and V fragments.
extern const char kRgbToYFragment[];
extern const char kRgbToUFragment[];
extern const char kRgbToVFragment[];
// Reads only vTex0 and vTex1, the pair that kRgbToUVVertex writes.
extern const char kRgbToUVFragment[];

}  // namespace shader_sources
}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_GLXX_SHADER_SHADER_SOURCES_H_
