// Host-side GL. The plugin is trusted to hand back the GL state as FFGL asks of it, but this side
// sets every piece of state it relies on before each use rather than assuming it.
#include "hostlib/GlFrameHost.h"

#include "platform/GL.h"

#include <cstring>

#include "hostlib/Errors.h"

namespace vyr::host {

namespace {

// The version FFGL 2 plugins are promised.
constexpr int kGlMajor = 4, kGlMinor = 1;

// Smallest power of two at or above `value`: 1280 gives 2048, 720 gives 1024, 1024 stays 1024, and
// anything at or below 1 gives 1.
int NextPowerOfTwo(int value) {
    int p = 1;
    while (p < value) p <<= 1;
    return p;
}

}  // namespace

// Names the five GL error codes this host checks for; any other code comes out as its number.
std::string GlErrorText(unsigned code) {
    switch (code) {
        case GL_INVALID_ENUM: return "GL_INVALID_ENUM";
        case GL_INVALID_VALUE: return "GL_INVALID_VALUE";
        case GL_INVALID_OPERATION: return "GL_INVALID_OPERATION";
        case GL_INVALID_FRAMEBUFFER_OPERATION: return "GL_INVALID_FRAMEBUFFER_OPERATION";
        case GL_OUT_OF_MEMORY: return "GL_OUT_OF_MEMORY";
        default: return "GL error " + std::to_string(code);
    }
}

namespace {

// Upload and read-back use tightly packed rows from client memory.
void ResetPixelStore() {
    // Unbinding the pixel buffers matters: while one is bound, pixel pointers are read as offsets
    // into it rather than as client memory.
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
}

}  // namespace

GlFrameHost::~GlFrameHost() { Destroy(); }

// Each device gets its own context, destroyed at the end of its loop pass; a device that cannot
// make a 4.1 core context is still listed, with that said in place of a renderer.
std::string DeviceTable() {
    const std::vector<GLDevice> devices = ListGLDevices();
    std::string table;
    if (devices.empty()) table = "EGL lists no devices here (the driver has no device extensions)\n";
    for (const GLDevice& device : devices) {
        HeadlessGL context;
        const bool made = context.Create(kGlMajor, kGlMinor, GLChoice{std::to_string(device.index)});
        const std::string kind = device.software ? "software" : "hardware";
        // Mesa's software device has no node or name of its own: its kind says it.
        const std::string name = device.name == kind ? "" : device.name + "  ";
        table += std::to_string(device.index) + "  " + kind + "  " + name +
                 (made ? context.renderer() : "no OpenGL 4.1 core context") + "\n";
    }
    // The automatic choice with the environment left out: this is what --device auto takes.
    HeadlessGL automatic;
    if (automatic.Create(kGlMajor, kGlMinor, GLChoice{"auto"}))
        table += "auto: " + automatic.renderer() + ", from " + automatic.source() + "\n";
    else
        table += "auto: " + automatic.error() + "\n";
    return table;
}

void GlFrameHost::Create(int width, int height, bool pad, const std::string& device) {
    // The context's error names what failed; the hint points at the device table.
    if (!gl_.Create(kGlMajor, kGlMinor, GLChoice{device})) throw ToolError(gl_.error() + " (see --list-devices)");
    CreateTargets(width, height, pad);
}

// Works in whatever context is current: nothing here makes one current.
void GlFrameHost::CreateTargets(int width, int height, bool pad) {
    width_ = width;
    height_ = height;
    // With pad, 1280x720 gives a 2048x1024 input texture and 1024x1024 gives 2048x2048 after the
    // doubling below; without pad both sizes match the frame.
    textureWidth_ = pad ? NextPowerOfTwo(width) : width;
    textureHeight_ = pad ? NextPowerOfTwo(height) : height;
    // A padded texture that really is a power of two already still gets a margin, so the
    // plugin's handling of the content area is always exercised.
    if (pad && textureWidth_ == width) textureWidth_ *= 2;
    if (pad && textureHeight_ == height) textureHeight_ *= 2;

    // Checked before anything is allocated, since the doubled padding can pass the limit even for
    // frames that fit.
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    if (textureWidth_ > maxSize || textureHeight_ > maxSize)
        throw ToolError("frame size " + std::to_string(textureWidth_) + "x" + std::to_string(textureHeight_) +
                          " exceeds the GL limit of " + std::to_string(maxSize));

    ResetPixelStore();
    glActiveTexture(GL_TEXTURE0);
    glGenTextures(1, &colour_);
    glBindTexture(GL_TEXTURE_2D, colour_);
    // The framebuffer's colour texture is always the unpadded frame size; only the input texture
    // is padded. No data is given, so its contents are undefined until Clear.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);

    // The margin of a padded texture is opaque magenta: a plugin that samples outside the
    // content area shows it at once.
    glGenTextures(1, &input_);
    glBindTexture(GL_TEXTURE_2D, input_);
    std::vector<uint8_t> fill(static_cast<size_t>(textureWidth_) * textureHeight_ * 4);
    // The fill covers the whole texture; Upload later overwrites its lower-left width x height
    // with the picture, leaving the magenta margin.
    for (size_t i = 0; i < fill.size(); i += 4) fill[i] = 255, fill[i + 1] = 0, fill[i + 2] = 255, fill[i + 3] = 255;
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, textureWidth_, textureHeight_, 0, GL_RGBA, GL_UNSIGNED_BYTE, fill.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Clamping keeps linear filtering at the texture's edges from blending in texels from the
    // opposite side.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);

    glGenFramebuffers(1, &framebuffer_);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour_, 0);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE)
        throw ToolError("host framebuffer is incomplete (status " + std::to_string(status) + ")");
    // Reports the first GL error raised anywhere in setup so far, not only by the framebuffer
    // calls.
    if (const unsigned error = TakeError()) throw ToolError("GL setup failed: " + GlErrorText(error));

    // Each slot's buffer holds one tightly packed frame of width*height*4 bytes (1920x1080 takes
    // 8294400), the amount FinishReadBack maps.
    const GLsizeiptr frameBytes = static_cast<GLsizeiptr>(width_) * height_ * 4;
    for (ReadBackSlot& slot : slots_) {
        glGenBuffers(1, &slot.buffer);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, slot.buffer);
        glBufferData(GL_PIXEL_PACK_BUFFER, frameBytes, nullptr, GL_STREAM_READ);
    }
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    // The ring starts empty.
    next_ = pending_ = 0;
    if (const unsigned error = TakeError()) throw ToolError("GL setup failed: " + GlErrorText(error));

    // The texture record the plugin receives: Width and Height give the picture, HardwareWidth and
    // HardwareHeight the allocated, possibly padded, size.
    inputRecord_.Width = static_cast<uint32_t>(width_);
    inputRecord_.Height = static_cast<uint32_t>(height_);
    inputRecord_.HardwareWidth = static_cast<uint32_t>(textureWidth_);
    inputRecord_.HardwareHeight = static_cast<uint32_t>(textureHeight_);
    inputRecord_.Handle = input_;
    // Staging image for Upload's flip, kept so that no frame allocates.
    flipped_ = Image(width_, height_);
}

