// The performer is a stack of capsules (segments with a radius) posed by forward kinematics
// and painted back to front. Each capsule is shaded as a cylinder lit from the upper left and
// only the pixels of its bounding box are visited, which keeps a 640x360 frame near a
// millisecond.
#include "hostlib/Dancer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "hostlib/CommandLine.h"
#include "hostlib/Errors.h"

namespace vyr::host {

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Vec {
    double x = 0, y = 0;  // figure units: 1 = figure height, y up, origin between the feet
};
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }

// A limb hanging at `angle` radians from straight down (positive swings towards +x).
Vec Limb(double angle, double length) { return {std::sin(angle) * length, -std::cos(angle) * length}; }

struct Colour {
    double r, g, b;
};
constexpr Colour kSkin{0.88, 0.66, 0.52};
constexpr Colour kShirt{0.13, 0.60, 0.78};
constexpr Colour kTrousers{0.24, 0.21, 0.45};
constexpr Colour kShoes{0.10, 0.09, 0.10};
constexpr Colour kHair{0.22, 0.12, 0.07};
constexpr Colour kEyes{0.08, 0.06, 0.06};

struct Capsule {
    Vec a, b;
    double radius;
    Colour colour;
};

// Integer hash for the key-edge noise: cheap and the same on every machine.
uint32_t Hash(uint32_t x, uint32_t y, uint32_t seed) {
    uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return h;
}

std::vector<Capsule> Pose(double seconds) {
    const double p = 2.0 * kPi * std::fmod(seconds, Dancer::kLoopSeconds) / Dancer::kLoopSeconds;
    const double beat = 0.5 - 0.5 * std::cos(4.0 * p);  // 0..1 four times per loop: knees dip
    const double sway = 0.07 * std::sin(p);
    const double lean = 0.10 * std::sin(p + 0.6);

    const Vec hip{sway, 0.50 - 0.035 * beat};
    const Vec chest = hip + Vec{std::sin(lean) * 0.27, std::cos(lean) * 0.27};
    const Vec neck = hip + Vec{std::sin(lean) * 0.33, std::cos(lean) * 0.33};
    const Vec head = neck + Vec{std::sin(lean * 1.5) * 0.09, 0.085};
    const Vec across{std::cos(lean), -std::sin(lean)};  // shoulder line, perpendicular to the spine
    const Vec leftShoulder = chest + Vec{-across.x * 0.10, -across.y * 0.10};
    const Vec rightShoulder = chest + Vec{across.x * 0.10, across.y * 0.10};
    const Vec leftHip = hip + Vec{-0.055, 0.0};
    const Vec rightHip = hip + Vec{0.055, 0.0};

    // Arms take turns going up; forearms pump on the half beat.
    const double leftUpper = -(0.35 + 1.9 * (0.5 + 0.5 * std::sin(p)));
    const double rightUpper = 0.35 + 1.9 * (0.5 + 0.5 * std::sin(p + kPi));
    const double leftFore = leftUpper - 0.9 - 0.6 * std::sin(2.0 * p + 1.0);
    const double rightFore = rightUpper + 0.9 + 0.6 * std::sin(2.0 * p + 2.2);
    const Vec leftElbow = leftShoulder + Limb(leftUpper, 0.16);
    const Vec rightElbow = rightShoulder + Limb(rightUpper, 0.16);
    const Vec leftHand = leftElbow + Limb(leftFore, 0.15);
    const Vec rightHand = rightElbow + Limb(rightFore, 0.15);

    // Side steps: one leg kicks out while the other carries the weight and both bend on the beat.
    const double leftKick = std::max(0.0, std::sin(p));
    const double rightKick = std::max(0.0, -std::sin(p));
    const double bend = 0.25 * beat;
    const double leftThigh = -0.08 - 0.45 * leftKick - bend;
    const double rightThigh = 0.08 + 0.45 * rightKick + bend;
    const Vec leftKnee = leftHip + Limb(leftThigh, 0.245);
    const Vec rightKnee = rightHip + Limb(rightThigh, 0.245);
    const Vec leftAnkle = leftKnee + Limb(leftThigh * 0.2 + 2.0 * bend + 0.3 * leftKick, 0.235);
    const Vec rightAnkle = rightKnee + Limb(rightThigh * 0.2 - 2.0 * bend - 0.3 * rightKick, 0.235);

    const Vec face = head + Vec{std::sin(lean) * 0.01, -0.008};
    return {
        // back to front
        {leftAnkle, leftAnkle + Vec{-0.045, -0.01}, 0.026, kShoes},
        {rightAnkle, rightAnkle + Vec{0.045, -0.01}, 0.026, kShoes},
        {leftHip, leftKnee, 0.046, kTrousers},
        {rightHip, rightKnee, 0.046, kTrousers},
        {leftKnee, leftAnkle, 0.036, kTrousers},
        {rightKnee, rightAnkle, 0.036, kTrousers},
        {leftHip, rightHip, 0.06, kTrousers},
        {neck + Vec{0, -0.03}, neck + Vec{0, 0.03}, 0.03, kSkin},  // the collar covers its base
        {hip + Vec{0, 0.04}, chest, 0.085, kShirt},
        {leftShoulder, rightShoulder, 0.05, kShirt},
        {head, head, 0.066, kSkin},
        {head + Vec{-0.025, 0.05}, head + Vec{0.025, 0.055}, 0.045, kHair},
        {face + Vec{-0.022, 0.0}, face + Vec{-0.022, 0.0}, 0.007, kEyes},
        {face + Vec{0.022, 0.0}, face + Vec{0.022, 0.0}, 0.007, kEyes},
        {leftShoulder, leftElbow, 0.036, kShirt},
        {rightShoulder, rightElbow, 0.036, kShirt},
        {leftElbow, leftHand, 0.028, kSkin},
        {rightElbow, rightHand, 0.028, kSkin},
        {leftHand, leftHand, 0.032, kSkin},
        {rightHand, rightHand, 0.032, kSkin},
    };
}

}  // namespace

