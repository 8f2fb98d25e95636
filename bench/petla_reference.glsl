// The flower shader as it was before its speed work (every candidate worked out and drawn
// inside the 27-candidate loop, the far-pixel skip on the wide blur alone): the
// yardstick bench_flowers measures the flower pass against, in the same run. It is the
// shipped flowers (shaders/flower.glsl, after the flower table's defines) under this search
// of its own, which every pixel runs instead of the quads.
//
// The tests take it as their plain per-pixel oracle, defining ahead of it:
// - REFERENCE_FAR_SKIP 0, so that no pixel is skipped, however far from the person;
// - REFERENCE_SEARCH(layer), the cells searched on each side of the pixel's own cell along
//   each axis, as an ivec2, to reach as far as the body's spring can carry a flower.

#ifndef REFERENCE_FAR_SKIP
#define REFERENCE_FAR_SKIP 1
#endif
#ifndef REFERENCE_SEARCH
#define REFERENCE_SEARCH(layer) ivec2(1)
#endif

void main() {
    vec2 uv = i_uv / maxUV;
    vec2 P = toP(uv);
    float px = PX();
    vec4 F = field(uv);
    float body = maskAt(uv);

#if REFERENCE_FAR_SKIP
    // Far from the person nothing can appear: no body, and no flower can spill this far.
    if (F.b < 0.002 && body < 0.002) {
        fragColor = vec4(0.0);
        return;
    }
#endif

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

    // Larger flowers below, smaller ones over them. The fixed loop order (layer, then row,
    // then column) makes the stacking the same for every pixel, so overlaps never flip
    // across cell borders.
    for (int layer = 0; layer < 3; ++layer) {
        float cell = layerCell(layer);
        vec2 id0 = floor(P / cell);
        ivec2 search = REFERENCE_SEARCH(layer);
        for (int oy = -search.y; oy <= search.y; ++oy) {
            for (int ox = -search.x; ox <= search.x; ++ox) {
                vec2 id = id0 + vec2(float(ox), float(oy));
                vec4 f = cellFlower(layer, id, cell, px);
                if (f.z <= 0.0) continue;
                vec2 d = P - f.xy;
                if (dot(d, d) > f.z * f.z * (FLOWER_REACH * FLOWER_REACH)) continue;
                vec3 h = hash32(id + float(layer) * FLOWER_LAYER_HASH);
                col = over(drawFlower(d, f.z, h, pal, flowerRotation(h), px, Petal_Detail, body), col);
            }
        }
    }

    fragColor = safePM(vol3DPM(col, uv, Volume_3D));
}
