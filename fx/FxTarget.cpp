/*
 * Creates and frees offscreen GL targets: FxTarget pairs one texture with one framebuffer,
 * FxTargetPair allocates two together, and FxMultiTarget attaches existing targets' textures to
 * one framebuffer. FxSharedTarget keeps a process-wide, mutex-guarded list of reference-counted
 * RGBA8 targets matched by GL context and size. A failed Allocate or Attach releases what it made,
 * so callers see a valid object or an empty one. Every FxTarget allocation passes one counter that
 * tests arm to force a failure.
 */
#include "fx/FxTarget.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "ffgl/ffglex/ScopedBindings.h"
#include "platform/Platform.h"

namespace fx {

// ---- FxTarget ----

namespace {
// -1 disarms injection; a value n of 0 or more lets n more allocations pass and fails the next.
std::atomic<int> gFailAfter{-1};

// True when this allocation is the one a test asked to fail.
bool InjectedFailure() {
    int remaining = gFailAfter.load(std::memory_order_relaxed);
    // Decrements only while armed, and the compare-exchange reloads remaining on contention.
    // Example: after FailAfter(2), calls see 2, 1, 0; the third fails and leaves -1.
    while (remaining >= 0 && !gFailAfter.compare_exchange_weak(remaining, remaining - 1)) {
    }
    return remaining == 0;
}
}  // namespace

void FxTargetFaults::FailAfter(int successes) { gFailAfter.store(successes < 0 ? -1 : successes); }

bool FxTarget::Allocate(int width, int height, GLenum internalFormat) {
    // Overwriting an existing framebuffer would lose its names, so a second Allocate is refused
    // before the target or the fault counter is touched.
    if (framebuffer_) return false;
    if (InjectedFailure()) return false;
    width_ = width;
    height_ = height;
    internalFormat_ = internalFormat;
    // A size the driver cannot hold is refused here rather than left as a GL error.
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    // Also catches a zero or negative size; Release resets the sizes just stored, leaving an empty
    // target.
    if (width <= 0 || height <= 0 || width > maxSize || height > maxSize) {
        Release();
        return false;
    }
    glGenFramebuffers(1, &framebuffer_);
    glGenTextures(1, &texture_);
    if (!framebuffer_ || !texture_) {
        Release();
        return false;
    }
    {
        ffglex::ScopedTextureBinding bind(GL_TEXTURE_2D, texture_);
        ffglex::ScopedDefaultUnpack unpack;
        // The null pointer allocates storage without copying pixels; the type names bytes for
        // RGBA8 and floats for every other format.
        const GLenum type = internalFormat == GL_RGBA8 ? GL_UNSIGNED_BYTE : GL_FLOAT;
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), width, height, 0, GL_RGBA, type, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    }
    bool complete = false;
    {
        ffglex::ScopedFBOBinding bind(framebuffer_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
        complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    // An out-of-memory texture shows up here as an error rather than an incomplete buffer.
    if (!complete || glGetError() == GL_OUT_OF_MEMORY) {
        Release();
        return false;
    }
    return true;
}

FxTarget& FxTarget::operator=(FxTarget&& other) noexcept {
    if (this != &other) {
        Release();  // touches GL only when this target held names
        width_ = other.width_;
        height_ = other.height_;
        internalFormat_ = other.internalFormat_;
        framebuffer_ = other.framebuffer_;
        renderbuffer_ = other.renderbuffer_;
        texture_ = other.texture_;
        // The source is left holding no names, so its own Release deletes nothing this target now
        // owns.
        other.width_ = other.height_ = 0;
        other.framebuffer_ = other.renderbuffer_ = other.texture_ = 0;
    }
    return *this;
}

void FxTarget::Release() {
    if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
    if (renderbuffer_) glDeleteRenderbuffers(1, &renderbuffer_);
    if (texture_) glDeleteTextures(1, &texture_);
    framebuffer_ = renderbuffer_ = texture_ = 0;
    width_ = height_ = 0;
}

void FxTarget::Clear() const { Clear(0.0f, 0.0f, 0.0f, 0.0f); }

void FxTarget::Clear(float r, float g, float b, float a) const {
    if (!framebuffer_) return;
    // glClearBuffer clears the whole attachment whatever the viewport, and leaves the
    // host's clear colour alone.
    ffglex::ScopedFBOBinding bind(framebuffer_);
    const GLfloat value[4] = {r, g, b, a};
    glClearBufferfv(GL_COLOR, 0, value);
}

// ---- FxTargetPair ----

bool FxTargetPair::Allocate(int width, int height, GLenum internalFormat, bool clear) {
    // Earlier members are freed first, so a failed call leaves both released, never one old and
    // one new.
    Release();
    for (FxTarget& target : member) {
        if (!target.Allocate(width, height, internalFormat)) {
            Release();
            return false;
        }
        if (clear) target.Clear();
    }
    return true;
}

// ---- FxMultiTarget ----

bool FxMultiTarget::Attach(const FxTarget* const* targets, int count) {
    Release();
    if (count < 1 || count > kMaxTargets) return false;
    for (int i = 0; i < count; ++i)
        if (!targets[i]->valid() || targets[i]->size() != targets[0]->size()) return false;
    glGenFramebuffers(1, &framebuffer_);
    if (!framebuffer_) return false;
    GLenum buffers[kMaxTargets];
    bool complete = false;
    {
        ffglex::ScopedFBOBinding bind(framebuffer_);
        for (int i = 0; i < count; ++i) {
            // Target i goes to colour attachment i; three targets give attachments 0, 1 and 2 and
            // a draw-buffer list of those same three.
            buffers[i] = GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i);
            glFramebufferTexture2D(GL_FRAMEBUFFER, buffers[i], GL_TEXTURE_2D, targets[i]->texture(), 0);
        }
        // The draw-buffer list is framebuffer state: set once here, kept with it.
        glDrawBuffers(count, buffers);
        complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    if (!complete) {
        Release();
        return false;
    }
    width_ = targets[0]->width();
    height_ = targets[0]->height();
    return true;
}

void FxMultiTarget::Release() {
    if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
    framebuffer_ = 0;
    width_ = height_ = 0;
}

// ---- FxSharedTarget ----

namespace {
// Hosts that drive outputs from several threads (a context each) reach this list at the
// same time, so every walk and change holds the lock. Entries of other contexts are only
// compared, never touched, so GL work under the lock stays in the caller's own context.
std::vector<FxSharedTarget*>& SharedTargets() {
    static std::vector<FxSharedTarget*> list;
    return list;
}
std::mutex& SharedTargetsMutex() {
    static std::mutex mutex;
    return mutex;
}
void DropLocked(FxSharedTarget*& holder);
}  // namespace

bool FxSharedTarget::Acquire(FxSharedTarget*& holder, int width, int height) {
    void* context = platform::CurrentGLContextKey();
    std::lock_guard<std::mutex> lock(SharedTargetsMutex());
    // A holder already on a matching entry keeps it without a new reference, since it is already
    // counted once.
    if (holder && holder->context == context && holder->width == width && holder->height == height &&
        holder->format == GL_RGBA8 && holder->target.valid())
        return true;
    // Otherwise the old entry is let go first; if this holder was its last user, it is freed
    // before the search.
    DropLocked(holder);
    for (FxSharedTarget* entry : SharedTargets()) {
        if (entry->context == context && entry->width == width && entry->height == height &&
            entry->format == GL_RGBA8 && entry->target.valid()) {
            ++entry->references;
            holder = entry;
            return true;
        }
    }
    // A fresh entry starts with one reference, the caller's, and the default RGBA8 format that
    // later matches require.
    auto* entry = new FxSharedTarget;
    entry->context = context;
    entry->width = width;
    entry->height = height;
    // The allocation runs under the lock in the caller's context; on failure the holder stays
    // empty, as DropLocked already cleared it.
    if (!entry->target.Allocate(width, height, GL_RGBA8)) {
        entry->target.Release();
        delete entry;
        return false;
    }
    SharedTargets().push_back(entry);
    holder = entry;
    return true;
}

void FxSharedTarget::Drop(FxSharedTarget*& holder) {
    std::lock_guard<std::mutex> lock(SharedTargetsMutex());
    DropLocked(holder);
}

namespace {
void DropLocked(FxSharedTarget*& holder) {
    FxSharedTarget* entry = holder;
    holder = nullptr;
    if (!entry) return;
    // Post-decrement: with 2 or more references the count drops and the entry stays; with 1 the
    // count reaches 0 and the entry is removed and freed.
    if (entry->references-- >= 2) return;
    auto& list = SharedTargets();
    list.erase(std::remove(list.begin(), list.end(), entry), list.end());
    entry->target.Release();
    delete entry;
}
}  // namespace

size_t FxSharedTarget::Count() {
    std::lock_guard<std::mutex> lock(SharedTargetsMutex());
    return SharedTargets().size();
}

}  // namespace fx
