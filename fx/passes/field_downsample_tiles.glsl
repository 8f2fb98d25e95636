#version 410 core
// The field tiles the downsample draws (mask_downsample.glsl): where its taps can read a
// working input that holds anything, and where the state it marks can be away from rest.
// - Input: a field texel's four taps lie a quarter texel either side of its centre, in
//   the working input at clamp(p × maxUV) half a texel inside the picture, and a bilinear
//   tap at t texels (centres at whole numbers) reads floor(t) and floor(t) + 1. Over a
//   tile's taps, with half a texel more either way for rounding, that is the working
//   input's texels floor(q × size − 1) to floor(q × size) + 1, which are tested against
//   the boxes of the tiles of the working input (input_tile_lists.glsl b).
// - State: the stabilised field, the physics and its companion and the motion history
//   are away from rest only inside the tiles their passes drew last frame.
// Listed as FX_PASS_DOWNSAMPLE (fx/tile_lists.glsl); where it is drawn only to bring a
// tile back to rest, that draw writes the zeros and the empty marks the formula gives.
out vec4 fragColor;

uniform sampler2D boxTex;        // per tile of the working input: b its box
uniform sampler2D fieldLists;    // last frame's field lists: g the passes drawn
uniform sampler2D workingInput;  // only its size: the taps are placed in it
uniform vec2 inputTexels;        // the size of the working input's tile grid, in texels
uniform vec2 maxUV;
uniform vec2 fieldTexel;
uniform float wholeInput;  // 1: the downsample can write anything anywhere

// The working input's texels the taps of field texels lo..hi − 1 can read, along one
// axis; as mask_downsample.glsl places them.
ivec2 tapTexels( int lo, int hi, float texel, float maxUv, float size, int grid )
{
	float halfTexel = 0.5 / size;
	float top = max( min( maxUv, 1.0 ) - halfTexel, halfTexel );
	float first = clamp( ( float( lo ) + 0.25 ) * texel * maxUv, halfTexel, top );
	float last = clamp( ( float( hi ) - 0.25 ) * texel * maxUv, halfTexel, top );
	return clamp( ivec2( floor( first * float( grid ) - 1.0 ), floor( last * float( grid ) ) + 1 ), 0, grid - 1 );
}

bool inputHeld( ivec2 lo, ivec2 hi )
{
	ivec2 grid = ivec2( inputTexels );
	vec2 size = vec2( textureSize( workingInput, 0 ) );
	ivec2 x = tapTexels( lo.x, hi.x, fieldTexel.x, maxUV.x, size.x, grid.x );
	ivec2 y = tapTexels( lo.y, hi.y, fieldTexel.y, maxUV.y, size.y, grid.y );
	ivec4 taps = ivec4( x.x, y.x, x.y, y.y );
	bool held = false;
	for( int ty = taps.y / FX_TILE_SIDE; ty <= taps.w / FX_TILE_SIDE; ++ty )
	{
		for( int tx = taps.x / FX_TILE_SIDE; tx <= taps.z / FX_TILE_SIDE; ++tx )
		{
			ivec2 q = ivec2( tx, ty );
			held = held || boxMeets( unpackBox( texelFetch( boxTex, q, 0 ).b, q * FX_TILE_SIDE ), taps );
		}
	}
	return held;
}

void main()
{
	ivec2 t = ivec2( gl_FragCoord.xy );
	ivec2 lo = t * FX_TILE_SIDE;
	ivec2 hi = min( lo + FX_TILE_SIDE, ivec2( round( 1.0 / fieldTexel ) ) );
	bool needed = wholeInput > 0.5 || ( uint( texelFetch( fieldLists, t, 0 ).g ) & uint( FX_STATE_PASSES ) ) != 0u;
	if( !needed )
		needed = inputHeld( lo, hi );
	fragColor = vec4( tileListed( t, needed ? uint( FX_PASS_DOWNSAMPLE ) : 0u ), 0.0, 0.0 );
}
