// What debris is made of: one preset row per `Material` choice (weight, drag, throw,
// life, size, bounce, look), and the rule that turns the option's value into a row.
#pragma once

namespace fx {

struct DebrisMaterial {
    float mG = 0.0f;        // gravity, frame heights per s²; negative rises; 0 ≤ mG < 0.5 is near-weightless
    float mTau = 0.0f;      // drag time constant of a middle-size piece, seconds
    float mInherit = 0.0f;  // share of the body's velocity taken at birth
    float mPop = 0.0f;      // outward throw at birth; also the toward/away-from-camera speed
    float mSpin = 0.0f;     // spin and tumble at birth
    float mFlutA = 0.0f;    // flutter amplitude (side-to-side sway of falling leaves)
    float mFlutW = 0.0f;    // flutter angular frequency
    float mStretch = 0.0f;  // stretch along the travel with speed
    float mExpand = 0.0f;   // growth over the life
    float mTwinkle = 0.0f;  // brightness flicker
    float mAdditive = 0.0f; // share of glowing (additive) composition
    float mLife = 0.0f;     // life in seconds at lifetime scale 1
    float mSizeMin = 0.0f;  // half extent range, frame heights
    float mSizeMax = 0.0f;
    float mSpawn = 0.0f;    // birth rate multiplier
    float mDrip = 0.0f;     // > 0: slow undersides of the body drip
    float mQuant = 0.0f;    // > 0.5: pieces snap to a grid of their own size
    float mTurb = 0.0f;     // random turbulence
    int mShape = 0;         // 0 chip, 1 solid, 2 leaf, 3 drop, 4 cloud, 5 light, 6 spark, 7 grain, 8 pixel
    float mSizeBy = 0.0f;   // violent moves push the birth size toward max (> 0) or min (< 0)
    float mRest = 0.0f;     // restitution on body, floor and walls
    float mFric = 0.0f;     // friction on body and floor
    float mCollide = 0.0f;  // multiplies `Collide`; 0 turns every collision off
};

constexpr int kDebrisMaterialCount = 10;
constexpr int kMaterialOptionCount = 12;  // "None", "Auto", then one entry per row

// The rows in option order: row r is `Material` entry r + 2.
const DebrisMaterial& DebrisMaterialRow(int row);
// The label the `Material` option shows for a row.
const char* DebrisMaterialLabel(int row);

// The row a `Material` value selects, or -1 for no debris. The value is rounded to the
// nearest entry: "None" (and anything below it) is -1, "Auto" is the effect's own row,
// and values past the last entry select the last row.
int DebrisMaterialRowFor(float materialValue, int effectDefaultRow);

}  // namespace fx
