
// ---- VyrFX common ----
// The vocabulary every effect of the family is compiled with. Conventions:
//   uv : 0..1 over the visible picture, origin bottom-left (texture coordinates / maxUV);
//   P  : aspect space (uv.x * aspect, uv.y), one unit = the frame height on both axes;
//   colours are premultiplied RGBA unless a function says "straight".
// Uses, without declaring them: resolution, time, inputTexture (kit header), the
// parameter uniforms Scope, Mask_Source, Luma_Key and Inertia, and fxFiniteRead (the
// input reader assembled ahead of this library).

// ---- uniforms filled by the framework ----
uniform vec2 maxUV;
uniform sampler2D maskField;    // r mask, g small blur, b large blur, a luma
uniform vec2 fieldTexel;
uniform float beatClock;        // host bars elapsed, fractional
uniform sampler2D motionField;  // r motion history, g raw motion, b luma
uniform sampler2D physField;    // rg body velocity (uv/s), ba spring displacement (uv)
uniform sampler2D stateTex;
uniform vec2 stateTexel;
uniform float stateDt;
uniform int stateIter;
uniform sampler2D echoTex0;     // newest
uniform sampler2D echoTex1;
uniform sampler2D echoTex2;
uniform sampler2D echoTex3;     // oldest
uniform vec4 echoAge;
uniform int echoCount;
uniform sampler2D preTex;
uniform vec2 preTexel;
uniform sampler2D spriteTex;    // the effect's sprites of this frame, at the output's size
uniform sampler2D spriteTable;  // one texel per sprite, for the sprites' vertex stage

const float PI = 3.14159265359;
const float TAU = 6.28318530718;

// ---- field access (positions in uv, clamped so edge taps never wrap) ----
// Explicit LOD 0 throughout: effects sample inside loops with early exits, where implicit
// derivatives are undefined, and the framework's textures have a single level anyway.
vec4 motionAt(vec2 p) { return textureLod(motionField, clamp(p, 0.0, 1.0), 0.0); }
vec2 bodyVel(vec2 p) { return textureLod(physField, clamp(p, 0.0, 1.0), 0.0).rg; }
vec2 inertiaD(vec2 p) { return textureLod(physField, clamp(p, 0.0, 1.0), 0.0).ba; }
vec4 stateAt(vec2 p) { return textureLod(stateTex, clamp(p, 0.0, 1.0), 0.0); }
vec4 preAt(vec2 p) { return textureLod(preTex, clamp(p, 0.0, 1.0), 0.0); }
vec4 field(vec2 p) { return textureLod(maskField, clamp(p, 0.0, 1.0), 0.0); }

// The texel containing p, unfiltered. The size comes from the texture itself; an unbound
// unit reports 0 x 0, which the max() keeps from turning into an inverted clamp range.
ivec2 fxCellOf(vec2 p, ivec2 size) {
    ivec2 last = max(size - 1, ivec2(0));
    return clamp(ivec2(clamp(p, 0.0, 1.0) * vec2(size)), ivec2(0), last);
}
vec4 stateCell(vec2 p) {
    return texelFetch(stateTex, fxCellOf(p, textureSize(stateTex, 0)), 0);
}
// A pre-pass cell's texels all hold the same value, so this reads per-cell data exactly.
vec4 preCell(vec2 p) {
    return texelFetch(preTex, fxCellOf(p, textureSize(preTex, 0)), 0);
}

// The sprites drawn over the pixel at p (one texel per output pixel).
vec4 spriteAt(vec2 p) {
    return texelFetch(spriteTex, fxCellOf(p, textureSize(spriteTex, 0)), 0);
}

// The sprite table's texel of sprite `index`, counted row after row.
vec4 spriteTableAt(int index) {
    int width = max(textureSize(spriteTable, 0).x, 1);
    return texelFetch(spriteTable, ivec2(index % width, index / width), 0);
}

