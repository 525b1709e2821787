/*
 * Maps program names to pairs of GLSL sources and turns a pair into a ShaderProgram when its name
 * is first asked for. The constructor fills the two source maps; GetProgram looks in the cache
 * first, then in both maps. ReleasePrograms empties only the cache, so names can be compiled again
 * afterwards, while Clear also drops the sources and leaves every name unknown.
 */
#include "media_core/plugin_qel/video_render/glxx/shader/shader_library.h"

#include "media_core/plugin_qel/video_render/glxx/glxx_utils.h"
#include "media_core/plugin_qel/video_render/glxx/shader/shader_sources.h"

namespace avcore {

ShaderLibrary::ShaderLibrary() {
  namespace s = shader_sources;
  // These two share their sources but are cached under separate names, so each gets its own GL
  // program and its own uniform values.
  Register("pCommon", s::kQuadVertex, s::kCopyHighFragment);
  Register("pBasic", s::kQuadVertex, s::kCopyHighFragment);
  Register("pColorExchange", s::kQuadVertex, s::kSwapRedBlueHighFragment);
  Register("pBlurRelay", s::kBlurRelayVertex, s::kBlurRelayFragment);
  Register("pPreview", s::kProjectedVertex, s::kCopyHighFragment);
  Register("pSpirit", s::kProjectedVertex, s::kSpriteFragment);
  Register("pParticle", s::kParticleVertex, s::kParticleFragment);
  Register("pSakura", s::kPetalVertex, s::kPetalFragment);
  // The choice is fixed here; the flags are not read again when the program is compiled.
  Register("pPreviewBty", s::kProjectedVertex,
           (GlQuirkFlags() & kGlQuirkAdreno200) != 0 ? s::kBeauty10Fragment : s::kBeauty18Fragment);
  Register("pI420", s::kProjectedVertex, s::kI420Fragment);
  Register("pJ420", s::kProjectedVertex, s::kJ420Fragment);
  Register("pJ444", s::kProjectedVertex, s::kJ444Fragment);
  Register("pI420sp", s::kProjectedVertex, s::kI420spFragment);
  Register("pJ420sp", s::kProjectedVertex, s::kJ420spFragment);
  Register("pNV21Full", s::kProjectedVertex, s::kNV21FullFragment);
  Register("pRGBA", s::kProjectedVertex, s::kExternalCopyFragment);
  Register("pRGBAnormal", s::kProjectedVertex, s::kCopyMediumFragment);
  Register("pBGRA", s::kProjectedVertex, s::kSwapRedBlueMediumFragment);
  Register("pMerScreen", s::kMergeVertex, s::kMergeScreenFragment);
  Register("pMerMinus", s::kMergeVertex, s::kMergeMaskedAddFragment);
  Register("pMerDark", s::kMergeVertex, s::kMergeMultiplyFragment);
  Register("pMerAdd", s::kMergeVertex, s::kMergeAddFragment);
  Register("pMerSimple", s::kMergeVertex, s::kMergeMixFragment);
  Register("pRGBToY", s::kRgbToYVertex, s::kRgbToYFragment);
  Register("pRGBToU", s::kRgbToUorVVertex, s::kRgbToUFragment);
  Register("pRGBToV", s::kRgbToUorVVertex, s::kRgbToVFragment);
  Register("pRGBToUV", s::kRgbToUVVertex, s::kRgbToUVFragment);
}

ShaderLibrary::~ShaderLibrary() = default;

// Only the pointers are stored, so the source strings must outlive the library.
void ShaderLibrary::Register(const char* name, const char* vertex, const char* fragment) {
  // A name registered twice keeps its first sources.
  vertex_sources_.emplace(name, vertex);
  fragment_sources_.emplace(name, fragment);
}

// The returned pointer stays valid while other programs are added, since the map holds each
// through a unique_ptr. ReleasePrograms, Clear or destruction of the library ends its life.
ShaderProgram* ShaderLibrary::GetProgram(const std::string& name) {
  auto cached = programs_.find(name);
  if (cached != programs_.end()) return cached->second.get();
  auto vertex = vertex_sources_.find(name);
  auto fragment = fragment_sources_.find(name);
  if (vertex == vertex_sources_.end() || fragment == fragment_sources_.end()) return nullptr;
  auto program = std::make_unique<ShaderProgram>(vertex->second, fragment->second);
  ShaderProgram* result = program.get();
  programs_.emplace(name, std::move(program));
  return result;
}

void ShaderLibrary::ReleasePrograms() {
  // Release has to run before the objects are freed, because clearing the map deletes no GL
  // program.
  for (auto& entry : programs_) entry.second->Release();
  programs_.clear();
}

void ShaderLibrary::Clear() {
  programs_.clear();
  vertex_sources_.clear();
  fragment_sources_.clear();
}

std::vector<std::string> ShaderLibrary::Names() const {
  std::vector<std::string> names;
  // One map is enough, as Register enters a name in both.
  for (const auto& entry : vertex_sources_) names.push_back(entry.first);
  return names;
}

}  // namespace avcore
