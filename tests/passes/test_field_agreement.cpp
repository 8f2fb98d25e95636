// The motion and reveal histories, the blurs, the field stabiliser and the physics signal
// against their plain formulas (one filtered fetch per tap: PlainFieldFormulas.h), frame
// after frame on the moving performer in real frames of the effect. After each frame every formula is drawn from the inputs its pass
// read, which the ping-pong pairs still hold, into a target of the pass's own format, and
// compared with what the pass wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "PlainFieldFormulas.h"
#include "fx/FxDraw.h"
#include "support/EffectHarness.h"
#include "support/FXBaseTestAccess.h"
#include "support/GLTest.h"
#include "support/Performer.h"

namespace {

using fx::FXBaseTestAccess;

// The formula's picture: `draw` aimed at a fresh target of `like`'s size and format.
std::vector<float> DrawFormula(fx::FxDraw draw, const fx::FxTarget& like, const ffglex::FFGLScreenQuad& quad) {
    fx::FxTarget target;
    EXPECT_TRUE(target.Allocate(like.width(), like.height(), like.internalFormat()));
    draw.offscreen = true;
    draw.framebuffer = target.framebuffer();
    draw.viewport[2] = like.width();
    draw.viewport[3] = like.height();
    fx::RunDraw(draw, quad);
    std::vector<float> texels = vyrtest::ReadTarget(target);
    target.Release();
    return texels;
}

// Largest difference beyond `tolerance` (relative to the value, with `floor` near zero),
// reported at its texel; the comparison fails on the first frame that has one.
void ExpectAgree(const std::vector<float>& got, const std::vector<float>& want, int width, double relative,
                 double floor, const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    size_t worst = 0;
    double worstExcess = 0.0;
    for (size_t i = 0; i < want.size(); ++i) {
        const double excess = std::fabs(got[i] - want[i]) - (relative * std::fabs(want[i]) + floor);
        if (excess > worstExcess) worstExcess = excess, worst = i;
    }
    const size_t texel = worst / 4;
    ASSERT_LE(worstExcess, 0.0) << what << ": texel " << texel % width << ", " << texel / width << " channel "
                                << worst % 4 << " is " << got[worst] << ", the formula gives " << want[worst];
}

// Half floats keep 11 significant bits. The formulas read texel centres through the
// filtering sampler, whose interpolated coordinate is not exactly on the centre: llvmpipe
// then blends in a few thousandths of a neighbour, allowed here.
constexpr double kHalfRelative = 2e-3, kHalfFloor = 4e-3;
// 8-bit pictures: one step.
constexpr double kByteFloor = 1.0 / 255.0 + 1e-6;

struct Formulas {
    fx::FxProgram motion, reveal, blur, fieldStabiliser, signal;
    bool Compile() {
        return fx::CompileFramework(motion, plainfields::kMotionHistory) &&
               fx::CompileFramework(reveal, plainfields::kRevealHistory) &&
               fx::CompileFramework(blur, plainfields::kDualBlur) &&
               fx::CompileFramework(fieldStabiliser, plainfields::kFieldStabiliser) &&
               fx::CompileFramework(signal, plainfields::kPhysicsSignal);
    }
    void Release() {
        for (fx::FxProgram* p : {&motion, &reveal, &blur, &fieldStabiliser, &signal}) p->Release();
    }
};

class FieldAgreement : public vyrtest::GLTest {};

TEST_F(FieldAgreement, FieldPassesMatchTheirPlainFormulasFrameAfterFrame) {
    constexpr int kW = 160, kH = 90, kFrames = 6;
    constexpr float kDt = 1.0f / 60.0f;
    struct Case {
        const char* what;
        float edgeSmooth;
    } cases[] = {
        {"steadied edges", 0.8f},
        {"no smoothing: the reveal alone runs the input stabiliser", 0.0f},
    };
    Formulas formulas;
    ASSERT_TRUE(formulas.Compile());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An effect that reads the motion field, with the reveal on: every pass runs.
        vyrtest::TestEffect::Options options;
        options.source = "void main() { fragColor = srcPM( i_uv / maxUV ) * ( 1.0 - 0.5 * motionAt( i_uv / maxUV ).r ); }\n";
        vyrtest::TestEffect effect{options};
        ASSERT_TRUE(vyrtest::InitEffect(effect, kW, kH));
        ASSERT_TRUE(vyrtest::SetParam(effect, "Motion_Mode", 1.0f));
        ASSERT_TRUE(vyrtest::SetParam(effect, "Edge_Smooth", c.edgeSmooth));
        vyrtest::TestTarget host(kW, kH);
        const ffglex::FFGLScreenQuad& quad = FXBaseTestAccess::Quad(effect);
        fx::InputStabiliserPass& inputStabiliser = FXBaseTestAccess::InputStabiliser(effect);
        fx::RevealHistoryPass& reveal = FXBaseTestAccess::RevealHistory(effect);
        const fx::MotionHistoryPass& motion = FXBaseTestAccess::MotionHistory(effect);
        const fx::MaskFieldsPass& mask = FXBaseTestAccess::MaskFields(effect);
        const fx::FieldStabiliserPass& fieldStabiliser = FXBaseTestAccess::FieldStabiliser(effect);
        const fx::PhysicsPass& physics = FXBaseTestAccess::Physics(effect);

        double time = 1.0;
        double largestTrail = 0.0, largestReveal = 0.0, largestSoftMask = 0.0, largestChange = 0.0;
        for (int k = 0; k < kFrames; ++k) {
            SCOPED_TRACE("frame " + std::to_string(k));
            // Warm-up as each pass will see it: everything starts cold on the first frame.
            const auto warm = [&](int counter) { return k > 0 && counter < 1 ? 1.0f : 0.0f; };
            const float warmInput = warm(inputStabiliser.warmup().counter);
            const float warmReveal = warm(reveal.warmup().counter) * warmInput;
            const float warmMotion = warm(motion.warmup().counter);
            const float warmField = warm(fieldStabiliser.warmup().counter);

            const GLuint input = vyrtest::MakeTexture(kW, kH, vyrtest::PerformerPixels(kW, kH, time));
            ASSERT_EQ(vyrtest::ProcessFrame(effect, host, input, kW, kH, 0, 0, time), FF_SUCCESS);
            time += kDt;
            const fx::FxFrame& frame = FXBaseTestAccess::Frame(effect);
            const fx::FxFrameParams& p = frame.params;

            // The reveal history, on the stabilised picture's grid.
            const fx::FxTargetPair& picture = inputStabiliser.pair();
            const fx::FxTarget& previousPicture = picture.member[1 - picture.current];
            const fx::FxTargetPair& trail = reveal.pair();
            const std::vector<float> revealGot = vyrtest::ReadTarget(trail.Current());
            ExpectAgree(revealGot,
                        DrawFormula(fx::FxDraw("formula: reveal history", formulas.reveal, trail.Current())
                                        .Texture(0, "curTex", picture.Current().texture())
                                        .Texture(1, "prevTex", previousPicture.texture())
                                        .Texture(2, "histTex", trail.member[1 - trail.current].texture())
                                        .Set("texel", 1.0f / picture.Current().width(), 1.0f / picture.Current().height())
                                        .Set("thr", 0.14f - p.motionSens * 0.11f)
                                        .Set("decay", fx::TrailDecay(p.motionDecay, kDt))
                                        .Set("warm", warmReveal),
                                    trail.Current(), quad),
                        trail.Current().width(), 0.0, kByteFloor, "reveal history");
            for (size_t i = 0; i < revealGot.size(); i += 4) largestReveal = std::max(largestReveal, double(revealGot[i]));

            const int fw = FXBaseTestAccess::MaskFields(effect).field().width();
            const fx::FxTargetPair& history = motion.pair();
            const std::vector<float> motionGot = vyrtest::ReadTarget(history.Current());
            ExpectAgree(motionGot,
                        DrawFormula(fx::FxDraw("formula: motion history", formulas.motion, history.Current())
                                        .Texture(0, "inputTexture", frame.workingInput)
                                        .Texture(1, "prevTex", history.member[1 - history.current].texture())
                                        .Set("maxUV", frame.maxU, frame.maxV)
                                        .Set("fieldTexel", frame.fieldTexelX, frame.fieldTexelY)
                                        .Set("sens", p.motionSens)
                                        .Set("decay", fx::TrailDecay(p.motionDecay, kDt))
                                        .Set("warm", warmMotion),
                                    history.Current(), quad),
                        fw, kHalfRelative, kHalfFloor, "motion history");
            for (size_t i = 0; i < motionGot.size(); i += 4) largestTrail = std::max(largestTrail, double(motionGot[i]));

            // The blurs read the field's r and a, which the vertical blur passes through
            // unchanged, and the intermediate's g and b.
            const fx::FxTarget& field = mask.field();
            const fx::FxTarget& intermediate = mask.intermediate();
            ExpectAgree(vyrtest::ReadTarget(intermediate),
                        DrawFormula(fx::FxDraw("formula: horizontal blur", formulas.blur, intermediate)
                                        .Texture(0, "src", field.texture())
                                        .Set("dir", frame.fieldTexelX, 0.0f)
                                        .Set("passIndex", 0.0f),
                                    intermediate, quad),
                        fw, kHalfRelative, kHalfFloor, "horizontal blur");
            const std::vector<float> fieldGot = vyrtest::ReadTarget(field);
            ExpectAgree(fieldGot,
                        DrawFormula(fx::FxDraw("formula: vertical blur", formulas.blur, field)
                                        .Texture(0, "src", intermediate.texture())
                                        .Set("dir", 0.0f, frame.fieldTexelY)
                                        .Set("passIndex", 1.0f),
                                    field, quad),
                        fw, kHalfRelative, kHalfFloor, "vertical blur");
            for (size_t i = 0; i < fieldGot.size(); i += 4) largestSoftMask = std::max(largestSoftMask, double(fieldGot[i + 1]));

            const fx::FxTargetPair& steadied = fieldStabiliser.pair();
            const float amin = c.edgeSmooth > 0.001f ? static_cast<float>(fx::StabiliserAmin(c.edgeSmooth, kDt)) : 1.0f;
            ExpectAgree(vyrtest::ReadTarget(steadied.Current()),
                        DrawFormula(fx::FxDraw("formula: field stabiliser", formulas.fieldStabiliser, steadied.Current())
                                        .Texture(0, "curTex", field.texture())
                                        .Texture(1, "prevTex", steadied.member[1 - steadied.current].texture())
                                        .Set("amin", amin)
                                        .Set("warm", warmField),
                                    steadied.Current(), quad),
                        fw, kHalfRelative, kHalfFloor, "field stabiliser");

            // The signal is differenced over two texels: half-float steps of the field
            // become steps of 1 / (2 texels) in the gradient and 1 / dt in the change.
            const std::vector<float> signalGot = vyrtest::ReadTarget(physics.signal());
            ExpectAgree(signalGot,
                        DrawFormula(fx::FxDraw("formula: physics signal", formulas.signal, physics.signal())
                                        .Texture(0, "fieldTex", steadied.Current().texture())
                                        .Texture(1, "physVTex", physics.companion(1 - physics.current()).texture())
                                        .Set("fieldTexel", frame.fieldTexelX, frame.fieldTexelY)
                                        .Set("dt", frame.dt),
                                    physics.signal(), quad),
                        fw, kHalfRelative, kHalfFloor * std::max(0.5 / frame.fieldTexelY, 1.0 / frame.dt),
                        "physics signal");
            for (size_t i = 0; i < signalGot.size(); i += 4) largestChange = std::max(largestChange, std::fabs(double(signalGot[i + 2])));
            glDeleteTextures(1, &input);
        }
        EXPECT_GT(largestTrail, 0.2) << "the performer's movement reached the motion history";
        EXPECT_GT(largestReveal, 0.2) << "and the reveal history";
        EXPECT_GT(largestSoftMask, 0.5) << "the blurs saw the performer";
        EXPECT_GT(largestChange, 1.0) << "the signal changed from frame to frame";
        effect.DeInitGL();
    }
    formulas.Release();
    EXPECT_NO_GL_ERROR();
}

}  // namespace
