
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
// A flower shows only around a centre where the mask (r) or its small blur (g) is present,
// that is within CENTRE_TO_MASK field texels of the mask on each axis (the small blur has
// four taps each way, plus one for the filtering). The wide blur (b) is above zero only
// within WIDE_BLUR_REACH texels of the mask on each axis, so one b sample stands for every
// possible centre in a square of WIDE_BLUR_REACH - CENTRE_TO_MASK texels around it. The
// largest flower (layer 0, full presence, full size) reaches FLOWER_REACH × 0.85 of its
// cell edge from its centre: where that is more than one square, a grid of samples at
// most two square-widths apart covers the reach.
const float CENTRE_TO_MASK = 5.0;
const float WIDE_BLUR_REACH = 21.0;  // seven taps three texels apart
const float SAMPLE_COVER = WIDE_BLUR_REACH - CENTRE_TO_MASK;
const float LARGEST_REACH = FLOWER_REACH * 0.85;  // in units of the layer-0 cell edge
const float FAR_LEVEL = 0.002;  // wide blur below this: no person nearby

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

// ---- the cell table ----
// The pre pass writes one texel per cell that a pixel of the picture can visit: the layers'
// cell ids from -TABLE_MARGIN to floor(extent / cell) + TABLE_MARGIN on each axis (a pixel
// visits its own cell and the eight around it; the extra margin keeps rounding at the
// picture's edges inside), one layer's rows above the other's. The top row holds a stamp
// (the picture's aspect and the Flower_Size the table was made for) and the layout: the
// cell edges, which layers have flowers, and where their rows start. The main pass reads
// the layout from there rather than working it out again, so the two always agree, and
// draws flowers only from a table made for its own frame. The pixel size plays no part
// in the stamp: where the main pass draws at another size than the table was made for
// (a host's viewport below the smallest render size, or a reduced render scale whose
// target could not be had), the flowers are the same, only the 1.5-pixel limit is the
// table's.
const int TABLE_MARGIN = 2;
const int TABLE_BORDER = 2 * TABLE_MARGIN + 1;  // cells beyond floor(extent / cell)
// A layer whose largest flower (0.85 of the cell edge) is under the 1.5-pixel limit
// shows nothing and gets no rows; the small excess over 0.85 absorbs rounding.
const float LIVE_RADIUS = 0.86;

struct CellTable {
    float cell[3];   // cell edge of each layer, in P units
    bool live[3];
    ivec2 cells[3];  // columns, rows
    int row0[3];     // first row of each layer
};

// Where each layer's cells sit in a table of `size` texels, for the cell edges `cell`.
CellTable cellTableFor(float cell[3], ivec2 size, float px) {
    CellTable t;
    vec2 extent = vec2(ASPECT(), 1.0);
    float rows = 0.0;
    for (int layer = 0; layer < 3; ++layer) {
        t.cell[layer] = cell[layer];
        t.row0[layer] = int(rows);
        vec2 cells = floor(extent / cell[layer]) + float(TABLE_BORDER);
        // Compared as floats, before any conversion could overflow (NaN fails too).
        bool fits = cells.x <= float(size.x) && rows + cells.y <= float(size.y - 1);
        t.live[layer] = fits && cell[layer] * LIVE_RADIUS >= 1.5 * px;
        t.cells[layer] = t.live[layer] ? ivec2(cells) : ivec2(0);
        if (t.live[layer]) rows += cells.y;
    }
    return t;
}

