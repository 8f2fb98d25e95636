
// ---- Vyr Petla: flowers growing over the performer ----
// Three layers of procedural flowers on jittered grids, clustered inside the person's mask,
// optionally spilling over its edge, on top of the performer's own picture tinted toward
// the palette. All geometry is in P space (one unit = the frame height).
//
// This part is one flower: its palette, its drawing and the flower of a cell. The FLOWER_
// defines ahead of it are the effect's flower table (shaders/FlowerTable.h); the stages
// that draw the flowers follow it (petla.glsl).

// Six palettes of six 0xRRGGBB colours: five petal colours, then the seed-head colour.
const int BP[36] = int[36](
    0xff2d55, 0xff6a13, 0xffc2d4, 0xc21e56, 0xfff4e6, 0xffc300,   // Garden
    0xff4fa3, 0xb86bff, 0x57d8ff, 0xffe45e, 0xffffff, 0xff7a00,   // Candy
    0xff3b1f, 0xff8c1a, 0xffcd38, 0xd4145a, 0xfbb03b, 0x3a1400,   // Sunset
    0xffc8dd, 0xcdb4db, 0xbde0fe, 0xa2d2ff, 0xfff1e6, 0xffb703,   // Pastel
    0xfffaf0, 0xf1e3d3, 0xe8d5b7, 0xffffff, 0xd9c9b6, 0xc9a227,   // Ivory
    0xff00a0, 0x00f0ff, 0xfffb00, 0x7cff00, 0xff5e00, 0xffffff);  // Neon
const int PETAL_COLOURS = 5;
const int CENTRE_ENTRY = 5;

// Row and entry are clamped, so any Palette value the host sends maps to a real row.
vec3 bpal(int p, int i) {
    return hex(BP[clamp(p, 0, 5) * 6 + clamp(i, 0, 5)]);
}

// Flower types, picked by h.y.
const int ROUND = 0;
const int DAISY = 1;
const int DAHLIA = 2;

const float INNER_RADIUS = 0.66;  // inner petal ring, in flower radii
const float SHADOW_WIDTH = 0.18;  // contact shadow beyond the petal outline, in flower radii
const float AA_PIXELS = 1.5;      // anti-aliasing width of the outlines, in pixels

// One flower as premultiplied colour. q: offset from its centre (P units); R: radius;
// h: its first hash triple; pal: palette row; rot: rotation; px: one pixel in P units;
// detail: vein and seed strength; body: person mask at the pixel (deepens the shadow).
vec4 drawFlower(vec2 q, float R, vec3 h, int pal, float rot, float px, float detail,
                float body) {
    vec2 p = rot2(rot) * (q / R);
    float r = length(p);
    if (r > FLOWER_REACH) return vec4(0.0);

    float aa = px / R * AA_PIXELS;  // in flower units
    float a = atan(p.y, p.x);

    int type = min(int(h.y * 3.0), DAHLIA);
    float n;
    float s;  // petal sharpness: below 1 gives broad petals, above 1 pointed ones
    if (type == ROUND) {
        n = floor(5.0 + 3.0 * h.x);
        s = 0.45;
    } else if (type == DAISY) {
        n = floor(11.0 + 10.0 * h.x);
        s = 1.3;
    } else {
        n = floor(8.0 + 6.0 * h.x);
        s = 0.8;
    }

    // Outer petals: the outline swings between 0.5 (gaps) and 1.0 (tips) around the flower.
    float k = a / TAU * n;
    float pf = fract(k) - 0.5;
    float prof = pow(max(cos(pf * PI), 0.0), s);
    float rEdge = mix(0.5, 1.0, prof);
    float outer = 1.0 - smoothstep(rEdge - aa, rEdge + aa, r);

    float cr = type == DAISY ? 0.3 : 0.2;
    int ci = min(int(h.z * float(PETAL_COLOURS)), PETAL_COLOURS - 1);
    vec3 cp = bpal(pal, ci);

    vec4 res = vec4(0.0);
    if (outer > 0.0) {
        float veins = 1.0 - detail * 0.25 * (0.5 + 0.5 * cos(pf * PI * 7.0))
                                  * smoothstep(0.2, 0.9, r);
        float sep = smoothstep(0.0, 0.14, rEdge - r);  // darkens where petals meet
        vec3 colour = cp * (0.4 + 0.6 * smoothstep(0.1, 0.95, r)) * veins * (0.5 + 0.5 * sep);
        colour += 0.22 * pow(prof, 6.0) * smoothstep(0.55, 0.95, r);  // sheen on the tips
        colour = min(colour, vec3(1.0));
        res = vec4(colour * outer, outer);
    }

    // Inner petals sit half a petal off the outer ones; daisies have none.
    if (type != DAISY && r < INNER_RADIUS + aa) {
        float pf2 = fract(k + 0.5) - 0.5;
        float prof2 = pow(max(cos(pf2 * PI), 0.0), s);
        float rEdge2 = INNER_RADIUS * mix(0.5, 1.0, prof2);
        float inner = 1.0 - smoothstep(rEdge2 - aa, rEdge2 + aa, r);
        vec3 cp2 = mix(cp, bpal(pal, (ci + 2) % PETAL_COLOURS), 0.4);
        float sep2 = smoothstep(0.0, 0.12, rEdge2 - r);
        vec3 shaded = cp2 * (0.45 + 0.55 * r / INNER_RADIUS) * (0.55 + 0.45 * sep2)
                    * (1.0 - detail * 0.2 * (0.5 + 0.5 * cos(pf2 * PI * 6.0)));
        res = over(vec4(shaded * inner, inner), res);
    }

    // Seed head: two crossing families of logarithmic spirals with 21 and 34 arms, the
    // Fibonacci pair of a sunflower head.
    if (r < cr + aa) {
        float centre = 1.0 - smoothstep(cr - aa, cr + aa, r);
        float lr = log(r + 0.02);
        float seeds = 0.5 + 0.5 * sin(21.0 * a + 45.0 * lr) * sin(34.0 * a - 45.0 * lr);
        vec3 colour = bpal(pal, CENTRE_ENTRY)
                    * mix(1.0, 0.35 + 0.65 * smoothstep(0.25, 0.75, seeds), detail)
                    * (0.7 + 0.3 * (1.0 - r / cr));
        res = over(vec4(colour * centre, centre), res);
    }

    // Contact shadow so stacked flowers read as layered; fainter off the body, where it
    // would otherwise darken the background.
    float sh = (1.0 - smoothstep(rEdge, rEdge + SHADOW_WIDTH, r)) * (1.0 - outer) * 0.55
             * mix(0.25, 1.0, body);
    return over(res, vec4(0.0, 0.0, 0.0, sh));
}

