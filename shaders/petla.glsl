// The stages that draw Vyr Petla's flowers (flower.glsl draws one): the cells' table, the
// quads and each pixel.

const float FAR_LEVEL = 0.002;  // mask below this and no flower over the pixel: transparent

// ---- the flowers as quads ----
// One instanced quad per cell of each layer that a flower could be carried from into the
// picture (Petla::SpriteCount works the cells out): the instances run through each layer's
// cells row after row, layer after layer, so the quads are drawn, each `over` the ones
// before, in the stacking order. Larger flowers lie below smaller ones; within a layer a
// flower in a higher row lies over one in a lower, and in the same row the one further
// right over the one further left. The order is the same for every pixel, so overlaps never
// flip across cell borders.

#if defined(FX_SPRITE_TABLE) || defined(FX_SPRITE_VERTEX)
// Per layer: the id of its first cell (x, y), its columns, and its first instance.
uniform vec4 flowerCells0;
uniform vec4 flowerCells1;
uniform vec4 flowerCells2;

// The layer and cell of instance `instance`.
int flowerLayer(int instance) {
    return instance >= int(flowerCells2.w) ? 2 : (instance >= int(flowerCells1.w) ? 1 : 0);
}
vec2 flowerCell(int instance, int layer) {
    vec4 cells = layer == 2 ? flowerCells2 : (layer == 1 ? flowerCells1 : flowerCells0);
    int within = instance - int(cells.w);
    int columns = int(cells.z);
    return cells.xy + vec2(float(within % columns), float(within / columns));
}
#endif

#ifdef FX_SPRITE_TABLE
// Each cell's flower, worked out once per frame in a fragment stage, as a pixel of the
// plain per-pixel form works it out: the field reads filter alike there and nowhere else.
// The layer is worked out from the texel rather than being a constant the compiler could
// fold into the hashes' arithmetic: folded, it would change their rounding, and some cells
// would get other flowers.
vec4 fxSpriteTable(int instance) {
    int layer = flowerLayer(instance);
    return cellFlower(layer, flowerCell(instance, layer), layerCell(layer), PX());
}
#endif

#ifdef FX_SPRITE_VERTEX
flat out vec4 flower;  // centre (P units), radius, layer
flat out vec2 flowerId;

// Beyond the clip volume: a quad with all four corners here has no area and no pixel.
const vec4 NOWHERE = vec4(-2.0, -2.0, 0.0, 1.0);

// The quad covers what the flower draws: its petals end at R plus the anti-aliasing width
// (AA_PIXELS), its shadow SHADOW_WIDTH R past the petal outline, so beyond the larger of the
// two drawFlower gives transparent black exactly, however the petals lie. Half a pixel more
// keeps the rasteriser's rounding of the corners off that edge; never more than the
// FLOWER_REACH. A cell without a flower this frame, or whose flower lies wholly outside
// the picture, collapses.
vec4 fxSpriteVertex(int instance, ivec2 corner) {
    vec4 f = spriteTableAt(instance);
    float px = PX();
    float drawn = max(f.z + AA_PIXELS * px, f.z * (1.0 + SHADOW_WIDTH)) + 0.5 * px;
    float reach = min(f.z * FLOWER_REACH, drawn);
    if (f.z <= 0.0 || any(lessThan(f.xy + reach, vec2(0.0))) ||
        any(greaterThan(f.xy - reach, vec2(ASPECT(), 1.0))))
        return NOWHERE;
    int layer = flowerLayer(instance);
    flower = vec4(f.xy, f.z, float(layer));
    flowerId = flowerCell(instance, layer);
    return fxSpriteClip(toUV(f.xy + (vec2(corner) * 2.0 - 1.0) * reach), corner);
}
#endif

#ifdef FX_SPRITE_FRAGMENT
flat in vec4 flower;
flat in vec2 flowerId;

vec4 fxSprite(vec2 uv) {
    vec2 d = toP(uv) - flower.xy;
    float R = flower.z;
    if (dot(d, d) > R * R * (FLOWER_REACH * FLOWER_REACH)) return vec4(0.0);
    vec3 h = hash32(flowerId + flower.w * FLOWER_LAYER_HASH);
    return drawFlower(d, R, h, int(Palette + 0.5), flowerRotation(h), PX(), Petal_Detail, maskAt(uv));
}
#endif

// ---- each pixel ----
// The tinted body under the flowers the quads left here. Where there is neither, the
// pixel stays transparent.
void main() {
    vec2 uv = i_uv / maxUV;
    float body = maskAt(uv);
    vec4 flowers = spriteAt(uv);
    if (body < FAR_LEVEL && flowers == vec4(0.0)) {
        fragColor = vec4(0.0);
        return;
    }

    // The performer, recoloured by a palette gradient over its luma. Outside the mask the
    // result is transparent: the effect replaces the input picture.
    int pal = int(Palette + 0.5);
    vec3 src = srcRGB(uv);
    vec3 c1 = bpal(pal, 1);
    vec3 c3 = bpal(pal, 3);
    vec3 c4 = bpal(pal, 4);
    vec3 tint = grad4(luma(src), c3 * 0.15, c3 * 0.85, c1, mix(c4, vec3(1.0), 0.3));
    vec3 base = mix(src, tint, Body_Tint);
    vec4 col = over(flowers, vec4(base * body, body));

#ifdef PETLA_FLAT
    fragColor = safePM(col);  // Volume_3D is off (Petla::UseMainVariant)
#else
    fragColor = safePM(vol3DPM(col, uv, Volume_3D));
#endif
}