// The cell edges: twice Flower_Size for layer 0, 0.62 and 0.4 of that for layers 1 and 2
// (larger flowers below, smaller ones over them). When the table cannot hold that many
// cells (a small Flower_Size on a picture more than about three times as wide as it is
// tall), all three grow by the same factor until it can: the flowers come out larger
// than asked rather than not at all.
float[3] cellEdges(ivec2 size) {
    const float layerScale[3] = float[3](1.0, 0.62, 0.4);
    float cell[3];
    for (int layer = 0; layer < 3; ++layer)
        cell[layer] = max(Flower_Size * 2.0 * layerScale[layer], MIN_CELL);
    // Layer 2 has the most columns; the rows of all three share the table's height.
    float wide = ASPECT() / (cell[2] * float(size.x - TABLE_BORDER - 1));
    float tall = (1.0 / cell[0] + 1.0 / cell[1] + 1.0 / cell[2]) / float(size.y - 2 - 3 * TABLE_BORDER);
    float grow = max(wide, tall);
    if (grow > 1.0)
        for (int layer = 0; layer < 3; ++layer) cell[layer] *= grow * 1.001;
    return cell;
}

const float TABLE_MARK = 1.0;
// The aspect may differ by the rounding of a reduced render size.
const float ASPECT_TOLERANCE = 0.01;

// Whether a flower may reach a pixel of the layer-0 cell `id`: wide-blur samples over the
// cell's square widened by the largest flower's reach (and a texel for the rounding of
// pixels onto cells), each standing for the centres within SAMPLE_COVER of it. Worked out
// once per layer-0 cell in the table, it spares each pixel far from the person a search.
const int TILE_GRID_LIMIT = 32;  // samples per axis; beyond, the cell is simply kept
float tileReached(vec2 id, float cell) {
    vec2 texelsPerP = vec2(1.0 / ASPECT(), 1.0) / fieldTexel;
    float reach = LARGEST_REACH * cell;
    vec2 lo = ((id * cell) - reach) * texelsPerP - 1.0;
    vec2 hi = (((id + 1.0) * cell) + reach) * texelsPerP + 1.0;
    float cover = SAMPLE_COVER - 0.5;
    // n samples, each in the middle of its n-th of the span, each cover no further than
    // `cover` either way.
    vec2 n = max(ceil((hi - lo) / (2.0 * cover)), 1.0);
    if (!(n.x <= float(TILE_GRID_LIMIT) && n.y <= float(TILE_GRID_LIMIT))) return 1.0;  // NaN too
    vec2 spacing = (hi - lo) / n;
    ivec2 last = textureSize(maskField, 0) - 1;
    float found = 0.0;
    for (int j = 0; j < int(n.y) && found == 0.0; ++j) {
        for (int i = 0; i < int(n.x) && found == 0.0; ++i) {
            ivec2 texel = clamp(ivec2(floor(lo + (vec2(float(i), float(j)) + 0.5) * spacing)), ivec2(0), last);
            if (texelFetch(maskField, texel, 0).b >= FAR_LEVEL) found = 1.0;
        }
    }
    return found;
}

// ---- flowers the spring carries out of reach ----
// A pixel looks for flowers in its own cell and the eight around it. A flower fits that
// neighbourhood when undisplaced (it reaches 1.0625 cells from a centre 0.2 to 0.8 into
// its cell), but the body's spring can carry it several cells away, and the pixels it
// then covers would not find it: it would be cut along cell lines. So each layer-0 cell
// also records, per layer, whether a flower near it is carried out of its neighbourhood;
// there the pixels look SEARCH_LIMIT cells around instead (a flower carried further
// still is cut where the wider search ends).
const int SEARCH_LIMIT = 2;

// Bit `layer` set when a flower of that layer, from a cell whose wide search could reach
// the pixels of the layer-0 cell `tile`, covers pixels more than one cell from its own.
int layersCarriedAway(vec2 tile, float cell[3], int liveLayers, float px) {
    int carried = 0;
    for (int layer = 0; layer < 3; ++layer) {
        if ((liveLayers & (1 << layer)) == 0) continue;
        float edge = cell[layer];
        // The cells of this layer that pixels of the tile belong to, widened by the search.
        vec2 first = floor(tile * cell[0] / edge) - float(SEARCH_LIMIT);
        vec2 last = floor((tile + 1.0) * cell[0] / edge) + float(SEARCH_LIMIT);
        bool away = false;
        for (float y = first.y; y <= last.y && !away; y += 1.0) {
            for (float x = first.x; x <= last.x && !away; x += 1.0) {
                vec2 id = vec2(x, y);
                vec4 f = cellFlower(layer, id, edge, px);
                float reach = f.z * FLOWER_REACH;
                vec2 lo = floor((f.xy - reach) / edge);
                vec2 hi = floor((f.xy + reach) / edge);
                away = f.z >= 1.5 * px && (any(lessThan(lo, id - 1.0)) || any(greaterThan(hi, id + 1.0)));
            }
        }
        if (away) carried |= 1 << layer;
    }
    return carried;
}

