#include "render/quad.h"

namespace orvalis {

namespace {

const GLfloat kQuadVertices[12] = {-1, -1, -1, 1, -1, -1, 1, 1, -1, -1, 1, -1};

}  // namespace

void fillQuadBuffer(GLuint buffer)
{
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof kQuadVertices, kQuadVertices, GL_STATIC_DRAW);
}

void pointAttributeAtQuad(GLuint buffer)
{
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 3 * sizeof(GLfloat), nullptr);
}

}  // namespace orvalis
