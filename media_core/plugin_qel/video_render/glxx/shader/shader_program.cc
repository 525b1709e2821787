/*
 * Builds a GL program from two source strings and sets its inputs by name. The constructor
 * compiles and attaches each stage, links, then validates; a failing step logs and clears ok_, but
 * the later steps still run, so one bad stage can produce several log entries. After that the
 * order is Use, the setters, the draw, then Unuse. Each setter looks its location up again on
 * every call and caches nothing.
 */
#include "media_core/plugin_qel/video_render/glxx/shader/shader_program.h"

#include <cstring>

#include "media_core/common/log/sdk_log.h"

namespace avcore {
namespace {

constexpr char kTag[] = "ShaderProgram";
// A longer info log is cut to fit; GL counts the terminating null within this size, so the text
// stays printable.
constexpr GLsizei kInfoLogSize = 1024;

}  // namespace

ShaderProgram::ShaderProgram(const char* vertex_source, const char* fragment_source) {
  program_ = glCreateProgram();
  if (program_ == 0) {
    SDK_LOGE(kTag, "Error creating shader program!\n");
    ok_ = false;
  }
  CompileStage(GL_VERTEX_SHADER, vertex_source);
  CompileStage(GL_FRAGMENT_SHADER, fragment_source);

  char log[kInfoLogSize] = {0};
  GLint status = GL_FALSE;
  // A stage that failed to compile was never attached, so the link then fails too and its log
  // follows the compile log.
  glLinkProgram(program_);
  glGetProgramiv(program_, GL_LINK_STATUS, &status);
  if (status == GL_FALSE) {
    glGetProgramInfoLog(program_, kInfoLogSize, nullptr, log);
    SDK_LOGE(kTag, "Error linking shader program: '%s'\n", log);
    ok_ = false;
  }
  status = GL_FALSE;
  // Validation judges the program against the GL state of this moment, unlike the link, which
  // looks only at the stages.
  glValidateProgram(program_);
  glGetProgramiv(program_, GL_VALIDATE_STATUS, &status);
  if (status == GL_FALSE) {
    log[0] = '\0';
    glGetProgramInfoLog(program_, kInfoLogSize, nullptr, log);
    SDK_LOGE(kTag, "Invalid shader program: '%s'\n", log);
    ok_ = false;
  }
}

void ShaderProgram::CompileStage(GLenum type, const char* source) {
  GLuint shader = glCreateShader(type);
  if (shader == 0) {
    SDK_LOGE(kTag, "Error creating shader type %d\n", static_cast<int>(type));
    ok_ = false;
    return;
  }
  // The source must be a non-null, null-terminated string. GL copies the text in glShaderSource,
  // so the caller's buffer need not outlive the call.
  const GLint length = static_cast<GLint>(std::strlen(source));
  glShaderSource(shader, 1, &source, &length);
  glCompileShader(shader);
  GLint status = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
  if (status == GL_FALSE) {
    char log[kInfoLogSize] = {0};
    glGetShaderInfoLog(shader, kInfoLogSize, nullptr, log);
    SDK_LOGE(kTag, "Error compiling shader type %d: '%s'\n", static_cast<int>(type), log);
    ok_ = false;
    glDeleteShader(shader);
    return;
  }
  glAttachShader(program_, shader);
  // Flagged for deletion; it lives on while attached to the program.
  glDeleteShader(shader);
}

// There is no destructor to do this, so the owner must call it with the context current. Zeroing
// the id makes a second call do nothing. If the program is still in use, GL puts off the deletion
// until another one replaces it.
void ShaderProgram::Release() {
  if (program_ != 0) glDeleteProgram(program_);
  program_ = 0;
}

void ShaderProgram::Use() { glUseProgram(program_); }

void ShaderProgram::Unuse() { glUseProgram(0); }

// Asks GL instead of keeping a flag, so a glUseProgram call made elsewhere is noticed.
bool ShaderProgram::InUse() const {
  GLint current = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &current);
  return static_cast<GLuint>(current) == program_;
}

void ShaderProgram::SetAttribute(const char* name, const GLfloat* data, GLint count) {
  if (!InUse()) {
    SDK_LOGE(kTag, "please use this shader before set attrib !");
    return;
  }
  const GLint location = glGetAttribLocation(program_, name);
  // GL also reports -1 for a declared input that the linker dropped as unused, so this is not
  // logged.
  if (location == -1) return;
  if (data == nullptr) {
    glDisableVertexAttribArray(location);
    return;
  }
  glEnableVertexAttribArray(location);
  // GL reads client memory at the draw call, not here, so data must stay valid until then. With a
  // GL_ARRAY_BUFFER bound, the pointer would be taken as an offset into it.
  glVertexAttribPointer(location, count, GL_FLOAT, GL_FALSE, 0, data);
}

// The stride is in bytes: for three position floats followed by two texture floats it is 20, and
// the second attribute starts at offset 12.
void ShaderProgram::SetAttributeBuffer(const char* name, const void* data, GLint count,
                                       GLsizei stride) {
  if (!InUse()) {
    SDK_LOGE(kTag, "please use this shader before set attrib !");
    return;
  }
  const GLint location = glGetAttribLocation(program_, name);
  if (location == -1) return;
  glEnableVertexAttribArray(location);
  glVertexAttribPointer(location, count, GL_FLOAT, GL_FALSE, stride, data);
}

void ShaderProgram::SetUniform1i(const char* name, GLint value) {
  if (!InUse()) {
    SDK_LOGE(kTag, "please use this shader before set uniform !");
    return;
  }
  const GLint location = glGetUniformLocation(program_, name);
  if (location == -1) return;
  // For a sampler the value is a texture unit index, such as 1 for GL_TEXTURE1, not a texture id.
  glUniform1i(location, value);
}

void ShaderProgram::SetUniformMatrix4fv(const char* name, const GLfloat* value, GLboolean transpose,
                                        GLsizei count) {
  GLint current = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &current);
  if (static_cast<GLuint>(current) != program_) {
    SDK_LOGE(kTag, "please use this shader before set uniform current shader %d prog %d",
             static_cast<int>(current), static_cast<int>(program_));
    return;
  }
  const GLint location = glGetUniformLocation(program_, name);
  if (location == -1) return;
  // count is a number of matrices, 16 floats each. OpenGL ES 2.0 accepts only GL_FALSE for
  // transpose and otherwise raises GL_INVALID_VALUE.
  glUniformMatrix4fv(location, count, transpose, value);
}

void ShaderProgram::SetUniform1f(const char* name, GLfloat value) {
  if (!InUse()) {
    SDK_LOGE(kTag, "please use this shader before set uniform !");
    return;
  }
  const GLint location = glGetUniformLocation(program_, name);
  if (location == -1) return;
  glUniform1f(location, value);
}

}  // namespace avcore
