// The body physics against the plain formula: the pass differences the signal once per
// texel and writes both halves of its state in one draw; the reference below samples
// the signal six times per window position and is drawn on the same inputs, frame after
// frame. The two must agree within half-float storage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "fx/FxDraw.h"
#include "fx/passes/PhysicsPass.h"
#include "support/EffectHarness.h"
#include "support/FXBaseTestAccess.h"
#include "support/GLTest.h"
#include "support/Performer.h"

namespace {

using fx::FXBaseTestAccess;

constexpr const char* kReferencePhysics = R"glsl(#version 410 core
// Body physics: a regularised Lucas–Kanade flow on the soft mask (plus a little luma)
// gives the body's velocity, spread over the body and carried from frame to frame; a
// damped spring driven by the body's acceleration gives the inertial displacement that
// lets whatever is drawn on the body lag behind and overshoot.
//
// One draw writes both halves of the state: output 0 the companion (spring velocity and
// this frame's signal), output 1 `physField` (body velocity, displacement).
in vec2 uv;
layout( location = 0 ) out vec4 companionOut;
layout( location = 1 ) out vec4 physOut;

uniform sampler2D fieldTex;  // maskField: g soft mask, a luma
uniform sampler2D physTex;   // last frame's physField
uniform sampler2D physVTex;  // last frame's companion
uniform vec2 fieldTexel;
uniform float dt;
uniform float warm;
uniform float inertia;

// Spring: about 1.6 Hz (sqrt(101) / 2π) with damping ratio 0.35, so it visibly overshoots.
const float kStiffness = 101.0;
const float kDamping = 2.0 * 0.35 * sqrt( kStiffness );
const float kMaxVelocity = 4.0;      // uv per second
const float kMaxAcceleration = 6.0;  // uv per second²
const float kMaxDisplacement = 0.08; // uv
const float kAccelerationDrive = 3.0;

float signalAt( vec2 q )
{
	vec4 f = texture( fieldTex, q );
	return f.g * 0.75 + f.a * 0.25;
}

void main()
{
	vec2 e = fieldTexel;
	vec4 F = texture( fieldTex, uv );
	vec4 Pp = texture( physTex, uv );
	vec4 Vp = texture( physVTex, uv );

	// Structure tensor of the signal over a 5 × 5 window 1.5 texels apart.
	float sxx = 0.0, sxy = 0.0, syy = 0.0, sxt = 0.0, syt = 0.0;
	for( int j = -2; j <= 2; ++j )
	{
		for( int i = -2; i <= 2; ++i )
		{
			vec2 q = uv + vec2( i, j ) * e * 1.5;
			vec2 g = vec2( signalAt( q + vec2( e.x, 0.0 ) ) - signalAt( q - vec2( e.x, 0.0 ) ),
			               signalAt( q + vec2( 0.0, e.y ) ) - signalAt( q - vec2( 0.0, e.y ) ) ) / ( 2.0 * e );
			vec4 previous = texture( physVTex, q );
			float t = ( signalAt( q ) - ( previous.b * 0.75 + previous.a * 0.25 ) ) / dt;
			float w = exp( -float( i * i + j * j ) * 0.25 );
			sxx += g.x * g.x * w;
			sxy += g.x * g.y * w;
			syy += g.y * g.y * w;
			sxt += g.x * t * w;
			syt += g.y * t * w;
		}
	}

	// Tikhonov-regularised solve; slow apparent motion (key and sensor noise) is none.
	float tr = sxx + syy;
	float lambda = tr * 0.02 + 0.001;
	float det = ( sxx + lambda ) * ( syy + lambda ) - sxy * sxy;
	vec2 vn = -vec2( ( syy + lambda ) * sxt - sxy * syt, ( sxx + lambda ) * syt - sxy * sxt ) / max( det, 1e-6 );
	vn = clamp( vn, -kMaxVelocity, kMaxVelocity );
	vn *= smoothstep( 0.03, 0.09, length( vn ) );
	// Trust the flow only where there is structure to track.
	float wt = smoothstep( 20.0, 200.0, tr ) * warm;

	// Velocities from inside the body weigh more, so limbs move as a whole.
	vec2 nbrSum = vec2( 0.0 );
	float nbrWeight = 0.0;
	for( int k = 0; k < 8; ++k )
	{
		float a = 6.2831853 * float( k ) / 8.0;
		vec2 q = uv + vec2( cos( a ), sin( a ) ) * e * 2.5;
		float m = 0.3 + texture( fieldTex, q ).g;
		nbrSum += texture( physTex, q ).rg * m;
		nbrWeight += m;
	}
	vec2 nbr = nbrSum / nbrWeight;

	// The body keeps its velocity longer than empty space.
	float inside = smoothstep( 0.3, 0.7, F.g );
	float keep = exp( -dt * mix( 4.0, 1.5, inside ) );
	vec2 vel = mix( mix( nbr, Pp.rg, 0.35 ) * keep, vn, wt * 0.6 ) * warm;
	vec2 acc = clamp( ( vel - Pp.rg ) / dt, -kMaxAcceleration, kMaxAcceleration );

	// Semi-implicit spring: velocity first, then the displacement from it.
	vec2 sv = Vp.rg + ( -kStiffness * Pp.ba - kDamping * Vp.rg - acc * kAccelerationDrive * inertia ) * dt;
	vec2 D = clamp( Pp.ba + sv * dt, -kMaxDisplacement, kMaxDisplacement );

	companionOut = vec4( sv * warm, F.g, F.a );
	physOut = vec4( vel, D * warm );
}
)glsl";

