
// ---- Vyr Petla: flowers growing over the performer ----
// Three layers of procedural flowers on jittered grids, clustered inside the person's mask,
// optionally spilling over its edge, on top of the performer's own picture tinted toward
// the palette. All geometry is in P space (one unit = the frame height).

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

// Beyond this many radii neither the flower nor its contact shadow draws anything.
const float FLOWER_REACH = 1.25;
const float INNER_RADIUS = 0.66;  // inner petal ring, in flower radii
const float SHADOW_WIDTH = 0.18;  // contact shadow beyond the petal outline, in flower radii

// One flower as premultiplied colour. q: offset from its centre (P units); R: radius;
// h: its first hash triple; pal: palette row; rot: rotation; px: one pixel in P units;
// detail: vein and seed strength; body: person mask at the pixel (deepens the shadow).
vec4 drawFlower(vec2 q, float R, vec3 h, int pal, float rot, float px, float detail,
                float body) {
    vec2 p = rot2(rot) * (q / R);
    float r = length(p);
    if (r > FLOWER_REACH) return vec4(0.0);

    float aa = px / R * 1.5;  // one and a half pixels, in flower units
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

// Smallest layer cell: keeps the grid finite when Flower_Size is at or near zero; every
// flower of such a cell is below the pixel limit anyway.
const float MIN_CELL = 1e-4;

// ---- far from the person ----
// A flower shows only where its carried centre finds the mask (r) above 0.35 or its small
// blur (g) above 0.03, and the field is read there with bilinear filtering: the centre lies
// within a texel of a texel holding either, so within CENTRE_TO_MASK texels of a texel whose
// mask is above zero. The small blur (nine taps one texel apart on each axis, no gaps)
// spreads every such texel over SMALL_BLUR_REACH texels each way, so samples of r and g no
// more than SAMPLE_SPACING texels apart over the span of possible centres, widened by
// CENTRE_TO_MASK, find every mask texel a flower there could grow from. The wide blur (b)
// cannot stand in: it takes every third texel, so around a key feature under three texels
// wide (a speck, a finger, hair) it is exactly zero on a lattice.
const float CENTRE_TO_MASK = 6.0;  // five texels, and one for the rounding to texels
const int SMALL_BLUR_REACH = 4;
const int SAMPLE_SPACING = 2 * SMALL_BLUR_REACH + 1;
const float LARGEST_REACH = FLOWER_REACH * 0.85;  // in units of the layer-0 cell edge
const float FAR_LEVEL = 0.002;  // wide blur and mask below this: no person here

// ---- one flower per cell ----
// Everything about a cell's flower that does not depend on the pixel: its centre (carried
// by the body's spring) and its radius, 0 when the cell holds no flower this frame. The
// same for every pixel, so it is worked out once per cell (the pre pass, `fxPre`) rather
// than once per pixel and candidate.
vec4 cellFlower(int layer, vec2 id, float cell, float px) {
    vec3 h = hash32(id + float(layer) * 37.17);
    vec3 h2 = hash32(id * 1.73 + float(layer) * 11.3 + 5.0);
    if (h2.x > Density) return vec4(0.0);

    // Centre in the middle 60 % of the cell, then carried by the body's spring with a
    // per-flower mass (0.6..1.4), so neighbours lag by different amounts.
    vec2 c = (id + 0.2 + 0.6 * h.xy) * cell;
    c += inertiaP(toUV(c)) * (0.6 + 0.8 * h.z);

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

    float fullR = cell * (0.5 + 0.35 * h2.y) * grow;
    float R = fullR * mix(0.55, 1.0, pres);
    if (R < 1.5 * px) return vec4(0.0);
    return vec4(c, R, 0.0);
}

// Spin rate between -0.75 and +0.75 rad/s per unit of Spin, from a random start angle.
float flowerRotation(vec3 h) { return h.z * TAU + time * Spin * (h.x - 0.5) * 1.5; }

// ---- how far a pixel looks ----
// A flower's centre lies 0.2 to 0.8 into its cell and the flower reaches LARGEST_REACH
// cells from there, so it covers pixels no more than CELL_SPAN cells from its own cell on
// each axis, plus what the body's spring carries it. The spring's displacement is clamped
// to DISPLACEMENT_LIMIT uv on each axis by the physics; `inertiaP` multiplies it by
// Inertia and turns x into P units by the aspect, and the flower's mass by at most
// MASS_LIMIT.
const float CELL_SPAN = 0.8 + LARGEST_REACH;
const float DISPLACEMENT_LIMIT = 0.08;
const float MASS_LIMIT = 1.4;
vec2 carryLimit() { return vec2(ASPECT(), 1.0) * (DISPLACEMENT_LIMIT * MASS_LIMIT * abs(Inertia) * 1.001); }

// Cells each way a pixel's search can go through one candidate mask: (2 × 2 + 1)² = 25
// candidates fit its 32 bits. Without a table a search that must go further draws as it
// searches.
const int MASK_SPAN = 2;
const int MASK_BITS = 32;

// Per axis, how far from a pixel's cell a flower of cell edge `cell` that covers the
// pixel can lie, the spring's carry included.
vec2 carrySpan(float cell) { return floor(CELL_SPAN + carryLimit() / cell); }

// `span` held to `limit` cells each way; NaN and huge spans end at the limit.
ivec2 heldSpan(vec2 span, int limit) {
    return ivec2(span.x <= float(limit) ? int(span.x) : limit, span.y <= float(limit) ? int(span.y) : limit);
}

// The cell edges: twice Flower_Size for layer 0, 0.62 and 0.4 of that for layers 1 and 2
// (larger flowers below, smaller ones over them).
float layerCell(int layer) {
    const float layerScale[3] = float[3](1.0, 0.62, 0.4);
    return max(Flower_Size * 2.0 * layerScale[layer], MIN_CELL);
}

// A layer whose largest flower (0.85 of the cell edge) is under the 1.5-pixel limit
// shows nothing; the small excess over 0.85 absorbs rounding.
const float LIVE_RADIUS = 0.86;
bool layerLive(float cell, float px) { return cell * LIVE_RADIUS >= 1.5 * px; }

// ---- the cell table ----
// The pre pass writes one texel per cell that a pixel of the picture can visit: the
// layers' cell ids from -margin to floor(extent / cell) + margin on each axis, each
// layer's cells row after row, then one search record per layer-0 cell of the picture
// (ids 0 to floor(extent / cell)), counted on from the table's second row through its
// texels so that any shape of picture uses the table fully. The rows above the last of
// them are not drawn (Petla::PreRowsToDraw) and are never read. The margin of a layer is,
// per axis, one cell more than the spring can carry its flowers (carrySpan), so every cell
// a pixel searches has a texel; when those cells do not fit, the margin is the
// TABLE_MARGIN cells that resting flowers need, and a wider search works the cells beyond
// out itself. The bottom row holds a stamp (the picture's size in pixels and the
// Flower_Size the table was made for) and the layout: the cell edges, which layers have
// flowers, where each layer's cells start, how many columns and rows and how wide a margin
// it has. The main pass reads the layout from there rather than working it out again, so
// the two always agree. When the cells do not fit even so, or the main pass draws at
// another size than the table was made for (a host's viewport below the smallest render
// size, a reduced render scale whose target could not be had) or finds no table at all, it
// works every flower out per pixel instead: the same flowers, only slower.
const int TABLE_MARGIN = 2;
const float TABLE_MARK = 1.0;
const int SPAN_LIMIT = 126;  // cells each way a search reaches at most

struct CellTable {
    float cell[3];    // cell edge of each layer, in P units
    bool live[3];
    bool fits;        // every live layer's cells have a texel
    bool carried;     // the margins hold every cell the spring can carry a flower from
    ivec2 cells[3];   // columns, rows
    ivec2 margin[3];  // cells before id 0 on each axis
    int first[3];     // index of each layer's first texel
    ivec2 tiles;      // layer-0 cells of the picture: columns, rows of search records
    int searches;     // index of the first search record
};

CellTable cellTableFor(ivec2 size, float px) {
    CellTable t;
    vec2 extent = vec2(ASPECT(), 1.0);
    // Counted in floats, before any conversion could overflow (NaN fails too).
    float room = bitCount(size.x) == 1 ? float(size.x) * float(size.y) : -1.0;
    vec2 tiles = floor(extent / layerCell(0)) + 1.0;
    vec2 cells[3];
    vec2 margin[3];
    float first[3];
    float used = 0.0;
    // The carried margins first, then the resting ones.
    t.fits = false;
    t.carried = false;
    for (int attempt = 0; attempt < 2 && !t.fits; ++attempt) {
        used = float(size.x);  // after the stamp row
        for (int layer = 0; layer < 3; ++layer) {
            t.cell[layer] = layerCell(layer);
            t.live[layer] = layerLive(t.cell[layer], px);
            margin[layer] = attempt == 0 ? vec2(heldSpan(carrySpan(t.cell[layer]), SPAN_LIMIT) + 1)
                                         : vec2(float(TABLE_MARGIN));
            cells[layer] = floor(extent / t.cell[layer]) + 1.0 + 2.0 * margin[layer];
            first[layer] = used;
            if (t.live[layer]) used += cells[layer].x * cells[layer].y;
        }
        if (t.live[0]) used += tiles.x * tiles.y;
        t.fits = used <= room;
        t.carried = t.fits && attempt == 0;
    }
    float searches = used - (t.live[0] ? tiles.x * tiles.y : 0.0);
    for (int layer = 0; layer < 3; ++layer) {
        bool held = t.fits && t.live[layer];
        t.cells[layer] = held ? ivec2(cells[layer]) : ivec2(0);
        t.margin[layer] = held ? ivec2(margin[layer]) : ivec2(0);
        t.first[layer] = held ? int(first[layer]) : 0;
    }
    t.tiles = t.fits && t.live[0] ? ivec2(tiles) : ivec2(0);
    t.searches = t.fits ? int(searches) : 0;
    return t;
}

// The texel of the table's texel index `index`, and of cell `id` of a layer whose cells
// start at texel index `first`, `cells` columns and rows of them from id -`margin`; ids
// beyond the layer's cells read its outermost ones. The table's width is a power of two,
// 1 << widthBits: integer division has no vector form on a CPU, and llvmpipe would divide
// lane by lane for every candidate.
ivec2 tableTexel(int index, int widthBits) { return ivec2(index & ((1 << widthBits) - 1), index >> widthBits); }

ivec2 cellTexel(ivec2 id, int first, ivec2 cells, ivec2 margin, int widthBits) {
    ivec2 c = clamp(id + margin, ivec2(0), cells - 1);
    return tableTexel(first + c.y * cells.x + c.x, widthBits);
}

// Whether a flower may reach a pixel of the layer-0 cell `id`: samples of the mask and
// its small blur over every texel that a flower reaching the cell could grow from (the
// cell's square widened by the largest flower's reach). Worked out once per layer-0 cell
// in the table, it spares each pixel far from the person a search.
const float TILE_GRID_LIMIT = 64.0;  // samples per axis; beyond, the cell is simply kept
float tileReached(vec2 id, float cell) {
    ivec2 size = textureSize(maskField, 0);
    vec2 last = vec2(size - 1);
    vec2 texelsPerP = vec2(size) / vec2(ASPECT(), 1.0);
    float reach = LARGEST_REACH * cell;
    // Centres outside the picture read its edge.
    vec2 lo = clamp(floor((id * cell - reach) * texelsPerP), vec2(0.0), last);
    vec2 hi = clamp(floor(((id + 1.0) * cell + reach) * texelsPerP), vec2(0.0), last);
    lo = max(lo - CENTRE_TO_MASK, 0.0);
    hi = min(hi + CENTRE_TO_MASK, last);
    // Each sample sees the mask texels SMALL_BLUR_REACH either way of it.
    vec2 n = ceil((hi - lo + 1.0) / float(SAMPLE_SPACING));
    if (!(n.x <= TILE_GRID_LIMIT && n.y <= TILE_GRID_LIMIT)) return 1.0;  // NaN too
    ivec2 start = ivec2(lo) + SMALL_BLUR_REACH;
    float found = 0.0;
    for (int j = 0; j < int(n.y) && found == 0.0; ++j) {
        for (int i = 0; i < int(n.x) && found == 0.0; ++i) {
            ivec2 texel = min(start + ivec2(i, j) * SAMPLE_SPACING, ivec2(last));
            vec4 f = texelFetch(maskField, texel, 0);
            if (f.r > 0.0 || f.g > 0.0) found = 1.0;
        }
    }
    return found;
}

// ---- how far the pixels of a layer-0 cell search ----
// Resting flowers fit a pixel's own cell and the eight around it, but the body's spring
// can carry a flower several cells away, and the pixels it then covers must still find
// it, or it is cut along cell lines. So for each layer-0 cell the table records, per
// layer and axis, the furthest that any flower covering a pixel of the cell lies from
// the pixel's own cell, over every cell the spring could carry a flower from. A search
// that far finds them all, and where no flower reaches, there is no search.
const float SPAN_BASE = 128.0;  // a record packs (x + 1) + SPAN_BASE × (y + 1), 0 for none

ivec2 unpackSpan(int record) { return record == 0 ? ivec2(-1) : ivec2(record & 127, record >> 7) - 1; }

vec3 tileSpans(vec2 tile, CellTable t, float px) {
    vec3 record = vec3(0.0);
    for (int layer = 0; layer < 3; ++layer) {
        if (!t.live[layer]) continue;
        float edge = t.cell[layer];
        // The cells of this layer that the tile's pixels belong to, and one more each way
        // for rounding.
        vec2 own0 = floor(tile * t.cell[0] / edge) - 1.0;
        vec2 own1 = floor((tile + 1.0) * t.cell[0] / edge) + 1.0;
        vec2 carry = vec2(heldSpan(carrySpan(edge), SPAN_LIMIT));
        vec2 first = own0 - carry, last = own1 + carry;
        vec2 need = vec2(-1.0);
        for (float y = first.y; y <= last.y; y += 1.0) {
            for (float x = first.x; x <= last.x; x += 1.0) {
                vec2 id = vec2(x, y);
                vec4 f = cellFlower(layer, id, edge, px);
                if (f.z < 1.5 * px) continue;
                float reach = f.z * FLOWER_REACH;
                vec2 lo = max(floor((f.xy - reach) / edge), own0);
                vec2 hi = min(floor((f.xy + reach) / edge), own1);
                if (any(greaterThan(lo, hi))) continue;
                need = max(need, max(abs(id - lo), abs(id - hi)));
            }
        }
        if (need.x >= 0.0) {
            need = min(need, float(SPAN_LIMIT));
            record[layer] = need.x + 1.0 + SPAN_BASE * (need.y + 1.0);
        }
    }
    return record;
}

// Where a branch depends on the pixel, a GPU runs it whenever any pixel of a group takes
// it, and llvmpipe runs an `if` for every pixel whatever it decides. A loop at least ends
// once the last pixel of its group has stopped, so work that only some texels need sits
// in a loop that runs once for them and not at all for the others ("once" below).

vec4 fxPre(vec2 uv) {
    ivec2 size = ivec2(round(1.0 / preTexel));
    float px = PX();
    CellTable t = cellTableFor(size, px);
    ivec2 texel = ivec2(gl_FragCoord.xy);
    if (texel.y == 0) {
        if (texel.x == 0) return vec4(resolution, Flower_Size, t.fits ? TABLE_MARK : 0.0);
        float liveLayers = (t.live[0] ? 1.0 : 0.0) + (t.live[1] ? 2.0 : 0.0) + (t.live[2] ? 4.0 : 0.0);
        if (texel.x == 1) return vec4(t.cell[0], t.cell[1], t.cell[2], liveLayers);
        if (texel.x == 2) return vec4(float(t.first[0]), float(t.first[1]), float(t.first[2]), float(t.searches));
        if (texel.x == 3) return vec4(float(t.cells[0].x), float(t.cells[1].x), float(t.cells[2].x), float(t.tiles.x));
        if (texel.x == 4) return vec4(float(t.cells[0].y), float(t.cells[1].y), float(t.cells[2].y), float(t.tiles.y));
        if (texel.x == 5)
            return vec4(float(t.margin[0].x), float(t.margin[1].x), float(t.margin[2].x), t.carried ? TABLE_MARK : 0.0);
        if (texel.x == 6) return vec4(float(t.margin[0].y), float(t.margin[1].y), float(t.margin[2].y), 0.0);
        // Per layer, the texel index of cell id (0, 0).
        if (texel.x == 7) {
            vec4 origin = vec4(0.0);
            for (int l = 0; l < 3; ++l) origin[l] = float(t.first[l] + t.margin[l].y * t.cells[l].x + t.margin[l].x);
            return origin;
        }
        return vec4(0.0);
    }

    // The layer and cell of this texel. The layer stays a value worked out here rather
    // than a constant the compiler could fold into the hashes' arithmetic: folded, it
    // changes their rounding, and some cells would get other flowers than a pass that
    // worked each cell out per pixel (the golden pictures are such a pass's) gives them.
    int index = texel.y * size.x + texel.x;
    int layer = -1;
    ivec2 cell = ivec2(0);
    for (int l = 0; l < 3; ++l) {
        int within = index - t.first[l];
        if (layer < 0 && within >= 0 && within < t.cells[l].x * t.cells[l].y) {
            layer = l;
            cell = ivec2(within % t.cells[l].x, within / t.cells[l].x);
        }
    }
    vec4 flower = vec4(0.0);
    int once = layer >= 0 ? 1 : 0;
    for (int i = 0; i < once; ++i) flower = cellFlower(layer, vec2(cell - t.margin[layer]), t.cell[layer], px);

    // A search record: the mask test spares the search for the flowers where none can be.
    int within = index - t.searches;
    int searchOnce = layer < 0 && within >= 0 && within < t.tiles.x * t.tiles.y ? 1 : 0;
    for (int i = 0; i < searchOnce; ++i) {
        vec2 tile = vec2(within % t.tiles.x, within / t.tiles.x);
        if (tileReached(tile, t.cell[0]) > 0.5) flower = vec4(tileSpans(tile, t, px), 0.0);
    }
    return flower;
}

void main() {
    vec2 uv = i_uv / maxUV;
    vec2 P = toP(uv);
    float px = PX();
    vec4 F = field(uv);
    float body = maskAt(uv);

    // This frame's cell table, when the pre pass made it for this picture.
    ivec2 tableSize = textureSize(preTex, 0);
    int widthBits = findMSB(tableSize.x);
    const int stampRow = 0;
    vec4 stamp = texelFetch(preTex, ivec2(0, stampRow), 0);
    bool fromTable = stamp.w == TABLE_MARK && stamp.xy == resolution && stamp.z == Flower_Size;
    vec4 edges = texelFetch(preTex, ivec2(1, stampRow), 0);
    vec4 firsts = texelFetch(preTex, ivec2(2, stampRow), 0);
    vec4 columns = texelFetch(preTex, ivec2(3, stampRow), 0);
    vec4 rows = texelFetch(preTex, ivec2(4, stampRow), 0);
    vec4 marginsX = texelFetch(preTex, ivec2(5, stampRow), 0);
    vec4 marginsY = texelFetch(preTex, ivec2(6, stampRow), 0);
    float cellOfLayer[3] = float[3](edges.x, edges.y, edges.z);
    int liveLayers = fromTable ? int(edges.w) : 0;
    int first[3] = int[3](int(firsts.x), int(firsts.y), int(firsts.z));
    ivec2 cells[3] = ivec2[3](ivec2(columns.x, rows.x), ivec2(columns.y, rows.y), ivec2(columns.z, rows.z));
    ivec2 margin[3] = ivec2[3](ivec2(marginsX.x, marginsY.x), ivec2(marginsX.y, marginsY.y), ivec2(marginsX.z, marginsY.z));

    // How far this pixel searches each layer. Far from the person nothing can appear: no
    // body, and no flower reaches this far. Without a table every pixel searches.
    ivec3 spans = ivec3(0);
    if ((liveLayers & 1) != 0) {
        ivec2 own = ivec2(floor(P / cellOfLayer[0]));
        ivec2 tiles = ivec2(columns.w, rows.w);
        spans = ivec3(texelFetch(preTex, cellTexel(own, int(firsts.w), tiles, ivec2(0), widthBits), 0).xyz);
    }
    bool flowersNear = !fromTable || any(notEqual(spans, ivec3(0)));
    if (body < FAR_LEVEL && !flowersNear) {
        fragColor = vec4(0.0);
        return;
    }

    int pal = int(Palette + 0.5);

    // The performer, recoloured by a palette gradient over its luma. Outside the mask the
    // result is transparent: the effect replaces the input picture.
    vec3 src = srcRGB(uv);
    vec3 c1 = bpal(pal, 1);
    vec3 c3 = bpal(pal, 3);
    vec3 c4 = bpal(pal, 4);
    vec3 tint = grad4(luma(src), c3 * 0.15, c3 * 0.85, c1, mix(c4, vec3(1.0), 0.3));
    vec3 base = mix(src, tint, Body_Tint);
    vec4 col = vec4(base * body, body);

    // Larger flowers below, smaller ones over them. The fixed visiting order (layer, then
    // row, then column) makes the stacking the same for every pixel, so overlaps never flip
    // across cell borders.
    //
    // From the table, the candidates that reach this pixel are first marked, one bit each
    // (in visiting order, so the bits count up in stacking order), then only those are
    // drawn. A GPU (and llvmpipe, which shades groups of pixels together) steps through a
    // loop until the last pixel of its group is done, so work inside the candidate loop is
    // paid for every candidate of the group: the marking loop only reads a texel per
    // candidate. llvmpipe also runs the body of every loop at least once, with no pixel
    // enabled where none enters it, so code a frame does not need still costs it: the
    // effect builds this shader twice and picks per frame (Petla::UseMainVariant).
#ifdef PETLA_FROM_TABLE
    // The build for frames whose table holds every cell a pixel searches (its margins
    // cover all the spring can carry): marks for all three layers, then one drawing loop
    // over them. A search wider than MASK_BITS candidates marks and draws MASK_BITS of them
    // at a time, in visiting order. The margins being that wide, a cell's texel needs no
    // clamp: its index counts on from the layer's cell (0, 0). Per-layer values sit in
    // vectors rather than arrays, which llvmpipe indexes through memory.
    vec3 cellEdge = edges.xyz;
    ivec3 columnCount = ivec3(columns.xyz);
    ivec3 origin = ivec3(texelFetch(preTex, ivec2(7, stampRow), 0).xyz);
    bool carried = marginsX.w == TABLE_MARK;
    int layers = fromTable && carried && flowersNear ? 3 : 0;
    ivec3 spanX = ivec3(0), spanY = ivec3(-1);  // no rows: nothing to search
    for (int l = 0; l < layers; ++l) {
        ivec2 span = unpackSpan(spans[l]);
        if ((liveLayers & (1 << l)) == 0 || span.x < 0) continue;
        spanX[l] = span.x;
        spanY[l] = span.y;
    }
    // Where the next round of marks starts: a layer, and a candidate of its visiting order.
    int layer = 0, next = 0;
    while (layer < layers) {
        uvec3 marks = uvec3(0u);
        ivec3 markBase = ivec3(0);  // the candidate of each layer's bit 0
        for (int l = layer; l < 3; ++l) {
            ivec2 span = ivec2(spanX[l], spanY[l]);
            int side = 2 * span.x + 1;
            int candidates = side * (2 * span.y + 1);
            int start = l == layer ? next : 0;
            int end = min(candidates, start + MASK_BITS);
            markBase[l] = start;
            ivec2 own = ivec2(floor(P / cellEdge[l]));
            ivec2 o = ivec2(start % side, start / side) - span;
            uint m = 0u;
            for (int k = start; k < end; ++k) {
                ivec2 id = own + o;
                vec4 f = texelFetch(preTex, tableTexel(origin[l] + id.y * columnCount[l] + id.x, widthBits), 0);
                vec2 d = P - f.xy;
                if (f.z >= 1.5 * px && dot(d, d) <= f.z * f.z * (FLOWER_REACH * FLOWER_REACH))
                    m |= 1u << uint(k - start);
                o.x += 1;
                if (o.x > span.x) o = ivec2(-span.x, o.y + 1);
            }
            marks[l] = m;
            if (end < candidates) {
                layer = l;
                next = end;
                break;
            }
            layer = l + 1;
            next = 0;
        }
        while (any(notEqual(marks, uvec3(0u)))) {
            int l = marks.x != 0u ? 0 : (marks.y != 0u ? 1 : 2);
            uint m = marks[l];
            int k = markBase[l] + findLSB(m);
            marks[l] = m & (m - 1u);
            ivec2 span = ivec2(spanX[l], spanY[l]);
            int side = 2 * span.x + 1;
            ivec2 id = ivec2(floor(P / cellEdge[l])) + ivec2(k % side, k / side) - span;
            vec4 f = texelFetch(preTex, tableTexel(origin[l] + id.y * columnCount[l] + id.x, widthBits), 0);
            vec3 h = hash32(vec2(id) + float(l) * 37.17);
            col = over(drawFlower(P - f.xy, f.z, h, pal, flowerRotation(h), px, Petal_Detail, body), col);
        }
    }
#else
    // The full build: besides the table's frames, a table with resting margins (a search
    // beyond them works the cells it lacks out in place) and frames without a table (every
    // pixel works out every flower within the spring's reach). A search wider than a mask
    // holds draws every candidate in order as it searches. One drawing loop serves all of
    // them, so the flower code is written once.
    int layers = fromTable ? (liveLayers != 0 && flowersNear ? 3 : 0) : 3;
    for (int layer = 0; layer < layers; ++layer) {
        float cell = fromTable ? cellOfLayer[layer] : layerCell(layer);
        bool live = fromTable ? (liveLayers & (1 << layer)) != 0 : layerLive(cell, px);
        ivec2 span = fromTable ? unpackSpan(spans[layer]) : heldSpan(carrySpan(cell), MASK_SPAN);
        if (!live || span.x < 0) continue;
        ivec2 own = ivec2(floor(P / cell));
        ivec2 held = fromTable ? cells[layer] : ivec2(0);
        int side = 2 * span.x + 1;
        bool masked = fromTable && span.x <= MASK_SPAN && span.y <= MASK_SPAN;

        uint marks = 0u;
        int markRows = masked ? span.y : -1;
        for (int oy = -markRows; oy <= markRows; ++oy) {
            for (int ox = -span.x; ox <= span.x; ++ox) {
                ivec2 texel = cellTexel(own + ivec2(ox, oy), first[layer], held, margin[layer], widthBits);
                vec4 f = texelFetch(preTex, texel, 0);
                if (f.z < 1.5 * px) continue;
                vec2 d = P - f.xy;
                if (dot(d, d) > f.z * f.z * (FLOWER_REACH * FLOWER_REACH)) continue;
                marks |= 1u << uint((oy + span.y) * side + ox + span.x);
            }
        }

        int direct = masked ? 0 : side * (2 * span.y + 1);
        int next = 0;
        while (marks != 0u || next < direct) {
            int k = next;
            if (marks != 0u) {
                k = findLSB(marks);
                marks &= marks - 1u;
            } else {
                ++next;
            }
            ivec2 id = own + ivec2(k % side - span.x, k / side - span.y);
            ivec2 c = id + margin[layer];
            bool inTable = all(greaterThanEqual(c, ivec2(0))) && all(lessThan(c, held));
            vec4 f = vec4(0.0);
            if (inTable) f = texelFetch(preTex, cellTexel(id, first[layer], held, margin[layer], widthBits), 0);
            int workOnce = inTable ? 0 : 1;
            for (int i = 0; i < workOnce; ++i) f = cellFlower(layer, vec2(id), cell, px);
            if (f.z < 1.5 * px) continue;
            vec2 d = P - f.xy;
            if (dot(d, d) > f.z * f.z * (FLOWER_REACH * FLOWER_REACH)) continue;
            vec3 h = hash32(vec2(id) + float(layer) * 37.17);
            col = over(drawFlower(d, f.z, h, pal, flowerRotation(h), px, Petal_Detail, body), col);
        }
    }
#endif

    fragColor = safePM(vol3DPM(col, uv, Volume_3D));
}
