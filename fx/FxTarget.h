// Offscreen render targets: a texture with its framebuffer, ping-pong pairs of them,
// size records, and targets shared by every instance in one GL context at one size.
#pragma once

#include "platform/GL.h"

#include <cstddef>

namespace fx {

struct FxSize {
    int width = 0;
    int height = 0;
    bool operator==(const FxSize& o) const { return width == o.width && height == o.height; }
    bool operator!=(const FxSize& o) const { return !(*this == o); }
    bool empty() const { return width <= 0 || height <= 0; }
};

// Owns one texture and the framebuffer it is attached to. Move-only: a copy would delete
// the same GL names twice.
class FxTarget {
public:
    FxTarget() = default;
    // CPU side only: GL names are deleted by Release, with a context current.
    ~FxTarget() = default;
    FxTarget(const FxTarget&) = delete;
    FxTarget& operator=(const FxTarget&) = delete;
    FxTarget(FxTarget&& other) noexcept { *this = static_cast<FxTarget&&>(other); }
    FxTarget& operator=(FxTarget&& other) noexcept;

    // Refuses (false) when already allocated: release first. On failure nothing is left.
    bool Allocate(int width, int height, GLenum internalFormat);
    // Deletes whatever exists; safe on a released target.
    void Release();
    // Clears to transparent black without touching the viewport or the clear colour.
    void Clear() const;
    // Clears to one value, the same way.
    void Clear(float r, float g, float b, float a) const;

    bool valid() const { return framebuffer_ != 0; }
    GLuint framebuffer() const { return framebuffer_; }
    GLuint texture() const { return texture_; }
    int width() const { return width_; }
    int height() const { return height_; }
    FxSize size() const { return FxSize{width_, height_}; }
    GLenum internalFormat() const { return internalFormat_; }

private:
    int width_ = 0;
    int height_ = 0;
    GLenum internalFormat_ = 0;
    GLuint framebuffer_ = 0;
    GLuint renderbuffer_ = 0;  // never created here; deleted on release if some caller made one
    GLuint texture_ = 0;
};

// Target allocations made to fail on purpose, for tests of what a pass does when the
// driver refuses memory: after `successes` more allocations succeed, the next one fails
// (and the count is spent); a negative count never fails.
struct FxTargetFaults {
    static void FailAfter(int successes);
};

// A ping-pong pair: `current` names the member holding the latest result. A pass reads
// the current member, draws into the other and flips.
struct FxTargetPair {
    FxTarget member[2];
    int current = 0;

    FxTarget& Current() { return member[current]; }
    const FxTarget& Current() const { return member[current]; }
    FxTarget& Other() { return member[1 - current]; }
    void Flip() { current = 1 - current; }
    bool valid() const { return member[0].valid() && member[1].valid(); }
    // Both members at this size and format, cleared; false (both released) on failure.
    bool Allocate(int width, int height, GLenum internalFormat, bool clear);
    void Release() {
        member[0].Release();
        member[1].Release();
        current = 0;
    }
};

// One framebuffer drawing into the textures of several targets at once: one draw that
// writes `layout(location = i)` output i into target i. The targets keep owning their
// textures; this owns only the framebuffer. Move-only like FxTarget.
class FxMultiTarget {
public:
    static constexpr int kMaxTargets = 4;

    FxMultiTarget() = default;
    ~FxMultiTarget() = default;
    FxMultiTarget(const FxMultiTarget&) = delete;
    FxMultiTarget& operator=(const FxMultiTarget&) = delete;

    // Attaches the targets' textures (all valid, all one size) as colour attachments 0..n−1.
    // False (nothing left) when they cannot make a complete framebuffer.
    bool Attach(const FxTarget* const* targets, int count);
    void Release();

    bool valid() const { return framebuffer_ != 0; }
    GLuint framebuffer() const { return framebuffer_; }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    GLuint framebuffer_ = 0;
    int width_ = 0;
    int height_ = 0;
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
