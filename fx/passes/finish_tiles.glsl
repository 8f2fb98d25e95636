#version 410 core
// Where the main draw's finish can write anything but transparent black, per tile of the
// main draw: one texel per tile, r = 1 where a pixel of the tile can read the input with
// alpha above zero (the effect's mask there can be more than nothing). The tiles the
// sprites cover are added after this pass (MainPass), by the sprites' own quads.
//
// A pixel reads the input bilinearly at its centre, half a texel inside the content
// (fxInputCoord of the library); the texels of every such read across the tile lie in
// the rectangle between the footprints of its first and last pixel, taken one texel wider
// on every side so that no rounding of the coordinate can reach past it. Any texel there
// whose alpha is above zero, or not a number, marks the tile.
out vec4 fragColor;

uniform sampler2D inputTexture;
uniform vec2 maxUV;
uniform vec2 viewSize;  // the main draw's pixels

vec2 inputCoord( vec2 p )
{
	vec2 halfTexel = 0.5 / vec2( textureSize( inputTexture, 0 ) );
	vec2 top = max( min( maxUV, vec2( 1.0 ) ) - halfTexel, halfTexel );
	return clamp( p * maxUV, halfTexel, top );
}

void main()
{
	ivec2 tile = ivec2( gl_FragCoord.xy );
	vec2 first = ( vec2( tile * FX_TILE_SIDE ) + 0.5 ) / viewSize;
	vec2 last = ( min( vec2( ( tile + 1 ) * FX_TILE_SIDE ), viewSize ) - 0.5 ) / viewSize;
	ivec2 size = textureSize( inputTexture, 0 );
	ivec2 lo = ivec2( floor( inputCoord( first ) * vec2( size ) - 0.5 ) ) - 1;
	ivec2 hi = ivec2( floor( inputCoord( last ) * vec2( size ) - 0.5 ) ) + 2;
	lo = clamp( lo, ivec2( 0 ), size - 1 );
	hi = clamp( hi, ivec2( 0 ), size - 1 );
	// Two by two texels a read: the gather at the corner they share.
	vec2 texel = 1.0 / vec2( size );
	bool present = false;
	for( int y = lo.y; y <= hi.y; y += 2 )
		for( int x = lo.x; x <= hi.x; x += 2 )
		{
			vec4 alpha = textureGather( inputTexture, vec2( x + 1, y + 1 ) * texel, 3 );
			present = present || !all( lessThanEqual( alpha, vec4( 0.0 ) ) );
		}
	fragColor = vec4( present ? 1.0 : 0.0, 0.0, 0.0, 0.0 );
}