// Past frames, newest first; any index beyond 2 reads the oldest.
vec4 echoAt(int i, vec2 p) {
    vec2 q = clamp(p, 0.0, 1.0);
    if (i == 0) return textureLod(echoTex0, q, 0.0);
    if (i == 1) return textureLod(echoTex1, q, 0.0);
    if (i == 2) return textureLod(echoTex2, q, 0.0);
    return textureLod(echoTex3, q, 0.0);
}

// ---- coordinates ----
// max(.., 1) keeps a degenerate viewport from dividing by zero.
float ASPECT() { return resolution.x / max(resolution.y, 1.0); }
float PX() { return 1.0 / max(resolution.y, 1.0); }
vec2 toP(vec2 uv) { return vec2(uv.x * ASPECT(), uv.y); }
vec2 toUV(vec2 P) { return vec2(P.x / ASPECT(), P.y); }
// Counter-clockwise rotation by a (columns (cos, sin) and (-sin, cos)).
mat2 rot2(float a) {
    float c = cos(a);
    float s = sin(a);
    return mat2(c, s, -s, c);
}

// ---- input ----
// Texture coordinate of picture point p, kept half a texel inside the content: a host may
// pad its texture with anything, and a bilinear tap at the content's edge would blend it in.
vec2 fxInputCoord(vec2 p) {
    vec2 halfTexel = 0.5 / vec2(textureSize(inputTexture, 0));
    vec2 top = max(min(maxUV, vec2(1.0)) - halfTexel, halfTexel);
    return clamp(p * maxUV, halfTexel, top);
}
vec4 srcPM(vec2 p) {
    vec2 q = fxInputCoord(p);
    return fxFiniteRead(inputTexture, q, textureLod(inputTexture, q, 0.0));
}
// Straight colour; fully transparent texels carry no colour worth dividing out.
vec3 srcRGB(vec2 p) {
    vec4 c = srcPM(p);
    return c.a > 0.0001 ? c.rgb / c.a : vec3(0.0);
}
float luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }

// ---- physics in P space ----
// Velocity is boosted by 1.6 so effects react visibly to moderate motion.
vec2 bodyVelP(vec2 p) {
    vec2 v = bodyVel(p) * 1.6;
    v.x *= ASPECT();
    return v;
}
// The body's spring lag and overshoot, scaled by the user's Inertia control.
vec2 inertiaP(vec2 p) {
    vec2 d = inertiaD(p);
    d.x *= ASPECT();
    return d * Inertia;
}

// ---- colour ----
vec3 grad4(float t, vec3 a, vec3 b, vec3 c, vec3 d) {
    t = clamp(t, 0.0, 1.0) * 3.0;
    if (t < 1.0) return mix(a, b, t);
    if (t < 2.0) return mix(b, c, t - 1.0);
    return mix(c, d, t - 2.0);
}
// 0xRRGGBB to 0..1 per channel.
vec3 hex(int h) {
    return vec3(float((h >> 16) & 255), float((h >> 8) & 255), float(h & 255)) / 255.0;
}
// Straight colour and coverage to a premultiplied output.
vec4 outPM(vec3 c, float a) {
    a = clamp(a, 0.0, 1.0);
    return vec4(clamp(c, 0.0, 1.0) * a, a);
}
// The last word on every effect's output: a NaN or infinity anywhere would spread through
// the host's compositing, and colour above alpha shows as bright fringes.
vec4 safePM(vec4 c) {
    if (any(isnan(c)) || any(isinf(c))) return vec4(0.0);
    c = clamp(c, 0.0, 1.0);
    return vec4(min(c.rgb, vec3(c.a)), c.a);
}
vec4 over(vec4 top, vec4 under) { return top + under * (1.0 - top.a); }
// Lays a premultiplied overlay onto a straight colour with coverage, in place.
void hudOver(inout vec3 col, inout float alpha, vec4 hud) {
    float na = hud.a + alpha * (1.0 - hud.a);
    if (na > 0.0001) col = (hud.rgb + col * alpha * (1.0 - hud.a)) / na;
    alpha = na;
}

