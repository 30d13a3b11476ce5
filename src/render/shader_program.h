#pragma once
// One linked GLSL program: its own fragment shader plus a vertex shader shared with others.

#include <GL/glew.h>

#include <memory>
#include <string>

namespace orvalis {

// Owns both names; the shared vertex shader belongs to whoever built it.
struct ShaderProgram {
    GLuint fragmentShader = 0;
    GLuint program = 0;
};

// Deletes the fragment shader, then the program, then the record.
void destroyShaderProgram(ShaderProgram *record);

struct ShaderProgramDeleter {
    void operator()(ShaderProgram *record) const { destroyShaderProgram(record); }
};
using ShaderProgramPtr = std::unique_ptr<ShaderProgram, ShaderProgramDeleter>;

// Sets text (one zero-terminated string) as the shader's source and compiles it. The compile
// status is read as the driver reports it and not acted on: a failed compile shows up as a
// program that draws nothing.
void compileShader(GLuint shader, const char *text);

// Compiles fragmentText (zero-terminated), attaches it with vertexShader, binds attribute 0 to
// "vin" and links. Compile and link failures are not acted on: the record is returned all the
// same, and drawing with a program that failed to link draws nothing. Never null.
ShaderProgramPtr buildShaderProgram(const char *fragmentText, GLuint vertexShader);

// The compile log of a shader, or the link log of a program, for diagnosis (empty when none).
std::string shaderLog(GLuint shader);
std::string programLog(GLuint program);

}  // namespace orvalis
