#version 410 core
// The passes of the "stab" group each tile needs, from the boxes of the tiles around it
// (input_tiles.glsl), and where the working input can hold anything:
// - input stabiliser: the grid texels the picture reaches, and one texel around its last
//   output (its bilinear read of it);
// - reveal history: one texel around what the stabiliser can write (this frame's and last
//   frame's picture, 3 × 3 taps) and two around the last trail (taps 2 apart), grown
//   together: within two texels of the stabiliser's reach, three of its last output.
// Every box stays within a tile of its own, so the eight tiles around are enough.
// r = the passes needed this frame; g = those drawn: these, last frame's (whose draw now
// writes the rest value the formula gives there) and `everyTile`; b = the box of this
// tile where the working input can hold anything (the stabiliser's output, or the
// picture as it is), for the downsample.
out vec4 fragColor;

uniform sampler2D boxTex;   // the boxes found per tile
uniform sampler2D lastTex;  // last frame's lists
uniform vec2 gridTexels;
uniform int tileSize;
uniform float stabilising;  // 1: the stabiliser runs; 0: the picture goes to the fields as it is
uniform float revealing;    // 1: the reveal history runs
uniform float everyTile;    // passes drawn over every tile this frame

// Passes, as InputTilesPass::Pass.
const uint kInputStabiliser = 1u, kRevealHistory = 2u;

void main()
{
	ivec2 t = ivec2( gl_FragCoord.xy );
	ivec2 lastTile = textureSize( boxTex, 0 ) - 1;
	ivec2 lo = t * tileSize;
	ivec4 here = ivec4( lo, min( lo + tileSize, ivec2( gridTexels ) ) - 1 );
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
			ivec2 origin = q * tileSize;
			ivec4 written = unpackBox( b.r, origin );
			if( steadied )
				written = boxUnion( written, boxGrow( unpackBox( b.g, origin ), 1 ) );
			if( steadied && boxMeets( written, here ) )
				needed |= kInputStabiliser;
			ivec4 revealed = boxGrow( boxUnion( written, boxGrow( unpackBox( b.b, origin ), 1 ) ), 1 );
			if( reveal && boxMeets( revealed, here ) )
				needed |= kRevealHistory;
			holds = boxUnion( holds, boxMeet( written, here ) );
		}
	}
	uint drawn = needed | uint( texelFetch( lastTex, t, 0 ).r ) | uint( everyTile );
	fragColor = vec4( float( needed ), float( drawn ), packBox( holds, lo ), 0.0 );
}
