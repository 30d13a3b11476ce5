#pragma once
// A headless OpenGL compatibility context made with EGL: the device platform when a GPU is
// present, else Mesa's surfaceless platform (llvmpipe). Nothing is drawn to a window; every
// pass renders into framebuffer objects.

#include <string>

namespace orvalis {

class HeadlessGl {
public:
    HeadlessGl() = default;
    ~HeadlessGl();
    HeadlessGl(const HeadlessGl &) = delete;
    HeadlessGl &operator=(const HeadlessGl &) = delete;

    // Makes the context current on the calling thread. On failure returns false and
    // error() says which step failed.
    bool create();
    const std::string &error() const { return error_; }
    // "platform: renderer (GL version)", for people to see what they got.
    std::string description() const;

private:
    void *display_ = nullptr;
    void *context_ = nullptr;
    std::string platform_;
    std::string error_;
};

}  // namespace orvalis