// How many cells around its own a pixel searches in `layer`, from its layer-0 cell's bits.
int searchRadius(int tileBits, int layer) { return (tileBits & (2 << layer)) != 0 ? SEARCH_LIMIT : 1; }

// Where a branch depends on the pixel, a GPU runs it whenever any pixel of a group takes
// it, and llvmpipe runs an `if` for every pixel whatever it decides. A loop at least ends
// once the last pixel of its group has stopped, so work that only some texels need sits
// in a loop that runs once for them and not at all for the others ("once" below).

vec4 fxPre(vec2 uv) {
    ivec2 size = ivec2(round(1.0 / preTexel));
    float px = PX();
    CellTable t = cellTableFor(cellEdges(size), size, px);
    ivec2 texel = ivec2(gl_FragCoord.xy);
    if (texel.y == size.y - 1) {
        if (texel.x == 0) return vec4(ASPECT(), Flower_Size, TABLE_MARK, 0.0);
        float liveLayers = (t.live[0] ? 1.0 : 0.0) + (t.live[1] ? 2.0 : 0.0) + (t.live[2] ? 4.0 : 0.0);
        if (texel.x == 1) return vec4(t.cell[0], t.cell[1], t.cell[2], liveLayers);
        if (texel.x == 2) return vec4(float(t.row0[0]), float(t.row0[1]), float(t.row0[2]), 0.0);
        return vec4(0.0);
    }

    // The layer and cell of this texel. The layer stays a value worked out here rather
    // than a constant the compiler could fold into the hashes' arithmetic: folded, it
    // changes their rounding, and some cells would get other flowers than a pass that
    // worked each cell out per pixel (the golden pictures are such a pass's) gives them.
    int layer = -1;
    ivec2 cell = ivec2(0);
    for (int l = 0; l < 3; ++l) {
        ivec2 c = texel - ivec2(0, t.row0[l]);
        if (layer < 0 && c.y >= 0 && c.y < t.cells[l].y && c.x < t.cells[l].x) {
            layer = l;
            cell = c;
        }
    }
    vec4 flower = vec4(0.0);
    int once = layer >= 0 ? 1 : 0;
    for (int i = 0; i < once; ++i) flower = cellFlower(layer, vec2(cell - TABLE_MARGIN), t.cell[layer], px);
    // Layer 0's records also tell whether any flower may reach into their cell (bit 0)
    // and which layers' flowers are carried out of their neighbourhood there (bits 1-3).
    int tileOnce = layer == 0 ? 1 : 0;
    for (int i = 0; i < tileOnce; ++i) flower.w = tileReached(vec2(cell - TABLE_MARGIN), t.cell[0]);
    int liveBits = (t.live[0] ? 1 : 0) + (t.live[1] ? 2 : 0) + (t.live[2] ? 4 : 0);
    int carriedOnce = layer == 0 && flower.w > 0.5 ? 1 : 0;
    for (int i = 0; i < carriedOnce; ++i)
        flower.w += float(2 * layersCarriedAway(vec2(cell - TABLE_MARGIN), t.cell, liveBits, px));
    return flower;
}

