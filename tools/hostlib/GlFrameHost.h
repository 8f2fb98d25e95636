// The GL half of the host: a headless context, the framebuffer the plugin draws into and the
// input texture it reads, with uploads and read-back in the orientation FFGL uses.
#pragma once

#include <cstdint>
#include <string>

#include "ffgl/FFGLAbi.h"
#include "hostlib/Image.h"
#include "platform/HeadlessGL.h"

namespace vyr::host {

std::string GlErrorText(unsigned code);

// What --list-devices prints: each EGL device with the renderer it gives (a context is made on
// each to ask), and what the automatic choice takes.
std::string DeviceTable();

class GlFrameHost {
public:
    GlFrameHost() = default;
    ~GlFrameHost();
    GlFrameHost(const GlFrameHost&) = delete;
    GlFrameHost& operator=(const GlFrameHost&) = delete;

    // Creates the context on `device` (as --device takes it; empty: automatic) and the
    // targets. With `pad` the input texture is allocated at the next powers of two and only
    // its lower-left corner holds the picture, as some hosts do.
    void Create(int width, int height, bool pad, const std::string& device = {});
    void Destroy();  // with the context current; safe to call twice
    // The targets alone, in a context the caller made (a window's) and keeps current on this
    // thread with the GL entry points loaded. DestroyTargets needs that context current.
    void CreateTargets(int width, int height, bool pad);
    void DestroyTargets();

    // Host framebuffer bound and viewport set: the state a plugin is instantiated and run in.
    void BindHostFramebuffer();
    // Uploads a premultiplied top-down picture of the output size; the texture's row 0 is the
    // bottom row, as FFGL input textures are.
    void Upload(const Image& picture);
    // The record for code 17. With `withInput` false (a source plugin) no textures are passed.
    ProcessOpenGLStruct& FrameRecord(bool withInput);
    // Clears the host framebuffer to transparent black before the plugin draws.
    void Clear();
    // Reads the framebuffer back into premultiplied top-down pictures, in two halves so the GL
    // thread goes on with the next frame while the GPU finishes this one: StartReadBack copies
    // the framebuffer into a pixel buffer and fences it, FinishReadBack waits for the oldest
    // copy started and returns its picture with the `tag` it was started with. At most
    // kReadBacksInFlight copies may be pending.
    static constexpr int kReadBacksInFlight = 2;
    void StartReadBack(int64_t tag);
    bool FinishReadBack(Image& picture, int64_t& tag);  // false when none is pending
    int pendingReadBacks() const { return pending_; }
    // First GL error since the last call, or 0.
    unsigned TakeError();

    const std::string& renderer() const { return gl_.renderer(); }  // of a context made by Create
    unsigned colourTexture() const { return colour_; }  // what the plugin drew, bottom row first
    int width() const { return width_; }
    int height() const { return height_; }
    int textureWidth() const { return textureWidth_; }
    int textureHeight() const { return textureHeight_; }

private:
    HeadlessGL gl_;
    int width_ = 0, height_ = 0;
    int textureWidth_ = 0, textureHeight_ = 0;
    unsigned framebuffer_ = 0, colour_ = 0, input_ = 0;
    // A ring of pixel buffers, each with the fence of the copy into it and the frame it holds.
    struct ReadBackSlot {
        unsigned buffer = 0;
        void* fence = nullptr;
        int64_t tag = 0;
    };
    ReadBackSlot slots_[kReadBacksInFlight];
    int next_ = 0, pending_ = 0;
    FFGLTextureStruct inputRecord_{};
    FFGLTextureStruct* inputList_[1] = {&inputRecord_};
    ProcessOpenGLStruct frame_{};
    Image flipped_;
};

}  // namespace vyr::host
