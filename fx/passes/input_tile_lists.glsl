#version 410 core
// The passes of the "stab" group each tile needs, from the boxes of the tiles around it
// (input_tiles.glsl), and where the working input can hold anything:
// - input stabiliser: the grid texels the picture reaches, and FX_STABILISER_REACH texels
//   around its last output (its bilinear read of it);
// - reveal history: FX_REVEAL_REACH texels around what the stabiliser can write (this
//   frame's and last frame's picture, 3 × 3 taps) and FX_TRAIL_REACH around the last
//   trail (taps 2 apart).
// Every box stays within a tile of its own, so the eight tiles around are enough.
// r and g as every list (fx/tile_lists.glsl); b = the box of this tile where the working
// input can hold anything (the stabiliser's output, or the picture as it is), for the
// downsample.
out vec4 fragColor;

uniform sampler2D boxTex;   // the boxes found per tile
uniform vec2 gridTexels;
uniform float stabilising;  // 1: the stabiliser runs; 0: the picture goes to the fields as it is
uniform float revealing;    // 1: the reveal history runs

void main()
{
	ivec2 t = ivec2( gl_FragCoord.xy );
	ivec2 lastTile = textureSize( boxTex, 0 ) - 1;
	ivec2 lo = t * FX_TILE_SIDE;
	ivec4 here = ivec4( lo, min( lo + FX_TILE_SIDE, ivec2( gridTexels ) ) - 1 );
	bool steadied = stabilising > 0.5, reveal = revealing > 0.5;
	uint needed = 0u;
	ivec4 holds = kNoBox;
	for( int dy = -1; dy <= 1; ++dy )
	{
		for( int dx = -1; dx <= 1; ++dx )
		{
			ivec2 q = t + ivec2( dx, dy );
			if( any( lessThan( q, ivec2( 0 ) ) ) || any( greaterThan( q, lastTile ) ) )
				continue;
			vec4 b = texelFetch( boxTex, q, 0 );
			ivec2 origin = q * FX_TILE_SIDE;
			ivec4 written = unpackBox( b.r, origin );
			if( steadied )
				written = boxUnion( written, boxGrow( unpackBox( b.g, origin ), FX_STABILISER_REACH ) );
			if( steadied && boxMeets( written, here ) )
				needed |= uint( FX_PASS_INPUT_STABILISER );
			ivec4 revealed = boxUnion( boxGrow( written, FX_REVEAL_REACH ), boxGrow( unpackBox( b.b, origin ), FX_TRAIL_REACH ) );
			if( reveal && boxMeets( revealed, here ) )
				needed |= uint( FX_PASS_REVEAL_HISTORY );
			holds = boxUnion( holds, boxMeet( written, here ) );
		}
	}
	fragColor = vec4( tileListed( t, needed ), packBox( holds, lo ), 0.0 );
}