// A soft blob (g) over a luma gradient (a) at field size, centred at cx, cy (the middle
// row when cy is negative).
std::vector<float> BlobField(int w, int h, float cx, float cy = -1.0f) {
    if (cy < 0.0f) cy = h * 0.5f;
    std::vector<float> texels(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float d = std::hypot(x - cx, (y - cy) * 1.3f);
            float* t = &texels[(static_cast<size_t>(y) * w + x) * 4];
            t[0] = d < 9.0f ? 1.0f : 0.0f;
            t[1] = 1.0f / (1.0f + std::exp((d - 9.0f) / 1.5f));
            t[2] = t[1] * 0.8f;
            t[3] = t[1] * (0.3f + 0.01f * x);
        }
    return texels;
}

class PhysicsPassGL : public vyrtest::GLTest {};

TEST_F(PhysicsPassGL, MatchesThePlainFormulaFrameAfterFrame) {
    constexpr int kW = 64, kH = 36;
    struct Case {
        const char* what;
        float start, speed, speedUp;  // x of the centre at step n: start + speed n + speedUp n (n + 1) / 2
        float y;                      // of the centre; negative: the middle row
    } cases[] = {
        {"a blob gliding right", 20.0f, 1.5f, 0.0f, -1.0f},
        {"a blob speeding up from the left edge", 8.0f, 0.0f, 1.0f, -1.0f},
        {"a blob speeding up slowly", 12.0f, 0.0f, 0.4f, -1.0f},
        {"a blob cut by the bottom edge, gliding right", 20.0f, 1.5f, 0.0f, 2.0f},
        {"a blob cut by the top edge, speeding up right to the corner", 40.0f, 0.0f, 1.0f, 34.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fx::PhysicsPass pass;
        ASSERT_TRUE(pass.Init());
        ASSERT_TRUE(pass.Allocate(fx::FxSize{kW, kH}));
        fx::FxProgram reference;
        ASSERT_TRUE(fx::CompileFramework(reference, kReferencePhysics));
        ffglex::FFGLScreenQuad quad;
        ASSERT_TRUE(quad.Initialise());
        fx::FxTarget expectedCompanion, expectedPhysics;
        ASSERT_TRUE(expectedCompanion.Allocate(kW, kH, GL_RGBA32F));
        ASSERT_TRUE(expectedPhysics.Allocate(kW, kH, GL_RGBA32F));
        const fx::FxTarget* outputs[2] = {&expectedCompanion, &expectedPhysics};
        fx::FxMultiTarget expected;
        ASSERT_TRUE(expected.Attach(outputs, 2));

        fx::FxFrame frame;
        frame.quad = &quad;
        frame.fieldTexelX = 1.0f / kW;
        frame.fieldTexelY = 1.0f / kH;
        frame.params.inertia = 1.5f;
        GLuint field = 0;
        double largestVelocity = 0.0;
        for (int step = 0; step < 8; ++step) {
            if (field) glDeleteTextures(1, &field);
            const float centre = c.start + c.speed * step + c.speedUp * 0.5f * step * (step + 1);
            field = vyrtest::MakeFloatTexture(kW, kH, BlobField(kW, kH, centre, c.y));
            frame.maskField = fx::FxTextureRef{field};
            frame.dt = step % 2 ? 1.0f / 60 : 1.0f / 45;
            fx::RunDraw(fx::FxDraw("reference physics", reference, expected)
                            .Texture(0, "fieldTex", field)
                            .Texture(1, "physTex", pass.Current().texture())
                            .Texture(2, "physVTex", pass.CurrentCompanion().texture())
                            .Set("fieldTexel", frame.fieldTexelX, frame.fieldTexelY)
                            .Set("dt", frame.dt)
                            .Set("warm", pass.warmup().Warm())
                            .Set("inertia", frame.params.inertia),
                        quad);
            pass.Run(frame);
            const std::vector<float> gotPhysics = vyrtest::ReadTarget(pass.Current()), wantPhysics = vyrtest::ReadTarget(expectedPhysics);
            const std::vector<float> gotCompanion = vyrtest::ReadTarget(pass.CurrentCompanion()), wantCompanion = vyrtest::ReadTarget(expectedCompanion);
            for (size_t i = 0; i < wantPhysics.size(); ++i) {
                // Half-float storage: 11 significant bits, and a floor for values near zero.
                ASSERT_NEAR(gotPhysics[i], wantPhysics[i], 2e-3 * std::fabs(wantPhysics[i]) + 2e-5)
                    << "physics, step " << step << ", texel " << (i / 4) % kW << ", " << (i / 4) / kW << ", channel " << i % 4;
                ASSERT_NEAR(gotCompanion[i], wantCompanion[i], 2e-3 * std::fabs(wantCompanion[i]) + 2e-5)
                    << "companion, step " << step << ", texel " << (i / 4) % kW << ", " << (i / 4) / kW << ", channel " << i % 4;
                if (i % 4 == 0) largestVelocity = std::max(largestVelocity, std::fabs(double(wantPhysics[i])));
            }
            EXPECT_EQ(frame.physField.name, pass.Current().texture());
        }
        EXPECT_GT(largestVelocity, 0.01) << "the blob's motion was measured, so the comparison means something";
        glDeleteTextures(1, &field);
        expected.Release();
        expectedCompanion.Release();
        expectedPhysics.Release();
        quad.Release();
        reference.Release();
        pass.Release();
    }
    EXPECT_NO_GL_ERROR();
}

// The physics of a running effect against the plain formula on real fields: the built-in
// performer, the keyed disc swinging, and a disc that walks out of the picture. After
// each frame the formula is drawn from the inputs the pass read (the ping-pong pairs still
// hold last frame's state) and compared with what the pass wrote, within half-float
// storage.
TEST_F(PhysicsPassGL, AgreesWithThePlainFormulaOnRealFields) {
    constexpr int kW = 160, kH = 90, kFrames = 10;
    constexpr double kPi = 3.14159265358979;
    struct Case {
        const char* what;
        std::function<std::vector<uint8_t>(int frame, double time)> pixels;
    } cases[] = {
        {"the performer", [](int, double time) { return vyrtest::PerformerPixels(kW, kH, time); }},
        {"the disc swinging",
         [](int, double time) {
             const float cx = static_cast<float>(kW * (0.5 + 0.15 * std::sin(2.0 * kPi * time)));
             return vyrtest::DiscPixels(kW, kH, cx, 45.0f, 30.0f, 200, 150, 120);
         }},
        {"a disc walking out at the left",
         [](int frame, double) {
             return vyrtest::DiscPixels(kW, kH, 60.0f - 12.0f * frame, 40.0f, 30.0f, 200, 150, 120);
         }},
    };
    fx::FxProgram reference;
    ASSERT_TRUE(fx::CompileFramework(reference, kReferencePhysics));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vyrtest::TestEffect effect{vyrtest::TestEffect::Options{}};
        ASSERT_TRUE(vyrtest::InitEffect(effect, kW, kH));
        vyrtest::TestTarget host(kW, kH);
        const fx::PhysicsPass& physics = FXBaseTestAccess::Physics(effect);
        const ffglex::FFGLScreenQuad& quad = FXBaseTestAccess::Quad(effect);
        fx::FxTarget expectedCompanion, expectedPhysics;
        fx::FxMultiTarget expected;
        double largestVelocity = 0.0, largestDisplacement = 0.0;
        double time = 1.0;
        for (int k = 0; k < kFrames; ++k, time += 1.0 / 60.0) {
            SCOPED_TRACE("frame " + std::to_string(k));
            // The warm-up as the pass sees it: cold on the first frame, which allocates.
            const float warm = k > 0 && physics.warmup().counter < 1 ? 1.0f : 0.0f;
            const GLuint input = vyrtest::MakeTexture(kW, kH, c.pixels(k, time));
            ASSERT_EQ(vyrtest::ProcessFrame(effect, host, input, kW, kH, 0, 0, time), FF_SUCCESS);
            glDeleteTextures(1, &input);
            const fx::FxFrame& frame = FXBaseTestAccess::Frame(effect);
            const fx::FxTarget& got = physics.Current();
            if (!expected.valid()) {
                ASSERT_TRUE(expectedCompanion.Allocate(got.width(), got.height(), GL_RGBA32F));
                ASSERT_TRUE(expectedPhysics.Allocate(got.width(), got.height(), GL_RGBA32F));
                const fx::FxTarget* outputs[2] = {&expectedCompanion, &expectedPhysics};
                ASSERT_TRUE(expected.Attach(outputs, 2));
            }
            const int last = 1 - physics.current();
            fx::RunDraw(fx::FxDraw("reference physics", reference, expected)
                            .Texture(0, "fieldTex", frame.maskField)
                            .Texture(1, "physTex", physics.physics(last).texture())
                            .Texture(2, "physVTex", physics.companion(last).texture())
                            .Set("fieldTexel", frame.fieldTexelX, frame.fieldTexelY)
                            .Set("dt", frame.dt)
                            .Set("warm", warm)
                            .Set("inertia", frame.params.inertia),
                        quad);
            const std::vector<float> gotPhysics = vyrtest::ReadTarget(got), wantPhysics = vyrtest::ReadTarget(expectedPhysics);
            const std::vector<float> gotCompanion = vyrtest::ReadTarget(physics.CurrentCompanion()),
                                     wantCompanion = vyrtest::ReadTarget(expectedCompanion);
            // Each channel's largest magnitude this frame, for the floor below.
            double scale[8] = {0};
            for (size_t i = 0; i < wantPhysics.size(); ++i) {
                scale[i % 4] = std::max(scale[i % 4], std::fabs(double(wantPhysics[i])));
                scale[4 + i % 4] = std::max(scale[4 + i % 4], std::fabs(double(wantCompanion[i])));
            }
            const int fw = got.width();
            for (size_t i = 0; i < wantPhysics.size(); ++i) {
                // Half-float storage: 11 significant bits. The formula reads its own texel
                // through the filtering sampler at the interpolated coordinate, which blends
                // in a few thousandths of a neighbour and is carried from frame to frame:
                // a floor of that share of the channel's largest value.
                ASSERT_NEAR(gotPhysics[i], wantPhysics[i], 2e-3 * std::fabs(wantPhysics[i]) + 4e-3 * scale[i % 4] + 1e-6)
                    << "physics, texel " << (i / 4) % fw << ", " << (i / 4) / fw << ", channel " << i % 4;
                ASSERT_NEAR(gotCompanion[i], wantCompanion[i],
                            2e-3 * std::fabs(wantCompanion[i]) + 4e-3 * scale[4 + i % 4] + 1e-6)
                    << "companion, texel " << (i / 4) % fw << ", " << (i / 4) / fw << ", channel " << i % 4;
                const double v = std::fabs(double(wantPhysics[i]));
                if (i % 4 < 2) largestVelocity = std::max(largestVelocity, v);
                else largestDisplacement = std::max(largestDisplacement, v);
            }
        }
        EXPECT_GT(largestVelocity, 0.05) << "the body's motion was measured, so the comparison means something";
        EXPECT_GT(largestDisplacement, 1e-3) << "and it drove the spring";
        expected.Release();
        expectedCompanion.Release();
        expectedPhysics.Release();
        effect.DeInitGL();
    }
    reference.Release();
    EXPECT_NO_GL_ERROR();
}

