// ShaderProgram: one linked GLSL ES 1.00 vertex/fragment pair with name-based setters.
//
// Confined to the render thread with its context current. The setters act only while this
// program is the one in use (GL_CURRENT_PROGRAM) and log an error otherwise.
#ifndef MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_GLXX_SHADER_SHADER_PROGRAM_H_
#define MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_GLXX_SHADER_SHADER_PROGRAM_H_

#include <GLES2/gl2.h>

namespace avcore {

class ShaderProgram {
 public:
  // Compiles, links and validates; failures are logged with the GL info log and the (broken)
  // program is kept, so draws with it show nothing useful. The GL program lives until Release.
  ShaderProgram(const char* vertex_source, const char* fragment_source);
  ShaderProgram(const ShaderProgram&) = delete;
  ShaderProgram& operator=(const ShaderProgram&) = delete;

  void Release();
  void Use();
  void Unuse();

  // Null data disables the attribute array; otherwise it reads count floats per vertex from
  // client memory (stride 0).
  void SetAttribute(const char* name, const GLfloat* data, GLint count);
  // Enables the array and points it at data (a client pointer or an offset into the bound
  // GL_ARRAY_BUFFER) with the given stride.
  void SetAttributeBuffer(const char* name, const void* data, GLint count, GLsizei stride);
  void SetUniform1i(const char* name, GLint value);
  void SetUniformMatrix4fv(const char* name, const GLfloat* value, GLboolean transpose,
                           GLsizei count);
  void SetUniform1f(const char* name, GLfloat value);

  GLuint program() const { return program_; }
  // False when creation, a compile, the link or the validation failed.
  bool ok() const { return ok_; }

 private:
  bool InUse() const;
  void CompileStage(GLenum type, const char* source);

  GLuint program_ = 0;
  bool ok_ = true;
};

}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_GLXX_SHADER_SHADER_PROGRAM_H_