// ---- hashes (all results in 0..1) ----
float hash11(float p) {
    p = fract(p * 0.1031);
    p *= p + 33.33;
    p *= p + p;
    return fract(p);
}
float hash21(vec2 p) {
    vec3 p3 = fract(vec3(p.x, p.y, p.x) * 0.1031);
    p3 += dot(p3, p3.yzx + 33.33);
    return fract((p3.x + p3.y) * p3.z);
}
vec2 hash22(vec2 p) {
    vec3 p3 = fract(vec3(p.x, p.y, p.x) * vec3(0.1031, 0.1030, 0.0973));
    p3 += dot(p3, p3.yzx + 33.33);
    return fract(vec2(p3.x + p3.y, p3.x + p3.z) * vec2(p3.z, p3.y));
}
vec3 hash32(vec2 p) {
    vec3 p3 = fract(vec3(p.x, p.y, p.x) * vec3(0.1031, 0.1030, 0.0973));
    p3 += dot(p3, p3.yxz + 33.33);
    return fract(vec3(p3.x + p3.y, p3.x + p3.z, p3.y + p3.z) * vec3(p3.z, p3.y, p3.x));
}

// ---- noises ----
// Value noise on the unit lattice, smoothed with the cubic Hermite weight.
float vnoise(vec2 p) {
    vec2 i = floor(p);
    vec2 f = fract(p);
    vec2 u = f * f * (3.0 - 2.0 * f);
    float a = hash21(i);
    float b = hash21(i + vec2(1.0, 0.0));
    float c = hash21(i + vec2(0.0, 1.0));
    float d = hash21(i + vec2(1.0, 1.0));
    return mix(mix(a, b, u.x), mix(c, d, u.x), u.y);
}

// 3D simplex noise in its common GPU form: a permutation polynomial instead of a table,
// gradients from a 7 x 7 ring. The fx names keep these internals clear of effect code.
vec3 fxMod289(vec3 x) { return x - floor(x * (1.0 / 289.0)) * 289.0; }
vec4 fxMod289(vec4 x) { return x - floor(x * (1.0 / 289.0)) * 289.0; }
vec4 fxPermute(vec4 x) { return fxMod289((x * 34.0 + 1.0) * x); }
// First-order Taylor approximation of 1/sqrt(r) around r = 0.7, close enough for gradients.
vec4 fxTaylorInvSqrt(vec4 r) { return 1.79284291400159 - 0.85373472095314 * r; }

float snoise(vec3 v) {
    const vec2 C = vec2(1.0 / 6.0, 1.0 / 3.0);  // unskew, skew
    const vec4 D = vec4(0.0, 0.5, 1.0, 2.0);

    // The simplex cell containing v and the offsets to its four corners.
    vec3 i = floor(v + dot(v, C.yyy));
    vec3 x0 = v - i + dot(i, C.xxx);
    vec3 g = step(x0.yzx, x0.xyz);
    vec3 l = 1.0 - g;
    vec3 i1 = min(g.xyz, l.zxy);
    vec3 i2 = max(g.xyz, l.zxy);
    vec3 x1 = x0 - i1 + C.xxx;
    vec3 x2 = x0 - i2 + C.yyy;
    vec3 x3 = x0 - D.yyy;

    i = fxMod289(i);
    vec4 p = fxPermute(fxPermute(fxPermute(
                 i.z + vec4(0.0, i1.z, i2.z, 1.0))
               + i.y + vec4(0.0, i1.y, i2.y, 1.0))
               + i.x + vec4(0.0, i1.x, i2.x, 1.0));

    // Gradients: 7 x 7 points over a square, mapped onto an octahedron.
    float n_ = 0.142857142857;  // 1/7
    vec3 ns = n_ * D.wyz - D.xzx;
    vec4 j = p - 49.0 * floor(p * ns.z * ns.z);
    vec4 x_ = floor(j * ns.z);
    vec4 y_ = floor(j - 7.0 * x_);
    vec4 x = x_ * ns.x + ns.yyyy;
    vec4 y = y_ * ns.x + ns.yyyy;
    vec4 h = 1.0 - abs(x) - abs(y);
    vec4 b0 = vec4(x.xy, y.xy);
    vec4 b1 = vec4(x.zw, y.zw);
    vec4 s0 = floor(b0) * 2.0 + 1.0;
    vec4 s1 = floor(b1) * 2.0 + 1.0;
    vec4 sh = -step(h, vec4(0.0));
    vec4 a0 = b0.xzyw + s0.xzyw * sh.xxyy;
    vec4 a1 = b1.xzyw + s1.xzyw * sh.zzww;
    vec3 p0 = vec3(a0.xy, h.x);
    vec3 p1 = vec3(a0.zw, h.y);
    vec3 p2 = vec3(a1.xy, h.z);
    vec3 p3 = vec3(a1.zw, h.w);

    vec4 norm = fxTaylorInvSqrt(vec4(dot(p0, p0), dot(p1, p1), dot(p2, p2), dot(p3, p3)));
    p0 *= norm.x;
    p1 *= norm.y;
    p2 *= norm.z;
    p3 *= norm.w;

    // Radial kernel (0.6 - d^2)^4 per corner; 42 brings the sum to about -1..1.
    vec4 m = max(0.6 - vec4(dot(x0, x0), dot(x1, x1), dot(x2, x2), dot(x3, x3)), 0.0);
    m = m * m;
    return 42.0 * dot(m * m, vec4(dot(p0, x0), dot(p1, x1), dot(p2, x2), dot(p3, x3)));
}