// The spring runs into its clamp under a blob that speeds up hard, and stops there: the
// displacement the flowers' reach is sized by (the flower table reads the same constant)
// is the one the shader clamps to.
TEST_F(PhysicsPassGL, TheSpringStopsAtItsClamp) {
    constexpr int kW = 64, kH = 36;
    fx::PhysicsPass pass;
    ASSERT_TRUE(pass.Init());
    ASSERT_TRUE(pass.Allocate(fx::FxSize{kW, kH}));
    ffglex::FFGLScreenQuad quad;
    ASSERT_TRUE(quad.Initialise());
    fx::FxFrame frame;
    frame.quad = &quad;
    frame.fieldTexelX = 1.0f / kW;
    frame.fieldTexelY = 1.0f / kH;
    frame.params.inertia = 2.0f;
    frame.dt = 1.0f / 60;
    GLuint field = 0;
    double largest = 0.0;
    for (int step = 0; step < 10; ++step) {
        if (field) glDeleteTextures(1, &field);
        field = vyrtest::MakeFloatTexture(kW, kH, BlobField(kW, kH, 8.0f + 0.5f * step * (step + 1)));
        frame.maskField = fx::FxTextureRef{field};
        pass.Run(frame);
        const std::vector<float> physics = vyrtest::ReadTarget(pass.Current());
        for (size_t i = 2; i < physics.size(); i += (i % 4 == 2) ? 1 : 3)
            largest = std::max(largest, std::fabs(double(physics[i])));
    }
    // Half-float storage of the clamp: 11 significant bits.
    EXPECT_NEAR(largest, fx::PhysicsPass::kMaxDisplacement, 1e-4);
    glDeleteTextures(1, &field);
    quad.Release();
    pass.Release();
    EXPECT_NO_GL_ERROR();
}

