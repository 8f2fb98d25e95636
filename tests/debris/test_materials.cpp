// The material table and the rule that picks a row from the `Material` value.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "debris/DebrisMaterial.h"
#include "shaders/Petla.h"

namespace {

using fx::DebrisMaterialLabel;
using fx::DebrisMaterialRow;
using fx::DebrisMaterialRowFor;

TEST(DebrisMaterials, EachOptionSelectsItsRow) {
    struct Case {
        int option;
        const char* label;  // null: no debris
        int shape;
    } cases[] = {
        {0, nullptr, 0},       {2, "Fragment", 0}, {3, "Solid", 1},    {4, "Leaf Paper", 2},
        {5, "Water", 3},       {6, "Viscous", 3},  {7, "Gas Fire", 4}, {8, "Light", 5},
        {9, "Sparks", 6},      {10, "Sand Dust", 7}, {11, "Digital", 8},
    };
    for (const Case& c : cases) {
        // The effect's own row is given as 2 so Auto could be told apart, but Auto is not among
        // these cases.
        const int row = DebrisMaterialRowFor(static_cast<float>(c.option), 2);
        if (!c.label) {
            EXPECT_EQ(row, -1);
            continue;
        }
        // Each explicit option maps to its value minus 2: Water, option 5, is row 3.
        EXPECT_EQ(row, c.option - 2);
        EXPECT_STREQ(DebrisMaterialLabel(row), c.label);
        EXPECT_EQ(DebrisMaterialRow(row).mShape, c.shape) << c.label;
    }
}

TEST(DebrisMaterials, AutoWithTheFlowerEffectIsLeafPaper) {
    Petla petla;
    // Auto takes the effect's preferred row, which must match the row of option 4 asked for
    // directly.
    const int row = DebrisMaterialRowFor(1.0f, petla.preferredDebrisMaterial());
    EXPECT_STREQ(DebrisMaterialLabel(row), "Leaf Paper");
    EXPECT_EQ(row, DebrisMaterialRowFor(4.0f, 0));
    // An effect's own row out of range is held to the table.
    EXPECT_EQ(DebrisMaterialRowFor(1.0f, 42), 9);
    EXPECT_EQ(DebrisMaterialRowFor(1.0f, -3), 0);
}

TEST(DebrisMaterials, ValuesRoundToTheNearestEntry) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float value;
        int row;
    } cases[] = {
        {0.49f, -1}, {0.5f, 2},  {1.49f, 2}, {1.5f, 0},   {3.6f, 2},        {10.6f, 9},
        {11.4f, 9},  {11.6f, 9}, {250.0f, 9}, {1e30f, 9}, {inf, 9},         {-3.0f, -1},
        {-inf, -1},  {std::numeric_limits<float>::quiet_NaN(), -1},
    };
    for (const Case& c : cases) EXPECT_EQ(DebrisMaterialRowFor(c.value, 2), c.row) << "value " << c.value;
}

TEST(DebrisMaterials, WeightAndCollisionRules) {
    const fx::DebrisMaterial& light = DebrisMaterialRow(DebrisMaterialRowFor(8.0f, 0));
    const fx::DebrisMaterial& gas = DebrisMaterialRow(DebrisMaterialRowFor(7.0f, 0));
    const fx::DebrisMaterial& fragment = DebrisMaterialRow(DebrisMaterialRowFor(2.0f, 0));
    // Light never collides, so it must have zero collision whatever the Collide parameter says.
    EXPECT_EQ(light.mCollide, 0.0f);  // passes through body, floor and walls whatever `Collide` says
    EXPECT_LT(gas.mG, 0.0f);          // rises
    for (const fx::DebrisMaterial* nearWeightless : {&light, &fragment}) {
        EXPECT_GE(nearWeightless->mG, 0.0f);
        EXPECT_LT(nearWeightless->mG, 0.5f);
    }
    int drips = 0;
    for (int row = 0; row < fx::kDebrisMaterialCount; ++row) {
        const fx::DebrisMaterial& m = DebrisMaterialRow(row);
        EXPECT_LT(m.mSizeMin, m.mSizeMax) << DebrisMaterialLabel(row);
        EXPECT_GT(m.mLife, 0.0f) << DebrisMaterialLabel(row);
        EXPECT_GT(m.mTau, 0.0f) << DebrisMaterialLabel(row);
        // Counts the rows that drip; only the two liquid rows may do so.
        drips += m.mDrip > 0.0f;
    }
    EXPECT_EQ(drips, 2);  // water and viscous
}

}  // namespace
