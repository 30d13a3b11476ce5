#include "render/pass_profile.h"

#include "OrvalisEngine.h"

#include <GL/glew.h>

#include <algorithm>
#include <vector>

namespace orvalis {
namespace {

struct Profile {
    bool on = false;
    bool inFrame = false;
    std::vector<GLuint> queries;  // pooled; the first marks the frame's start
    std::vector<RenderPass> marks;  // the pass each query after the first closes
    PassFigures figures[kRenderPassCount];
};

Profile &profile()
{
    static Profile p;
    return p;
}

bool timestampsAvailable() { return glQueryCounter && glGetQueryObjectui64v && glGenQueries && glDeleteQueries; }

void issue(Profile &p, size_t index)
{
    while (p.queries.size() <= index) {
        GLuint query = 0;
        glGenQueries(1, &query);
        p.queries.push_back(query);
    }
    glQueryCounter(p.queries[index], GL_TIMESTAMP);
}

}  // namespace

const char *renderPassName(RenderPass pass)
{
    static const char *const names[kRenderPassCount] = {"clear",    "remap", "mipmap", "projection",
                                                        "gap fill", "turn",  "frame"};
    const int k = static_cast<int>(pass);
    return k >= 0 && k < kRenderPassCount ? names[k] : "";
}

void beginPassFrame()
{
    Profile &p = profile();
    p.inFrame = p.on && timestampsAvailable();
    if (!p.inFrame)
        return;
    p.marks.clear();
    issue(p, 0);
}

void markPass(RenderPass pass)
{
    Profile &p = profile();
    if (!p.inFrame)
        return;
    p.marks.push_back(pass);
    issue(p, p.marks.size());
}

void endPassFrame()
{
    Profile &p = profile();
    if (!p.inFrame)
        return;
    p.inFrame = false;
    std::vector<GLuint64> stamps(p.marks.size() + 1, 0);
    for (size_t i = 0; i < stamps.size(); ++i)
        glGetQueryObjectui64v(p.queries[i], GL_QUERY_RESULT, &stamps[i]);
    double frame[kRenderPassCount] = {};
    for (size_t i = 0; i < p.marks.size(); ++i)
        frame[static_cast<int>(p.marks[i])] += stamps[i + 1] >= stamps[i] ? (stamps[i + 1] - stamps[i]) / 1e6 : 0.0;
    frame[static_cast<int>(RenderPass::Frame)] = stamps.back() >= stamps.front() ? (stamps.back() - stamps.front()) / 1e6 : 0.0;
    for (int k = 0; k < kRenderPassCount; ++k) {
        PassFigures &f = p.figures[k];
        f.totalMs += frame[k];
        f.worstMs = std::max(f.worstMs, frame[k]);
        ++f.frames;
    }
}

void releasePassQueries()
{
    Profile &p = profile();
    if (!p.queries.empty() && glDeleteQueries)
        glDeleteQueries(static_cast<GLsizei>(p.queries.size()), p.queries.data());
    p.queries.clear();
    p.marks.clear();
    p.inFrame = false;
}

PassFigures passFigures(RenderPass pass)
{
    const int k = static_cast<int>(pass);
    return k >= 0 && k < kRenderPassCount ? profile().figures[k] : PassFigures{};
}

}  // namespace orvalis

using namespace orvalis;

ORVALIS_API void eng_setProfiling(int32_t on)
{
    Profile &p = profile();
    p.on = on != 0;
    if (!p.on)
        for (PassFigures &f : p.figures)
            f = PassFigures{};
}

ORVALIS_API int32_t eng_getPassProfile(int32_t pass, const char **name, double *meanMs, double *worstMs,
                                       int32_t *frames)
{
    if (pass < 0 || pass >= kRenderPassCount)
        return 0;
    const PassFigures f = passFigures(static_cast<RenderPass>(pass));
    if (name)
        *name = renderPassName(static_cast<RenderPass>(pass));
    if (meanMs)
        *meanMs = f.frames > 0 ? f.totalMs / f.frames : 0.0;
    if (worstMs)
        *worstMs = f.worstMs;
    if (frames)
        *frames = f.frames;
    return 1;
}
