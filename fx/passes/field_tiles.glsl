#version 410 core
// Which of the field group's sources hold anything in each tile of the field: one texel
// per tile, the bits in r (whole numbers), the union of the marks the downsample left on
// every texel of the tile (mask_downsample.glsl). Only the tiles the downsample drew this
// frame are read: the others hold no marks. A loop with no rows costs a software
// rasteriser next to nothing, where a skipped branch would not.
out vec4 fragColor;

uniform sampler2D markTex;        // per field texel: bits over 255 in r
uniform sampler2D downsampleTex;  // the downsample's tiles: g drawn

void main()
{
	ivec2 tile = ivec2( gl_FragCoord.xy );
	ivec2 lo = tile * FX_TILE_SIDE;
	ivec2 hi = min( lo + FX_TILE_SIDE, textureSize( markTex, 0 ) );
	bool drawn = ( uint( texelFetch( downsampleTex, tile, 0 ).g ) & uint( FX_PASS_DOWNSAMPLE ) ) != 0u;
	int last = drawn ? hi.y : lo.y;
	uint bits = 0u;
	for( int y = lo.y; y < last; ++y )
		for( int x = lo.x; x < hi.x; ++x )
			bits |= uint( texelFetch( markTex, ivec2( x, y ), 0 ).r * 255.0 + 0.5 );
	fragColor = vec4( float( bits ), 0.0, 0.0, 0.0 );
}
