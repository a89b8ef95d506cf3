// Shader program registry, shader-source reader and the make/use recipes of the game's
// GLSL programs.
#include "engine/ShaderRegistry.h"

#include <cstdio>
#include <cstdlib>

ShaderRegistry* shaderRegistry = nullptr;

void ShaderRegistry::Create() {
  if (shaderRegistry == nullptr) {
    shaderRegistry = new ShaderRegistry();
    shaderRegistry->cursor = shaderRegistry->programs.end();
  }
}

GLuint ShaderRegistry::CreateProgram(const char* name) {
  GLuint program = glCreateProgram();
  ShaderProgram* entry = new ShaderProgram();
  entry->program = program;
  // An existing entry is kept; the fresh one is dropped (its GL program stays made).
  if (!programs.insert(std::make_pair(name, entry)).second) {
    if (programs[name] == nullptr) {
      programs[name] = entry;  // a name only looked up before: fill its empty slot
    } else {
      delete entry;
    }
  }
  return program;
}

ShaderProgram*& ShaderRegistry::Get(const char* name) { return programs[name]; }

char* ReadTextFile(const char* path) {
  if (path == nullptr) return nullptr;
  FILE* file = std::fopen(path, "rt");
  if (file == nullptr) return nullptr;
  char* text = nullptr;
  if (std::fseek(file, 0, SEEK_END) == 0) {
    long size = std::ftell(file);
    std::rewind(file);
    if (size >= 1) {
      text = static_cast<char*>(std::malloc(static_cast<size_t>(size) + 1));
      if (text != nullptr) {
        // Text mode may deliver fewer bytes than the file holds: end the text where reading did.
        size_t got = std::fread(text, 1, static_cast<size_t>(size), file);
        text[got] = '\0';
      }
    }
  }
  std::fclose(file);
  return text;
}

namespace {

// One stage of the recipe: a shader object with the file's source, compiled. A missing or
// empty file gives the shader no source, so its compile (and the program's link) fails.
GLuint CompileStage(GLenum type, const char* file) {
  GLuint shader = glCreateShader(type);
  char* source = ReadTextFile(file);
  if (source != nullptr) {
    const GLchar* text = source;
    glShaderSource(shader, 1, &text, nullptr);
    std::free(source);
  }
  glCompileShader(shader);
  return shader;
}

}  // namespace

GLuint MakeShaderProgram(const char* name, const char* vertexFile, const char* fragmentFile,
                         std::initializer_list<const char*> uniformNames,
                         GLuint* vertexShaderOut, GLuint* fragmentShaderOut) {
  ShaderRegistry::Create();
  // A program made before under this name stays as it is: attaching a second pair of stages
  // to it would break its link.
  auto made = shaderRegistry->programs.find(name);
  if (made != shaderRegistry->programs.end() && made->second != nullptr) {
    if (vertexShaderOut != nullptr) *vertexShaderOut = made->second->vertexShader;
    if (fragmentShaderOut != nullptr) *fragmentShaderOut = made->second->fragmentShader;
    return made->second->program;
  }
  shaderRegistry->CreateProgram(name);
  ShaderProgram* entry = shaderRegistry->Get(name);

  entry->vertexShader = CompileStage(GL_VERTEX_SHADER, vertexFile);
  entry->fragmentShader = CompileStage(GL_FRAGMENT_SHADER, fragmentFile);

  glAttachShader(entry->program, entry->vertexShader);
  glAttachShader(entry->program, entry->fragmentShader);
  glLinkProgram(entry->program);

  // A program that did not link has no uniforms: record -1 (what GL would answer, but
  // without raising a GL error that later error checks would trip over).
  GLint linked = GL_FALSE;
  glGetProgramiv(entry->program, GL_LINK_STATUS, &linked);
  for (const char* uniform : uniformNames) {
    entry->uniforms[uniform] = linked == GL_TRUE ? glGetUniformLocation(entry->program, uniform) : -1;
  }

  if (vertexShaderOut != nullptr) *vertexShaderOut = entry->vertexShader;
  if (fragmentShaderOut != nullptr) *fragmentShaderOut = entry->fragmentShader;
  return entry->program;
}

ShaderProgram* UseShaderProgram(const char* name) {
  if (shaderRegistry == nullptr) return nullptr;
  auto found = shaderRegistry->programs.find(name);
  if (found == shaderRegistry->programs.end() || found->second == nullptr) return nullptr;
  ShaderProgram* entry = found->second;
  // A program whose sources were missing or broken never linked: draw without it.
  GLint linked = GL_FALSE;
  glGetProgramiv(entry->program, GL_LINK_STATUS, &linked);
  if (linked != GL_TRUE) return nullptr;
  glUseProgram(entry->program);
  return entry;
}

GLint ShaderUniform(const ShaderProgram* program, const char* uniformName) {
  if (program == nullptr) return -1;
  auto found = program->uniforms.find(uniformName);
  return found == program->uniforms.end() ? -1 : found->second;
}