void main() {
    vec2 uv = i_uv / maxUV;
    vec2 P = toP(uv);
    float px = PX();
    vec4 F = field(uv);
    float body = maskAt(uv);

    // This frame's cell table, when the pre pass made it for this picture (otherwise
    // only the performer is drawn).
    ivec2 tableSize = textureSize(preTex, 0);
    ivec2 stampRow = ivec2(0, tableSize.y - 1);
    vec4 stamp = texelFetch(preTex, stampRow, 0);
    bool fromTable = stamp.z == TABLE_MARK && stamp.y == Flower_Size
                  && abs(stamp.x - ASPECT()) <= ASPECT_TOLERANCE * ASPECT();
    vec4 edges = texelFetch(preTex, stampRow + ivec2(1, 0), 0);
    vec4 rows = texelFetch(preTex, stampRow + ivec2(2, 0), 0);
    float cellOfLayer[3] = float[3](edges.x, edges.y, edges.z);
    int liveLayers = fromTable ? int(edges.w) : 0;
    ivec2 lastTexel = tableSize - 1;
    ivec2 tableOffset[3];
    for (int layer = 0; layer < 3; ++layer) tableOffset[layer] = ivec2(TABLE_MARGIN, TABLE_MARGIN + int(rows[layer]));

    // Far from the person nothing can appear: no body, and no flower reaches this far.
    ivec2 own = ivec2(floor(P / cellOfLayer[0])) + tableOffset[0];
    int tileBits = (liveLayers & 1) != 0 ? int(texelFetch(preTex, clamp(own, ivec2(0), lastTexel), 0).w) : 0;
    bool reached = (tileBits & 1) != 0;
    bool flowersNear = F.b >= FAR_LEVEL || reached;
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
    // First the candidates that reach this pixel are marked, one bit each in their layer's
    // mask (row × side + column, so the bits count up in stacking order), then only those
    // are drawn, layer by layer. A GPU (and llvmpipe, which shades groups of pixels
    // together) steps through a loop until the last pixel of its group is done, so work
    // inside the candidate loop is paid for every candidate of the group: from the table,
    // that loop only reads a texel per candidate. Masks rather than lists keep the pass
    // free of local arrays.
    int tableLayers = liveLayers != 0 && flowersNear ? 3 : 0;
    uvec3 reaching = uvec3(0u);  // per layer, bit row × side + column: the candidates that reach
    for (int layer = 0; layer < tableLayers; ++layer) {
        if ((liveLayers & (1 << layer)) == 0) continue;
        int r = searchRadius(tileBits, layer);
        int side = 2 * r + 1;
        ivec2 origin = ivec2(floor(P / cellOfLayer[layer])) + tableOffset[layer];
        uint marked = 0u;
        for (int oy = -r; oy <= r; ++oy) {
            for (int ox = -r; ox <= r; ++ox) {
                vec4 f = texelFetch(preTex, clamp(origin + ivec2(ox, oy), ivec2(0), lastTexel), 0);
                if (f.z < 1.5 * px) continue;
                vec2 d = P - f.xy;
                if (dot(d, d) > f.z * f.z * (FLOWER_REACH * FLOWER_REACH)) continue;
                marked |= 1u << uint((oy + r) * side + ox + r);
            }
        }
        reaching[layer] = marked;
    }
    while (any(notEqual(reaching, uvec3(0u)))) {
        int layer = reaching.x != 0u ? 0 : (reaching.y != 0u ? 1 : 2);
        uint marked = reaching[layer];
        int k = findLSB(marked);
        reaching[layer] = marked & (marked - 1u);
        int r = searchRadius(tileBits, layer);
        int side = 2 * r + 1;
        float cell = cellOfLayer[layer];
        vec2 id = floor(P / cell) + vec2(float(k % side - r), float(k / side - r));
        vec4 f = texelFetch(preTex, clamp(ivec2(id) + tableOffset[layer], ivec2(0), lastTexel), 0);
        vec3 h = hash32(id + float(layer) * 37.17);
        col = over(drawFlower(P - f.xy, f.z, h, pal, flowerRotation(h), px, Petal_Detail, body), col);
    }

    fragColor = safePM(vol3DPM(col, uv, Volume_3D));
}