void GlFrameHost::Destroy() {
    // Without a context of its own, the targets belong to the caller's context, which must be
    // current; DestroyTargets makes no GL call when nothing was made.
    if (!gl_.valid()) {
        DestroyTargets();
        return;
    }
    // Objects can only be deleted with their context current, so the context is made current first
    // and destroyed last.
    gl_.MakeCurrent();
    DestroyTargets();
    gl_.Destroy();
}

void GlFrameHost::DestroyTargets() {
    // Nothing was made, so no GL call is issued, which lets this run with no context current.
    if (!framebuffer_ && !colour_ && !input_ && !slots_[0].buffer) return;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
    if (colour_) glDeleteTextures(1, &colour_);
    if (input_) glDeleteTextures(1, &input_);
    framebuffer_ = colour_ = input_ = 0;
    for (ReadBackSlot& slot : slots_) {
        // Fences of read-backs that were never finished are deleted too; resetting each slot
        // zeroes its buffer, fence and tag.
        if (slot.fence) glDeleteSync(static_cast<GLsync>(slot.fence));
        if (slot.buffer) glDeleteBuffers(1, &slot.buffer);
        slot = ReadBackSlot();
    }
    // Any pending read-backs are dropped along with their slots.
    next_ = pending_ = 0;
}

void GlFrameHost::BindHostFramebuffer() {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    // The viewport is the frame size, not the texture size, as the colour texture is unpadded.
    glViewport(0, 0, width_, height_);
}

