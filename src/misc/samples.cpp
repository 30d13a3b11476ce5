#include "OrvalisEngine.h"

#include <stdexcept>

#include <GL/glew.h>

ORVALIS_API double Add(double a, double b) { return a + b; }

ORVALIS_API double Subtract(double a, double b) { return a - b; }

ORVALIS_API double Multiply(double a, double b) { return a * b; }

ORVALIS_API double Divide(double a, double b)
{
    // Both zeros compare equal to 0.0; a NaN divisor is divided normally.
    if (b == 0.0)
        throw std::invalid_argument("b cannot be zero!");
    return a / b;
}

ORVALIS_API int32_t MyFunction(void) { return 0; }

ORVALIS_API void testDll(void) {}

ORVALIS_API void getGPU(int32_t *out)
{
    if (!out)
        return;
    // Without a current context glGetString gives null; report an empty vendor then.
    const GLubyte *vendor = glGetString(GL_VENDOR);
    int32_t length = 0;
    if (vendor)
        while (vendor[length] != 0)
            ++length;
    *out = length;
}