// ---- one flower per cell ----
// Everything about a cell's flower that does not depend on the pixel: its centre (carried
// by the body's spring) and its radius, 0 when the cell holds no flower this frame. The
// same for every pixel, so it is worked out once per cell and frame, into the table the
// flowers' quads read (fxSpriteTable).
vec4 cellFlower(int layer, vec2 id, float cell, float px) {
    vec3 h = hash32(id + float(layer) * FLOWER_LAYER_HASH);
    vec3 h2 = hash32(id * 1.73 + float(layer) * 11.3 + 5.0);
    if (h2.x > Density) return vec4(0.0);

    // Centre in the middle of the cell, then carried by the body's spring with a
    // per-flower mass, so neighbours lag by different amounts.
    vec2 c = (id + FLOWER_CENTRE_LOW + FLOWER_CENTRE_SPAN * h.xy) * cell;
    c += inertiaP(toUV(c)) * (FLOWER_MASS_LOW + FLOWER_MASS_SPAN * h.z);

    // Inside the person, or spilling where the soft blur reaches (only the flowers whose
    // h2.y is within Edge_Spill may spill).
    vec4 fc = field(toUV(c));
    float inside = smoothstep(0.35, 0.6, fc.r);
    float mayspill = h2.y <= Edge_Spill ? 1.0 : 0.0;
    float spill = smoothstep(0.03, 0.3, fc.g) * mayspill * (1.0 - inside);
    float pres = max(inside, 0.75 * spill);
    if (pres < 0.01) return vec4(0.0);

    // Open over the first fifth of the cycle, hold until 85 %, then close; the phases are
    // scattered so the flowers never pulse together.
    float grow = 1.0;
    if (Petla_Speed > 0.001) {
        float life = fract(time * Petla_Speed * 0.12 + h2.z * 13.7);
        grow = smoothstep(0.0, 0.2, life) * (1.0 - smoothstep(0.85, 1.0, life));
    }

    float fullR = cell * (FLOWER_RADIUS_LOW + FLOWER_RADIUS_SPAN * h2.y) * grow;
    float R = fullR * mix(0.55, 1.0, pres);
    if (R < FLOWER_PIXEL_LIMIT * px) return vec4(0.0);
    return vec4(c, R, 0.0);
}

// Spin rate between -0.75 and +0.75 rad/s per unit of Spin, from a random start angle.
float flowerRotation(vec3 h) { return h.z * TAU + time * Spin * (h.x - 0.5) * 1.5; }

// The cell edge of each layer, from Flower_Size: larger flowers below, smaller ones over
// them. The floor keeps the grid finite when Flower_Size is at or near zero; every flower
// of such a cell is below the pixel limit anyway.
float layerCell(int layer) {
    const float layerScale[3] = FLOWER_LAYER_SCALES;
    return max(Flower_Size * FLOWER_CELL_PER_SIZE * layerScale[layer], FLOWER_MIN_CELL);
}
