// avcore::ShaderLibrary: the fixed vocabulary of named programs of the render stage, each
// compiled on first request and kept until ReleasePrograms.
//
// Confined to the render thread with its context current (construction and Clear touch no GL).
#ifndef MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_GLXX_SHADER_SHADER_LIBRARY_H_
#define MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_GLXX_SHADER_SHADER_LIBRARY_H_

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "media_core/plugin_qel/video_render/glxx/shader/shader_program.h"

namespace avcore {

class ShaderLibrary {
 public:
  // Registers the 27 names; "pPreviewBty" takes its lighter form when the GL quirk word has
  // kGlQuirkAdreno200 set at this moment.
  ShaderLibrary();
  // Frees the cached program objects without touching GL; call ReleasePrograms first.
  ~ShaderLibrary();
  ShaderLibrary(const ShaderLibrary&) = delete;
  ShaderLibrary& operator=(const ShaderLibrary&) = delete;

  // The cached program of name, else one compiled now and cached (even when it failed to
  // compile), or null for a name without both sources. The library keeps ownership.
  ShaderProgram* GetProgram(const std::string& name);
  // glDeleteProgram and free every cached program.
  void ReleasePrograms();
  // Forget every source and cached program without GL calls.
  void Clear();

  // Registered names, in name order.
  std::vector<std::string> Names() const;
  size_t CachedCount() const { return programs_.size(); }

 private:
  void Register(const char* name, const char* vertex, const char* fragment);

  std::map<std::string, std::unique_ptr<ShaderProgram>> programs_;
  std::map<std::string, const char*> vertex_sources_;
  std::map<std::string, const char*> fragment_sources_;
};

}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_GLXX_SHADER_SHADER_LIBRARY_H_
