// The piece simulation on real float targets with field textures made here: where pieces
// are born, how many try, how they fall, bounce and die, and what survives a resize.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "DebrisRig.h"
#include "support/EffectHarness.h"

namespace {

using vyrtest::DebrisRig;
using vyrtest::DiscBody;
using vyrtest::Piece;

// Runs the debris pass one frame at a time through DebrisRig on float targets. Each test either
// fills the mask, motion and physics field textures or writes pieces straight into the piece
// buffer, then calls Frame and reads every piece back to check its fields. Tests that write pieces
// by hand call Ensure first so the pass's buffers exist. Every case builds its own rig, so no
// piece or seed carries from one case into the next. Births are judged by place, velocity, flag
// and gravity; flight by margins, floor, walls and the body; a resize by comparing piece bytes.
constexpr int kW = 96, kH = 54;
// Height of every field texture built here; the width always comes from DebrisRig::kFieldW.
constexpr int kFieldH = 54;

class DebrisSimulation : public vyrtest::GLTest {};

// Every candidate place passes: outline everywhere, moving everywhere, a fast body.
void UniformMovingFields(DebrisRig& rig, float bodySpeed = 0.5f) {
    // Only bodySpeed varies between callers, and it goes into the physics field's first channel
    // alone; its default 0.5 is the same value the birth test gives a body moving right.
    rig.SetMask(vyrtest::FieldTexture(DebrisRig::kFieldW, kFieldH, [](float, float) {
        return std::array<float, 4>{0.0f, 0.5f, 0.5f, 0.5f};
    }));
    rig.SetMotion(vyrtest::FieldTexture(DebrisRig::kFieldW, kFieldH, [](float, float) {
        return std::array<float, 4>{1.0f, 1.0f, 0.5f, 1.0f};
    }));
    rig.SetPhys(vyrtest::FieldTexture(DebrisRig::kFieldW, kFieldH, [bodySpeed](float, float) {
        return std::array<float, 4>{bodySpeed, 0.0f, 0.0f, 0.0f};
    }));
}

// A live piece at full life with the given place and velocity; its gravity of 4.9 sits in the
// middle of the Solid range that NewbornGravityByMaterial accepts (3.92 to 5.88).
Piece Flying(float x, float y, float vx, float vy) {
    Piece p;
    p.x = x, p.y = y, p.vx = vx, p.vy = vy;
    p.life = 1.0f, p.grav = 4.9f, p.size = 0.02f, p.lifeS = 1.4f;
    return p;
}

TEST_F(DebrisSimulation, BirthsOnlyOnTheMovingPartOfTheOutline) {
    DebrisRig rig(kW, kH);
    const DiscBody body;
    const float aspect = rig.aspect();
    rig.SetMask(vyrtest::FieldTexture(DebrisRig::kFieldW, kFieldH,
                                      [&](float u, float v) { return body.At(u, v, aspect); }));
    // Only the right half of the picture moved recently; the body moves right everywhere.
    rig.SetMotion(vyrtest::FieldTexture(DebrisRig::kFieldW, kFieldH, [](float u, float) {
        return std::array<float, 4>{u > 0.5f ? 1.0f : 0.0f, 0.0f, 0.5f, 1.0f};
    }));
    rig.SetPhys(vyrtest::FieldTexture(DebrisRig::kFieldW, kFieldH, [](float, float) {
        return std::array<float, 4>{0.5f, 0.0f, 0.0f, 0.0f};
    }));
    rig.frame.params.material = vyrtest::kSandDust;  // many tries per frame, lives long enough
    // One frame from an empty buffer, so every live piece read back was born in this frame.
    ASSERT_TRUE(rig.Frame());
    const std::vector<Piece> pieces = rig.ReadPieces();
    int born = 0;
    for (const Piece& p : pieces) {
        // A slot that stayed dead must not carry the spawned flag.
        if (p.life <= 0) {
            EXPECT_EQ(p.spawned, 0.0f);
            continue;
        }
        ++born;
        EXPECT_EQ(p.spawned, 1.0f);
        EXPECT_EQ(p.life, 1.0f);
        // Half a field texel of slack where the motion field's edge is filtered.
        EXPECT_GT(p.x, 0.5f - 0.5f / DebrisRig::kFieldW) << "born where nothing moved";
        // On the outline: the large blur between 0.175 and 0.825.
        const float d = std::hypot((p.x - body.cx) * aspect, p.y - body.cy) - body.radius;
        // The blur band runs from 0.175 to 0.825, so it reaches 0.5 − 0.175 = 0.325 of the
        // softness on either side of the edge; 0.01 is extra slack.
        EXPECT_LT(std::fabs(d), 0.325f * body.soft + 0.01f) << "born off the outline at " << p.x << ", " << p.y;
        EXPECT_GT(p.vx, 0.0f);  // carries the body's velocity
    }
    // More than five births shows the right half really produced pieces, so the checks in the loop
    // were not passed vacuously.
    EXPECT_GT(born, 5);

    // The next frame the newborn are no longer new.
    ASSERT_TRUE(rig.Frame());
    // Life strictly between 0 and 1 means the piece has aged at least one frame, so its spawned
    // flag must be cleared.
    for (const Piece& p : rig.ReadPieces())
        if (p.life > 0 && p.life < 1) {
            EXPECT_EQ(p.spawned, 0.0f);
        }
}

TEST_F(DebrisSimulation, AStillBodyBirthsNothingUnlessTheMaterialDrips) {
    const DiscBody body;
    struct Case {
        int material;
        bool drips;
    } cases[] = {{vyrtest::kFragment, false}, {vyrtest::kSandDust, false}, {vyrtest::kWater, true}};
    // A fresh rig per material, so births counted for one material never include another's pieces.
    for (const Case& c : cases) {
        DebrisRig rig(kW, kH);
        const float aspect = rig.aspect();
        rig.SetMask(vyrtest::FieldTexture(DebrisRig::kFieldW, kFieldH,
                                          [&](float u, float v) { return body.At(u, v, aspect); }));
        // A trail of recent motion everywhere, but the body itself is slower than 0.15 uv/s.
        rig.SetMotion(vyrtest::FieldTexture(DebrisRig::kFieldW, kFieldH, [](float, float) {
            return std::array<float, 4>{1.0f, 0.0f, 0.5f, 1.0f};
        }));
        rig.SetPhys(vyrtest::FieldTexture(DebrisRig::kFieldW, kFieldH, [](float, float) {
            // Both components, 0.03 and 0.02, are far below the 0.15 uv/s that the comment above
            // names as the limit.
            return std::array<float, 4>{0.03f, 0.02f, 0.0f, 0.0f};
        }));
        rig.frame.params.material = static_cast<float>(c.material);
        int born = 0;
        // Twelve frames give a dripping material room to produce at least one birth.
        for (int frame = 0; frame < 12; ++frame) {
            ASSERT_TRUE(rig.Frame());
            for (const Piece& p : rig.ReadPieces()) {
                // Only this frame's births are checked; older pieces have moved under gravity.
                if (p.spawned < 0.5f) continue;
                ++born;
                // Drips leave the underside, falling slowly, with no throw.
                EXPECT_LT(p.y, body.cy - body.radius * 0.4f);
                EXPECT_FLOAT_EQ(p.vx, 0.0f);
                EXPECT_FLOAT_EQ(p.vy, -0.05f);
                EXPECT_EQ(p.vz, 0.0f);
            }
        }
        if (c.drips)
            EXPECT_GT(born, 0) << "material " << c.material;
        else
            EXPECT_EQ(born, 0) << "material " << c.material;
    }
}

TEST_F(DebrisSimulation, AtMostNinetyFivePercentOfDeadPiecesTryPerFrame) {
    struct Case {
        int material;
        float amount;
        // Fragment's 0.3 = 0.5 × 0.6 × mSpawn needs an mSpawn of 1; the other two cases reach the
        // 0.95 cap.
        float tryShare;  // min(amount × 0.6 × mSpawn, 0.95)
    } cases[] = {{vyrtest::kSandDust, 1.0f, 0.95f}, {vyrtest::kLight, 1.0f, 0.95f}, {vyrtest::kFragment, 0.5f, 0.3f}};
    for (const Case& c : cases) {
        DebrisRig rig(kW, kH);
        UniformMovingFields(rig);  // every try finds a place at once
        rig.frame.params.material = static_cast<float>(c.material);
        rig.frame.params.debris = c.amount;
        // 16 trials of kDebrisPieces tries each keep the measured share within the 0.04 tolerance.
        constexpr int kTrials = 16;
        int born = 0;
        for (int trial = 0; trial < kTrials; ++trial) {
            ASSERT_TRUE(rig.Ensure());
            rig.WritePieces(std::vector<Piece>(fx::kDebrisPieces));  // all dead; the seed moves on
            ASSERT_TRUE(rig.Frame());
            born += vyrtest::CountAlive(rig.ReadPieces());
        }
        // Births over all tried slots; with the 0.95 cap, some slots stay dead in every trial.
        const float share = static_cast<float>(born) / (kTrials * fx::kDebrisPieces);
        EXPECT_NEAR(share, c.tryShare, 0.04f) << "material " << c.material << " amount " << c.amount;
        // Not every slot may fill, whatever the material and amount.
        EXPECT_LT(born, kTrials * fx::kDebrisPieces);
    }
}

TEST_F(DebrisSimulation, NewbornGravityByMaterial) {
    struct Case {
        int material;
        float lowest, highest;
    } cases[] = {
        {vyrtest::kFragment, 0.02f, 0.14f},  // near-weightless: each piece its own slow sink
        {vyrtest::kLight, 0.02f, 0.14f},
        {vyrtest::kSolid, 4.9f * 0.8f, 4.9f * 1.2f},
        {vyrtest::kGasFire, -0.9f * 1.2f, -0.9f * 0.8f},  // rises
    };
    for (const Case& c : cases) {
        DebrisRig rig(kW, kH);
        UniformMovingFields(rig);
        rig.frame.params.material = static_cast<float>(c.material);
        ASSERT_TRUE(rig.Frame());
        // Sentinels that the first live piece replaces; with no live pieces the spread check below
        // fails.
        float lowest = 1e9f, highest = -1e9f;
        for (const Piece& p : rig.ReadPieces()) {
            if (p.life <= 0) continue;
            lowest = std::min(lowest, p.grav);
            highest = std::max(highest, p.grav);
        }
        EXPECT_GE(lowest, c.lowest - 1e-5f) << "material " << c.material;
        EXPECT_LE(highest, c.highest + 1e-5f) << "material " << c.material;
        // A spread of more than half the allowed range shows that each piece draws its own gravity
        // instead of all sharing one value.
        EXPECT_GT(highest - lowest, 0.5f * (c.highest - c.lowest)) << "every piece its own weight";
    }
}

TEST_F(DebrisSimulation, APieceBeyondTheMarginsDiesTheSameFrame) {
    struct Case {
        const char* where;
        Piece piece;
        bool dies;
    } cases[] = {
        {"right", Flying(1.19f, 0.5f, 4.0f, 0.0f), true},  {"left", Flying(-0.19f, 0.5f, -4.0f, 0.0f), true},
        {"below", Flying(0.5f, -0.19f, 0.0f, -4.0f), true}, {"above", Flying(0.5f, 1.34f, 0.0f, 4.0f), true},
        {"inside", Flying(0.5f, 0.5f, 0.0f, 0.0f), false},   {"just inside", Flying(1.15f, 1.3f, 0.0f, 0.0f), false},
    };
    DebrisRig rig(kW, kH);
    rig.frame.params.material = vyrtest::kSolid;
    // Without walls and floor, the side and below cases can reach the margins instead of bouncing.
    rig.frame.params.collide = 0.0f;  // no walls, no floor
    ASSERT_TRUE(rig.Ensure());
    std::vector<Piece> pieces(fx::kDebrisPieces);
    for (size_t i = 0; i < std::size(cases); ++i) pieces[i] = cases[i].piece;
    rig.WritePieces(pieces);
    ASSERT_TRUE(rig.Frame());
    const std::vector<Piece> after = rig.ReadPieces();
    for (size_t i = 0; i < std::size(cases); ++i) {
        if (cases[i].dies)
            EXPECT_EQ(after[i].life, 0.0f) << cases[i].where;
        else
            EXPECT_GT(after[i].life, 0.9f) << cases[i].where;
    }
}

TEST_F(DebrisSimulation, FloorAndWallsNeedCollideGroundAndWeight) {
    struct Case {
        const char* what;
        int material;
        float collide, ground;
        Piece piece;
        bool stays;  // still alive inside the frame after a second
    } cases[] = {
        {"falls onto the floor", vyrtest::kSolid, 1, 1, Flying(0.5f, 0.1f, 0.0f, -2.0f), true},
        {"Ground below 0.5 lets it fall out", vyrtest::kSolid, 1, 0.4f, Flying(0.5f, 0.1f, 0.0f, -2.0f), false},
        {"Collide 0 has no floor", vyrtest::kSolid, 0, 1, Flying(0.5f, 0.1f, 0.0f, -2.0f), false},
        {"Light passes the floor", vyrtest::kLight, 1, 1, Flying(0.5f, 0.1f, 0.0f, -2.0f), false},
        {"bounces off the left wall", vyrtest::kSolid, 1, 1, Flying(0.02f, 0.5f, -2.0f, 0.0f), true},
        {"Collide 0 has no walls", vyrtest::kSolid, 0, 1, Flying(0.02f, 0.5f, -2.0f, 0.0f), false},
        {"Light passes the walls", vyrtest::kLight, 1, 1, Flying(0.98f, 0.5f, 2.0f, 0.0f), false},
    };
    for (const Case& c : cases) {
        DebrisRig rig(32, 18);  // the picture does not matter here: keep the render cheap
        rig.frame.params.material = static_cast<float>(c.material);
        rig.frame.params.collide = c.collide;
        rig.frame.params.ground = c.ground;
        ASSERT_TRUE(rig.Ensure());
        rig.WritePiece(0, c.piece);
        // Two seconds to come to rest; half a second, far less than its life, to leave.
        const int frames = c.stays ? 120 : 30;
        for (int frame = 0; frame < frames; ++frame) ASSERT_TRUE(rig.Frame());
        const Piece p = rig.ReadPieces()[0];
        if (c.stays) {
            EXPECT_GT(p.life, 0.0f) << c.what;
            EXPECT_GE(p.x, 0.0f) << c.what;
            EXPECT_LE(p.x, 1.0f) << c.what;
            // The floor line is 0.03 plus half the piece's size: 0.03 + 0.02 × 0.5 = 0.04 for a
            // Flying piece.
            EXPECT_NEAR(p.y, 0.03f + p.size * 0.5f, 0.005f) << c.what << ": settles on the floor";
            EXPECT_EQ(p.vy, 0.0f) << c.what;
        } else {
            EXPECT_EQ(p.life, 0.0f) << c.what;
        }
    }
}

TEST_F(DebrisSimulation, APieceComesToRestOnTheFloorAtAnyFrameRate) {
    // The heaviest Solid piece: one frame of its gravity at 30 fps bounces faster than the
    // 60 fps rest speed, so a rest test that ignored the frame step kept it hopping.
    constexpr float kHeaviest = 4.9f * 1.2f;
    struct Case {
        const char* what;
        float fps;
        float height, vy;  // start above the floor line, and its speed
        bool rests;        // otherwise: the first bounce sends it up again
    } cases[] = {
        {"lying, 60 fps", 60, 0.0f, 0.0f, true},
        {"lying, 30 fps", 30, 0.0f, 0.0f, true},
        {"lying, 15 fps", 15, 0.0f, 0.0f, true},
        {"dropped, 30 fps", 30, 0.05f, 0.0f, true},
        {"thrown down, 15 fps", 15, 0.0f, -1.5f, false},
    };
    for (const Case& c : cases) {
        DebrisRig rig(32, 18);
        rig.frame.params.material = vyrtest::kSolid;
        // The frame step comes from the case's rate, so the same drop is run with steps of 1/60,
        // 1/30 and 1/15 s.
        rig.frame.dt = 1.0f / c.fps;
        ASSERT_TRUE(rig.Ensure());
        Piece p = Flying(0.5f, 0.0f, 0.0f, c.vy);
        p.grav = kHeaviest;
        // 0.03 + 0.02 × 0.5 = 0.04, the same rest height checked in the floor test.
        const float floorLine = 0.03f + p.size * 0.5f;
        p.y = floorLine + c.height;
        rig.WritePiece(0, p);
        ASSERT_TRUE(rig.Frame());
        // At 15 fps a piece thrown down at 1.5 uv/s must come back up faster than 0.3 uv/s, not be
        // taken as resting.
        if (!c.rests) {
            EXPECT_GT(rig.ReadPieces()[0].vy, 0.3f) << c.what << ": a real bounce";
            continue;
        }
        // Half a second to land, then it lies still on every frame of the next half.
        const int frames = static_cast<int>(c.fps);
        for (int frame = 1; frame < frames; ++frame) {
            ASSERT_TRUE(rig.Frame());
            // Only the second half is checked; the first half is left for landing.
            if (frame < frames / 2) continue;
            const Piece now = rig.ReadPieces()[0];
            ASSERT_EQ(now.vy, 0.0f) << c.what << ", frame " << frame;
            ASSERT_FLOAT_EQ(now.y, floorLine) << c.what << ", frame " << frame;
        }
    }
}

TEST_F(DebrisSimulation, RisingPiecesNeverMeetTheFloor) {
    DebrisRig rig(kW, kH);
    rig.frame.params.material = vyrtest::kGasFire;
    ASSERT_TRUE(rig.Ensure());
    // Starts at y 0.01, below the 0.04 floor line a resting piece would be lifted to.
    Piece gas = Flying(0.5f, 0.01f, 0.0f, 0.0f);
    gas.grav = -0.9f;
    rig.WritePiece(0, gas);
    ASSERT_TRUE(rig.Frame());
    const Piece p = rig.ReadPieces()[0];
    EXPECT_LT(p.y, 0.02f) << "lifted onto the floor line";
    EXPECT_GT(p.vy, 0.0f);
}

TEST_F(DebrisSimulation, TheBodyBouncesPiecesOnlyWithCollide) {
    const DiscBody body;
    for (float collide : {1.0f, 0.0f}) {
        DebrisRig rig(kW, kH);
        const float aspect = rig.aspect();
        rig.SetMask(vyrtest::FieldTexture(DebrisRig::kFieldW, kFieldH,
                                          [&](float u, float v) { return body.At(u, v, aspect); }));
        rig.frame.params.material = vyrtest::kFragment;
        rig.frame.params.collide = collide;
        ASSERT_TRUE(rig.Ensure());
        // At the right side of the body, old enough to collide, flying into it.
        // It lands a little inside, where the blurred outline still has a slope.
        Piece p = Flying(body.cx + (body.radius + 0.005f) / aspect, body.cy, -1.0f, 0.0f);
        p.life = 0.8f;
        // Weak gravity keeps the piece at the body's centre height, so only the body's collision
        // changes its velocity.
        p.grav = 0.05f;
        rig.WritePiece(0, p);
        ASSERT_TRUE(rig.Frame());
        const Piece after = rig.ReadPieces()[0];
        if (collide > 0) {
            EXPECT_GT(after.vx, 0.0f) << "bounced back out";
            EXPECT_GT(after.x, p.x - 0.01f) << "pushed out of the body";
            EXPECT_NE(after.tiltSpeed, 0.0f) << "the hit makes it tumble";
        } else {
            EXPECT_LT(after.vx, -0.5f) << "flies on through the body";
            EXPECT_LT(after.x, p.x - 0.01f);
        }
    }
}

TEST_F(DebrisSimulation, ResizingKeepsEveryPiece) {
    DebrisRig rig(kW, kH);
    UniformMovingFields(rig);
    rig.frame.params.material = vyrtest::kSolid;
    for (int frame = 0; frame < 3; ++frame) ASSERT_TRUE(rig.Frame());
    const std::vector<Piece> before = rig.ReadPieces();
    ASSERT_GT(vyrtest::CountAlive(before), 0);

    // Resizing after three frames of births, when there are pieces to lose.
    rig.frame.render = fx::RenderSize{120, 40, 40};
    ASSERT_TRUE(rig.Ensure());
    EXPECT_EQ(rig.pass.target()->width(), 120);
    EXPECT_EQ(rig.pass.target()->height(), 40);
    const std::vector<Piece> after = rig.ReadPieces();
    // Byte for byte: the resize must leave every piece, live or dead, exactly as it was.
    EXPECT_EQ(0, std::memcmp(before.data(), after.data(), before.size() * sizeof(Piece)));
}

TEST_F(DebrisSimulation, NoneOrNoAmountMakesNothing) {
    struct Case {
        float material, amount;
    } cases[] = {{vyrtest::kNone, 1.0f}, {vyrtest::kFragment, 0.001f}, {vyrtest::kAuto, 0.0f},
                 {std::nanf(""), 1.0f}, {vyrtest::kSolid, std::nanf("")}};
    for (const Case& c : cases) {
        DebrisRig rig(kW, kH);
        rig.frame.params.material = c.material;
        rig.frame.params.debris = c.amount;
        // Counting GL names before Ensure shows a refused setup leaves no texture, buffer or
        // program behind.
        const vyrtest::GLNameCensus before = vyrtest::GLNameCensus::Take();
        EXPECT_FALSE(rig.Ensure());
        EXPECT_EQ(rig.pass.target(), nullptr);
        EXPECT_FALSE(rig.pass.ready());
        EXPECT_FALSE(rig.pass.updateProgram().IsReady());
        EXPECT_EQ(vyrtest::GLNameCensus::Take(), before) << "material " << c.material << " amount " << c.amount;
    }
}

}  // namespace