// Five octaves of value noise; rotating each octave hides the lattice axes.
float fbm2(vec2 p) {
    const float weightSum = 0.96875;  // 0.5 + 0.25 + ... + 1/32
    mat2 m = rot2(0.5);
    float sum = 0.0;
    float a = 0.5;
    for (int k = 0; k < 5; ++k) {
        sum += a * vnoise(p);
        p = m * p * 2.03 + 11.7;
        a *= 0.5;
    }
    return sum / weightSum;
}
// Four octaves of simplex noise, remapped to about 0..1.
float fbm3(vec3 p) {
    const float weightSum = 0.9375;  // 0.5 + 0.25 + 0.125 + 0.0625
    float sum = 0.0;
    float a = 0.5;
    for (int k = 0; k < 4; ++k) {
        sum += a * snoise(p);
        p = p * 2.02 + vec3(5.1, 1.7, 9.3);
        a *= 0.5;
    }
    return 0.5 + 0.5 * sum / weightSum;
}

// ---- mask ----
// The person at full resolution, honouring Scope and Mask_Source.
float maskAt(vec2 p) {
    if (Scope < 0.5) return 1.0;  // Full Frame
    int m = int(Mask_Source + 0.5);
    if (m == 1) {
        float present = srcPM(p).a >= 0.0001 ? 1.0 : 0.0;
        return smoothstep(Luma_Key - 0.04, Luma_Key + 0.04, luma(srcRGB(p))) * present;
    }
    if (m == 2) return 1.0;
    return srcPM(p).a;
}

// ---- volume and 3D ----
// The inflated body height: mostly the large blur, softened by the small one.
float fxBodyHeight(vec4 f) { return f.b * 0.65 + f.g * 0.35; }

// Lights a straight colour as if the silhouette were an inflated body, with fine relief
// from the picture's own luminance. A flat field lights to exactly the input colour, so
// unkeyed input keeps its look.
// The field at uv and its differences two field texels either side: the body's slope,
// the luma relief and the crisp silhouette's edge.
struct FxBodyGeometry {
    vec4 F;   // the field at uv
    vec2 gB;  // body height gradient
    vec2 gL;  // luma relief (only well inside the person)
    vec2 gM;  // mask edge gradient
};

