/*
 * Runs one debris pass outside any effect, so tests can build the frame record, fill the debris
 * picture, write and read piece state, and draw into a host target. The constructor creates the
 * host target, the screen quad and a 1×1 zero texture used as the pass input, then fills the frame
 * record with Fragment material at full debris. Ensure, directly or through Frame, must succeed
 * before any fill, read or write, since those reach the pass's target, atlas and state textures.
 * Field textures handed to the Set methods belong to the rig until it replaces them or is
 * destroyed.
 */
#include "DebrisRig.h"

#include <algorithm>
#include <cmath>

namespace vyrtest {

GLuint FieldTexture(int w, int h, const std::function<std::array<float, 4>(float u, float v)>& texel) {
    // Holds w × h RGBA floats row by row, the first row at y = 0, the row that MakeFloatTexture
    // uploads first.
    std::vector<float> texels(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Samples at texel centres: with w = 96, x = 0 gives u ≈ 0.0052 and x = 95 gives u ≈
            // 0.9948, so no sample lies on the texture's edge.
            const std::array<float, 4> t = texel((x + 0.5f) / w, (y + 0.5f) / h);
            std::copy(t.begin(), t.end(), &texels[(static_cast<size_t>(y) * w + x) * 4]);
        }
    return MakeFloatTexture(w, h, texels);
}

std::array<float, 4> DiscBody::At(float u, float v, float aspect) const {
    // Signed distance to the outline in frame heights; u is scaled by the aspect so the disc stays
    // round on a wide frame.
    const float d = std::hypot((u - cx) * aspect, v - cy) - radius;  // outside > 0
    // At d = 0 this gives 0.5, at d = -soft/2 it reaches 1 and at d = soft/2 it reaches 0; the
    // small blur doubles d, so it reaches 0 already at d = soft/4.
    const float large = std::clamp(0.5f - d / soft, 0.0f, 1.0f);
    const float small = std::clamp(0.5f - 2.0f * d / soft, 0.0f, 1.0f);
    // Red is 1 on and inside the outline and 0 outside, green the small blur, blue the large blur.
    return {d <= 0.0f ? 1.0f : 0.0f, small, large, 0.5f};
}

DebrisRig::DebrisRig(int width, int height) : width_(width), height_(height) {
    host.Create(width, height);
    host.Clear(0, 0, 0, 0);
    quad_.Initialise();
    // A single transparent texel in half floats; Frame passes it to the pass as its input texture.
    const float zero[4] = {0, 0, 0, 0};
    glGenTextures(1, &blank_);
    glBindTexture(GL_TEXTURE_2D, blank_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, 1, 1, 0, GL_RGBA, GL_FLOAT, zero);
    glBindTexture(GL_TEXTURE_2D, 0);

    frame.quad = &quad_;
    frame.render = fx::RenderSize{width, height, height};
    frame.hostViewport[2] = width;
    frame.hostViewport[3] = height;
    frame.dt = 1.0f / 60.0f;
    // With Fragment material and full debris, Ensure can prepare the pass without further set-up;
    // tests that want another material change params before the first Ensure.
    frame.params.material = kFragment;
    frame.params.debris = 1.0f;
}

DebrisRig::~DebrisRig() {
    pass.Release();
    quad_.Release();
    // Only names that were created are deleted, so field slots never set are skipped.
    for (GLuint* t : {&blank_, &mask_, &motion_, &phys_})
        if (*t) glDeleteTextures(1, t);
}

void DebrisRig::SetMask(GLuint texture) {
    // The previous field texture is deleted before the new one is stored, since the rig owns each
    // slot's texture.
    if (mask_) glDeleteTextures(1, &mask_);
    mask_ = texture;
    frame.maskField = fx::FxTextureRef{texture};
}
void DebrisRig::SetMotion(GLuint texture) {
    if (motion_) glDeleteTextures(1, &motion_);
    motion_ = texture;
    frame.motionField = fx::FxTextureRef{texture};
}
void DebrisRig::SetPhys(GLuint texture) {
    if (phys_) glDeleteTextures(1, &phys_);
    phys_ = texture;
    frame.physField = fx::FxTextureRef{texture};
}

bool DebrisRig::Ensure() {
    // Clearing mainTarget first means a failed preparation leaves no pointer to an old picture in
    // the frame record.
    frame.mainTarget = nullptr;
    if (!pass.Ensure(frame, 2)) return false;
    frame.mainTarget = pass.target();
    return true;
}

void DebrisRig::FillPicture(float r, float g, float b, float a) {
    const GLfloat colour[4] = {r, g, b, a};
    // Clears colour attachment 0 of the pass's picture; the pass target exists only after a
    // successful Ensure.
    glBindFramebuffer(GL_FRAMEBUFFER, pass.target()->framebuffer());
    glClearBufferfv(GL_COLOR, 0, colour);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void DebrisRig::FillPicture(const std::vector<uint8_t>& rgba) {
    glBindTexture(GL_TEXTURE_2D, pass.target()->texture());
    // rgba must hold width_ × height_ × 4 bytes, the bottom row first, to match the picture
    // texture.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glBindTexture(GL_TEXTURE_2D, 0);
}

bool DebrisRig::Frame(std::array<float, 4> fill) {
    if (!Ensure()) return false;
    FillPicture(fill[0], fill[1], fill[2], fill[3]);
    // The pass draws its output into whatever framebuffer is bound, so the host target is bound
    // around Run.
    glBindFramebuffer(GL_FRAMEBUFFER, host.framebuffer);
    pass.Run(frame, fx::FxTextureRef{blank_});
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    EXPECT_NO_GL_ERROR();
    return true;
}

// Draws the current piece state without stepping the simulation, so pieces written with WritePiece
// stay as written.
void DebrisRig::Composite() {
    glBindFramebuffer(GL_FRAMEBUFFER, host.framebuffer);
    fx::DebrisTestAccess::Composite(pass, frame);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    EXPECT_NO_GL_ERROR();
}

std::vector<Piece> DebrisRig::ReadPieces() const {
    // Each state texture is one row of kDebrisPieces texels; texture k fills the k-th group of
    // four floats of every Piece, so texture 1, texel i gives pieces[i].life, grav, angle and
    // spin.
    std::vector<Piece> pieces(fx::kDebrisPieces);
    std::vector<float> texels(fx::kDebrisPieces * 4);
    for (int k = 0; k < fx::kDebrisStateTextures; ++k) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, pass.state(pass.current(), k).framebuffer());
        // Reads the state set that pass.current() selects, the one the last frame wrote.
        glReadPixels(0, 0, fx::kDebrisPieces, 1, GL_RGBA, GL_FLOAT, texels.data());
        for (int i = 0; i < fx::kDebrisPieces; ++i)
            std::copy_n(&texels[i * 4], 4, reinterpret_cast<float*>(&pieces[i]) + k * 4);
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return pieces;
}

void DebrisRig::WritePiece(int index, const Piece& piece) {
    for (int k = 0; k < fx::kDebrisStateTextures; ++k) {
        glBindTexture(GL_TEXTURE_2D, pass.state(pass.current(), k).texture());
        // Writes texel x = index of each state texture, four floats at a time from the matching
        // group in Piece.
        glTexSubImage2D(GL_TEXTURE_2D, 0, index, 0, 1, 1, GL_RGBA, GL_FLOAT,
                        reinterpret_cast<const float*>(&piece) + k * 4);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
}

void DebrisRig::WritePieces(const std::vector<Piece>& pieces) {
    // Writes from index 0 up; pieces beyond the vector's size keep their state.
    for (size_t i = 0; i < pieces.size(); ++i) WritePiece(static_cast<int>(i), pieces[i]);
}

void DebrisRig::FillAtlas(float r, float g, float b, float a) {
    const GLfloat colour[4] = {r, g, b, a};
    glBindFramebuffer(GL_FRAMEBUFFER, pass.atlas().framebuffer());
    glClearBufferfv(GL_COLOR, 0, colour);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

int CountAlive(const std::vector<Piece>& pieces) {
    // A piece with life zero or below counts as dead.
    return static_cast<int>(std::count_if(pieces.begin(), pieces.end(), [](const Piece& p) { return p.life > 0; }));
}

}  // namespace vyrtest