// The field group retries a failed allocation on the next frame; the physics must still
// have its programs then, wherever in its targets the failure struck. After the retry it
// tracks a moving blob exactly as a pass that never failed.
TEST_F(PhysicsPassGL, AFailedAllocationIsRetriedWithItsPrograms) {
    constexpr int kW = 32, kH = 18;
    ffglex::FFGLScreenQuad quad;
    ASSERT_TRUE(quad.Initialise());
    fx::PhysicsPass control;
    ASSERT_TRUE(control.Init());
    // Allocations in order: the signal, then physics and companion of each member.
    for (int failing = 0; failing < 5; ++failing) {
        SCOPED_TRACE(failing);
        fx::PhysicsPass pass;
        ASSERT_TRUE(pass.Init());
        fx::FxTargetFaults::FailAfter(failing);
        EXPECT_FALSE(pass.Allocate(fx::FxSize{kW, kH}));
        fx::FxTargetFaults::FailAfter(-1);
        ASSERT_TRUE(pass.Allocate(fx::FxSize{kW, kH}));
        ASSERT_TRUE(control.Allocate(fx::FxSize{kW, kH}));
        EXPECT_TRUE(pass.program().IsReady());

        fx::FxFrame frame;
        frame.quad = &quad;
        frame.fieldTexelX = 1.0f / kW;
        frame.fieldTexelY = 1.0f / kH;
        frame.dt = 1.0f / 60;
        double largestVelocity = 0.0;
        for (int step = 0; step < 4; ++step) {
            const GLuint field = vyrtest::MakeFloatTexture(kW, kH, BlobField(kW, kH, 10.0f + 2.0f * step));
            frame.maskField = fx::FxTextureRef{field};
            pass.Run(frame);
            control.Run(frame);
            glDeleteTextures(1, &field);
            const std::vector<float> got = vyrtest::ReadTarget(pass.Current()), want = vyrtest::ReadTarget(control.Current());
            ASSERT_EQ(got, want) << "step " << step;
            for (size_t i = 0; i < want.size(); i += 4) largestVelocity = std::max(largestVelocity, std::fabs(double(want[i])));
        }
        EXPECT_GT(largestVelocity, 0.01) << "the blob's motion was measured";
        pass.Release();
    }
    control.Release();
    quad.Release();
    EXPECT_NO_GL_ERROR();
}

}  // namespace