void Dancer::SetOutputSize(int width, int height) {
    width_ = width;
    height_ = height;
}

bool Dancer::FrameAt(double seconds, Image& picture) {
    if (picture.width != width_ || picture.height != height_) picture = Image(width_, height_);
    Draw(seconds, picture);
    return true;
}

void Dancer::Draw(double seconds, Image& picture) {
    std::fill(picture.rgba.begin(), picture.rgba.end(), 0);
    const int w = picture.width, h = picture.height;
    // The figure stands on a floor near the bottom and fills most of the height.
    const double scale = 0.82 * h;
    const double originX = 0.5 * w, originY = 0.95 * h;
    // A key's edge breathes: its softness and its noise change 24 times a second.
    const uint32_t flickerFrame = static_cast<uint32_t>(std::floor(seconds * 24.0));
    const double softness = 1.1 + 0.6 * (Hash(flickerFrame, 7, 1) & 0xff) / 255.0;  // pixels
    constexpr double kEdgeNoise = 0.35;
    const double lightX = -0.45, lightY = -0.55, lightZ = 0.70;  // up-left, towards the viewer

    for (const Capsule& c : Pose(seconds)) {
        const double ax = originX + c.a.x * scale, ay = originY - c.a.y * scale;
        const double bx = originX + c.b.x * scale, by = originY - c.b.y * scale;
        const double radius = c.radius * scale;
        const double reach = radius + 2.0 * softness;
        const int x0 = std::max(0, static_cast<int>(std::floor(std::min(ax, bx) - reach)));
        const int x1 = std::min(w - 1, static_cast<int>(std::ceil(std::max(ax, bx) + reach)));
        const int y0 = std::max(0, static_cast<int>(std::floor(std::min(ay, by) - reach)));
        const int y1 = std::min(h - 1, static_cast<int>(std::ceil(std::max(ay, by) + reach)));
        const double ex = bx - ax, ey = by - ay;
        const double lengthSquared = std::max(ex * ex + ey * ey, 1e-9);
        for (int y = y0; y <= y1; ++y) {
            uint8_t* px = picture.Row(y) + static_cast<size_t>(x0) * 4;
            for (int x = x0; x <= x1; ++x, px += 4) {
                const double qx = x + 0.5 - ax, qy = y + 0.5 - ay;
                const double along = std::clamp((qx * ex + qy * ey) / lengthSquared, 0.0, 1.0);
                const double dx = qx - ex * along, dy = qy - ey * along;
                const double distance = std::sqrt(dx * dx + dy * dy);
                double cover = std::clamp((radius - distance) / softness + 0.5, 0.0, 1.0);
                if (cover <= 0.0) continue;
                // Noise only in the band near the rim, as a keyer frays the edge.
                const double rim = std::clamp(1.0 - (radius - distance) / (3.0 * softness), 0.0, 1.0);
                const double noise = (Hash(x, y, flickerFrame) & 0xffff) / 65535.0;
                cover *= 1.0 - kEdgeNoise * rim * noise;
                // Cylinder normal across the capsule, facing the viewer on its axis.
                const double nx = dx / std::max(radius, 1e-6), ny = dy / std::max(radius, 1e-6);
                const double nz = std::sqrt(std::max(0.0, 1.0 - nx * nx - ny * ny));
                const double light = 0.42 + 0.58 * std::max(0.0, nx * lightX + ny * lightY + nz * lightZ);
                const double keep = 1.0 - cover;
                const double colour[3] = {c.colour.r, c.colour.g, c.colour.b};
                for (int k = 0; k < 3; ++k) {
                    const double v = std::min(1.0, colour[k] * light) * cover * 255.0 + px[k] * keep;
                    px[k] = static_cast<uint8_t>(std::min(255.0, v + 0.5));
                }
                px[3] = static_cast<uint8_t>(std::min(255.0, cover * 255.0 + px[3] * keep + 0.5));
            }
        }
    }
}

std::unique_ptr<FrameSource> OpenBuiltin(const std::string& input, const std::string& filterGraph) {
    if (input.rfind("builtin:", 0) != 0) return nullptr;
    if (input != kBuiltinDancer) throw UsageError("unknown built-in input '" + input + "' (there is builtin:dancer)");
    if (!filterGraph.empty()) throw UsageError("--vf applies to footage, not to builtin:dancer");
    return std::make_unique<Dancer>();
}

}  // namespace vyr::host