// `picture` must be exactly the output size: height_ rows of width_*4 bytes are read from it.
void GlFrameHost::Upload(const Image& picture) {
    // FFGL textures start at the bottom row.
    const size_t stride = static_cast<size_t>(width_) * 4;
    for (int y = 0; y < height_; ++y)
        std::memcpy(flipped_.Row(height_ - 1 - y), picture.Row(y), stride);
    ResetPixelStore();
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, input_);
    // Only the lower-left width x height is written, at offset 0,0, so a padded texture keeps its
    // margin.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, flipped_.rgba.data());
    glBindTexture(GL_TEXTURE_2D, 0);
}

// frame_ is a member, so the returned reference stays valid for the host's life and is rewritten
// on each call; the input list always points at inputRecord_.
ProcessOpenGLStruct& GlFrameHost::FrameRecord(bool withInput) {
    frame_.numInputTextures = withInput ? 1 : 0;
    frame_.inputTextures = withInput ? inputList_ : nullptr;
    // HostFBO carries the host framebuffer's name to the plugin.
    frame_.HostFBO = framebuffer_;
    return frame_;
}

void GlFrameHost::Clear() {
    BindHostFramebuffer();
    // Scissor and colour mask both limit glClear, and a plugin may leave either changed, so both
    // are reset first.
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

void GlFrameHost::StartReadBack(int64_t tag) {
    // With 2 slots, two starts without a finish fill the ring and a third start throws.
    if (pending_ == kReadBacksInFlight) throw ToolError("internal: every read-back buffer is still pending");
    ReadBackSlot& slot = slots_[next_];
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    ResetPixelStore();
    glBindBuffer(GL_PIXEL_PACK_BUFFER, slot.buffer);
    // With a pack buffer bound, the null pointer is offset 0 into it, so the copy goes to GPU
    // memory and this call need not wait for the frame.
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    slot.fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // Flushed now, so the GPU starts on it while this thread prepares the next frame.
    glFlush();
    slot.tag = tag;
    // next_ is where the next copy goes; pending_ counts copies not yet finished.
    next_ = (next_ + 1) % kReadBacksInFlight;
    ++pending_;
}

bool GlFrameHost::FinishReadBack(Image& picture, int64_t& tag) {
    if (pending_ == 0) return false;
    // The oldest pending slot is pending_ steps behind next_: after starts into slots 0 and 1,
    // next_ is 0 and pending_ is 2, so slot 0 is read first, then slot 1.
    ReadBackSlot& slot = slots_[(next_ + kReadBacksInFlight - pending_) % kReadBacksInFlight];
    // Counted off before the wait, so a throw below does not leave the slot counted as pending.
    --pending_;
    // A fence that never signals means a lost device; give up after a generous wait.
    constexpr GLuint64 kFenceTimeoutNs = 60ull * 1000 * 1000 * 1000;
    // No flush flag is passed because StartReadBack already flushed.
    const GLenum waited = glClientWaitSync(static_cast<GLsync>(slot.fence), 0, kFenceTimeoutNs);
    glDeleteSync(static_cast<GLsync>(slot.fence));
    slot.fence = nullptr;
    if (waited != GL_ALREADY_SIGNALED && waited != GL_CONDITION_SATISFIED)
        throw ToolError(waited == GL_TIMEOUT_EXPIRED ? "the GPU did not finish a frame within a minute"
                                                       : "waiting for the GPU failed (" + GlErrorText(TakeError()) + ")");
    // The caller's picture is reallocated only when its size differs, so a reused Image costs
    // nothing per frame.
    if (picture.width != width_ || picture.height != height_) picture = Image(width_, height_);
    const size_t stride = static_cast<size_t>(width_) * 4;
    glBindBuffer(GL_PIXEL_PACK_BUFFER, slot.buffer);
    const auto* pixels = static_cast<const uint8_t*>(
        glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, static_cast<GLsizeiptr>(stride * height_), GL_MAP_READ_BIT));
    if (!pixels) {
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        throw ToolError("cannot map a read-back buffer (" + GlErrorText(TakeError()) + ")");
    }
    // GL's rows start at the bottom.
    for (int y = 0; y < height_; ++y) std::memcpy(picture.Row(y), pixels + (height_ - 1 - y) * stride, stride);
    glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    // The tag passed to StartReadBack for this copy goes back with its picture.
    tag = slot.tag;
    return true;
}

// Only the first flag is returned; the flags drained after it are discarded.
unsigned GlFrameHost::TakeError() {
    const unsigned first = glGetError();
    // Drain the other flags too; bounded because a lost context may report forever.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
    return first;
}

}  // namespace vyr::host
