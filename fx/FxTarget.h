// Offscreen render targets: a texture with its framebuffer, and targets shared by every
// instance in one GL context at one size.
#pragma once

#include <GL/glew.h>

namespace fx {

class FxTarget {
public:
    // Refuses (false) when already allocated: release first. On failure nothing is left.
    bool Allocate(int width, int height, GLenum internalFormat);
    // Deletes whatever exists; safe on a released target.
    void Release();
    // Clears to transparent black; the viewport found on entry is restored.
    void Clear() const;

    bool valid() const { return framebuffer_ != 0; }
    GLuint framebuffer() const { return framebuffer_; }
    GLuint texture() const { return texture_; }
    int width() const { return width_; }
    int height() const { return height_; }
    GLenum internalFormat() const { return internalFormat_; }

private:
    int width_ = 0;
    int height_ = 0;
    GLenum internalFormat_ = 0;
    GLuint framebuffer_ = 0;
    GLuint renderbuffer_ = 0;  // never created here; deleted on release if some caller made one
    GLuint texture_ = 0;
};

// One entry of the process-wide list of shared RGBA8 targets. A holder is a pointer
// slot in the effect that refers to an entry or is null.
struct FxSharedTarget {
    void* context = nullptr;
    int width = 0;
    int height = 0;
    GLenum format = GL_RGBA8;
    int references = 1;
    FxTarget target;

    // Points the holder at a valid target of this size in the current context, sharing
    // one when it exists. False (holder empty) when no target can be made.
    static bool Acquire(FxSharedTarget*& holder, int width, int height);
    // Empties the holder; the last holder releases the target and frees the entry.
    static void Drop(FxSharedTarget*& holder);
    // Number of entries in the process (tests).
    static size_t Count();
};

}  // namespace fx