FxBodyGeometry fxBodyGeometry(vec2 uv) {
    vec2 e = fieldTexel * 2.0;
    FxBodyGeometry g;
    g.F = field(uv);
    vec4 Fx1 = field(uv + vec2(e.x, 0.0));
    vec4 Fx0 = field(uv - vec2(e.x, 0.0));
    vec4 Fy1 = field(uv + vec2(0.0, e.y));
    vec4 Fy0 = field(uv - vec2(0.0, e.y));
    g.gB = vec2(fxBodyHeight(Fx1) - fxBodyHeight(Fx0), fxBodyHeight(Fy1) - fxBodyHeight(Fy0));
    // The background's texture is not the body's relief.
    g.gL = g.F.r >= 0.2 ? vec2(Fx1.a - Fx0.a, Fy1.a - Fy0.a) : vec2(0.0);
    g.gM = vec2(Fx1.r - Fx0.r, Fy1.r - Fy0.r);
    return g;
}

vec3 vol3D(vec3 col, vec2 uv, float amt) {
    if (amt <= 0.001) return col;
    FxBodyGeometry g = fxBodyGeometry(uv);
    vec4 F = g.F;
    vec3 N = normalize(vec3(-(g.gB * 7.0 + g.gM * 1.2 + g.gL * 1.8), 1.0));
    vec3 Ld = normalize(vec3(-0.45, 0.55, 0.7));
    vec3 H = normalize(Ld + vec3(0.0, 0.0, 1.0));

    // Divide out what a flat surface would get, so flat areas keep their brightness.
    float flatD = 0.3 + Ld.z;
    float flatS = pow(H.z, 40.0);
    float dif = (0.3 + clamp(dot(N, Ld), 0.0, 1.0)) / flatD;
    float rim = pow(1.0 - clamp(N.z, 0.0, 1.0), 1.6);
    float spc = max(pow(clamp(dot(N, H), 0.0, 1.0), 40.0) - flatS, 0.0);
    float ao = (1.0 - F.b < 0.02) ? 1.0 : smoothstep(0.0, 0.6, F.b) * 0.45 + 0.55;

    vec3 lit = col * dif * ao + (col * 0.6 + 0.4) * rim * 0.7 + spc * 0.55;
    return mix(col, lit, amt * smoothstep(0.02, 0.25, F.r + F.g * 0.5));
}
vec4 vol3DPM(vec4 pm, vec2 uv, float amt) {
    vec3 c = pm.a > 0.0001 ? pm.rgb / pm.a : vec3(0.0);
    return vec4(vol3D(c, uv, amt) * pm.a, pm.a);
}

// Central difference of one mask-field channel (0..3 = r..a), per uv unit. For the blur
// channels it points toward the inside of the person.
vec2 fieldGrad(vec2 p, int ch) {
    int c = clamp(ch, 0, 3);
    vec2 e = fieldTexel * 1.5;
    vec4 dx = field(p + vec2(e.x, 0.0)) - field(p - vec2(e.x, 0.0));
    vec4 dy = field(p + vec2(0.0, e.y)) - field(p - vec2(0.0, e.y));
    return vec2(dx[c], dy[c]) / (2.0 * e);
}

// A glossy tube lying along the body's outline, on the level set cb of the large blur.
vec4 rimTube3(vec2 uv, float width, vec3 c0, vec3 c1, vec3 hi, float gloss, float inset,
              float lumpy) {
    if (width <= 0.001) return vec4(0.0);
    float hw = 0.05 + 0.14 * width;
    float cb = 0.5 + inset * 0.2;
    float nz = (fbm2(uv * vec2(ASPECT(), 1.0) * 7.0 + vec2(0.0, time * 0.1)) - 0.5) * lumpy * 1.2;
    float b = field(uv).b;
    float w = 1.0 - abs(b - cb) / hw + nz;
    if (w <= 0.0) return vec4(0.0);

    vec2 e = fieldTexel * 1.5;
    float wx = abs(field(uv + vec2(e.x, 0.0)).b - cb) - abs(field(uv - vec2(e.x, 0.0)).b - cb);
    float wy = abs(field(uv + vec2(0.0, e.y)).b - cb) - abs(field(uv - vec2(0.0, e.y)).b - cb);
    // Round cross-section; the floor keeps the tube's edge from producing huge slopes.
    float prof = sqrt(clamp(w, 0.0, 1.0));
    vec3 N = normalize(vec3(vec2(wx, wy) / hw * 5.0 / max(prof, 0.2) + nz * 0.6, 1.0));
    vec3 Ld = normalize(vec3(-0.4, 0.6, 0.7));
    float df = max(dot(N, Ld), 0.0);
    float sp = pow(max(dot(reflect(-Ld, N), vec3(0.0, 0.0, 1.0)), 0.0), 20.0 + 60.0 * gloss);
    float fr = (1.0 - N.z) * (1.0 - N.z);
    vec3 col = mix(c0, c1, df) * (0.45 + 0.7 * df) + hi * sp * (0.4 + gloss) + c1 * fr * 0.35;
    float al = smoothstep(0.0, 0.15, w);
    return vec4(col * al, al);
}

// Turns a flat premultiplied effect colour into a lit relief over the body, with a rim of
// the effect's own material and a drop shadow that lifts the figure off the background.
vec4 make3DPM(vec4 fx, vec2 uv, float relief, float edge, float shadow) {
    FxBodyGeometry body = fxBodyGeometry(uv);
    vec4 F = body.F;
    vec3 N = normalize(vec3(-(body.gB * 7.5 + body.gL * 2.2) * relief, 1.0));

    vec3 c = fx.a > 0.0001 ? fx.rgb / fx.a : vec3(0.0);
    float cm = max(c.r, max(c.g, c.b));
    vec3 hueC = cm > 0.001 ? c / cm : vec3(1.0);

    // The key light swings with the body's motion.
    vec2 bv = bodyVel(uv) * 1.6;
    vec3 Lk = normalize(vec3(-0.45 - bv.x * 0.5, 0.62 - bv.y * 0.5, 0.62));
    vec3 Lr = normalize(vec3(0.75, 0.25, -0.35));
    vec3 Lf = normalize(vec3(0.5, -0.3, 0.8));
    vec3 V = vec3(0.0, 0.0, 1.0);

    float dk = max(dot(N, Lk), 0.0);
    float df = max(dot(N, Lf), 0.0);
    float wrapR = clamp((dot(N, Lr) + 0.55) / 1.55, 0.0, 1.0);
    float fres = pow(1.0 - max(N.z, 0.0), 2.5);
    float hk = max(dot(N, normalize(Lk + V)), 0.0);
    float coat = pow(hk, 110.0);
    float broad = pow(hk, 14.0);
    float ao = mix(0.55, 1.0, smoothstep(0.45, 0.92, F.b));

    vec3 lit = c * (vec3(1.0, 0.96, 0.9) * dk + vec3(0.75, 0.85, 1.0) * df * 0.28 + 0.4) * ao
             + vec3(1.0, 0.97, 0.92) * (coat * 0.95 + broad * 0.18)
             + mix(vec3(0.65, 0.8, 1.0), hueC, 0.65) * fres * wrapR * 0.9;
    lit = 1.0 - exp(-lit * 1.7);
    lit = mix(vec3(luma(lit)), lit, 1.18);
    vec4 r = vec4(mix(c, lit, clamp(relief * 1.1, 0.0, 1.0)) * fx.a, fx.a);

    // The rim takes the effect's colour where it is opaque, else the picture just inside.
    vec2 g = fieldGrad(uv, 2);
    vec2 inw = length(g) > 0.001 ? normalize(g) * 0.015 : vec2(0.0);
    vec4 s4 = srcPM(uv + inw);
    vec3 tint = fx.a > 0.25 ? c : (s4.a > 0.001 ? s4.rgb / s4.a : vec3(0.6));
    vec4 rim = rimTube3(uv, edge, tint * 0.3, tint * 1.15 + 0.05, vec3(1.0), 0.9, 0.35, 0.55);
    vec4 res = over(rim, r);

    float sh = smoothstep(0.05, 0.55, field(uv - vec2(0.02, -0.032)).b) * 0.55
             + smoothstep(0.3, 0.6, field(uv - vec2(0.004, -0.006)).b) * 0.35;
    return over(res, vec4(0.0, 0.0, 0.0, clamp(sh * shadow, 0.0, 0.9) * (1.0 - res.a)));
}
