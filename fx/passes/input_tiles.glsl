#version 410 core
// Where the working input and the state of the "stab" group hold anything: one texel per
// tile of the grid the group draws on (the input stabiliser's pair, or the host's picture
// when nothing steadies it), three boxes of grid texels (tile_boxes.glsl):
// r where this frame's host picture reaches, g where the stabiliser's last output has any
// alpha, b where the reveal history's last trail is above 0.
//
// Each texel of the host's picture is read by one tile: the grid's tile scaled to the
// picture's texels. What it reaches, in grid texels:
// - steadied (`stabilising` 1): the pair texels whose bilinear read of the picture can
//   take it in. The stabiliser writes transparent black where its read has no alpha and
//   its last output none, so only alpha counts. A pair texel u reads around
//   x = (u + 0.5) s − 0.5 picture texels (s = picture / grid), the texels floor(x) and
//   floor(x) + 1; half a texel more either way for rounding: picture texel i is read from
//   x in [i − 1.5, i + 1.5).
// - as it is (0): every channel counts (the motion history reads colour without alpha),
//   and the box covers the grid texels over the picture texels i − 0.75 to i + 1.75, so
//   that the column of any grid coordinate a bilinear tap taking texel i in can have.
// The state is read only in the tiles its pass drew last frame (`lastTex` g, last frame's
// lists) or draws whole this frame (`everyTile`), both of fx/tile_lists.glsl: anywhere
// else the pass left it at rest. A loop with no
// rows costs a software rasteriser next to nothing, where a skipped branch would not.
out vec4 fragColor;

uniform sampler2D inputTexture;  // the host's picture
uniform sampler2D prevTex;       // the input stabiliser's last output
uniform sampler2D histTex;       // the reveal history's last output
uniform vec2 gridTexels;         // the grid's size in texels
uniform float stabilising;       // 1: the stabiliser reads the picture; 0: the fields read it as it is
uniform float stateRead;         // bits: 1 the stabiliser's output exists, 2 the reveal's

// Division rounded down, for b > 0 and a > −4b (GLSL leaves negative quotients open).
int floorDiv( int a, int b ) { return ( a + 4 * b ) / b - 4; }
int ceilDiv( int a, int b ) { return floorDiv( a + b - 1, b ); }

// The grid texels that read picture texels from..to along one axis (picture n texels,
// grid g), as explained above.
ivec2 steadiedReach( int from, int to, int n, int g )
{
	return ivec2( ceilDiv( 2 * ( from - 1 ) * g - n, 2 * n ), ceilDiv( 2 * ( to + 2 ) * g - n, 2 * n ) - 1 );
}

ivec2 plainReach( int from, int to, int n, int g )
{
	return ivec2( floorDiv( ( 4 * from - 3 ) * g, 4 * n ), floorDiv( ( 4 * to + 7 ) * g, 4 * n ) );
}

// The columns and rows of a 2 × 2 block at (x, y) with anything in them, from what
// textureGather gives at its centre: (x, y + 1), (x + 1, y + 1), (x + 1, y), (x, y).
ivec4 blockBox( uvec4 held, int x, int y )
{
	bool left = ( held.w | held.x ) != 0u, right = ( held.z | held.y ) != 0u;
	bool below = ( held.w | held.z ) != 0u, above = ( held.x | held.y ) != 0u;
	return left || right ? ivec4( left ? x : x + 1, below ? y : y + 1, right ? x + 1 : x, above ? y + 1 : y ) : kNoBox;
}

// The boxes of the texels of lo..hi that hold anything, read when `read`, gathered four
// at a time (one function per test: textureGather takes its component as a constant).
// A range of odd length also reads the texel after its end, which only widens the box by
// a texel that is read anyway.
vec2 gatherAt( sampler2D s, int x, int y ) { return vec2( x + 1, y + 1 ) / vec2( textureSize( s, 0 ) ); }
uvec4 held( vec4 texels ) { return uvec4( notEqual( texels, vec4( 0.0 ) ) ); }

ivec4 redBox( sampler2D s, bool read, ivec2 lo, ivec2 hi )
{
	ivec4 box = kNoBox;
	for( int y = lo.y; y < ( read ? hi.y : lo.y ); y += 2 )
		for( int x = lo.x; x < hi.x; x += 2 )
			box = boxUnion( box, blockBox( held( textureGather( s, gatherAt( s, x, y ), 0 ) ), x, y ) );
	return box;
}

ivec4 alphaBox( sampler2D s, bool read, ivec2 lo, ivec2 hi )
{
	ivec4 box = kNoBox;
	for( int y = lo.y; y < ( read ? hi.y : lo.y ); y += 2 )
		for( int x = lo.x; x < hi.x; x += 2 )
			box = boxUnion( box, blockBox( held( textureGather( s, gatherAt( s, x, y ), 3 ) ), x, y ) );
	return box;
}

ivec4 anyBox( sampler2D s, bool read, ivec2 lo, ivec2 hi )
{
	ivec4 box = kNoBox;
	for( int y = lo.y; y < ( read ? hi.y : lo.y ); y += 2 )
	{
		for( int x = lo.x; x < hi.x; x += 2 )
		{
			vec2 at = gatherAt( s, x, y );
			uvec4 any = held( textureGather( s, at, 0 ) ) | held( textureGather( s, at, 1 ) ) |
			            held( textureGather( s, at, 2 ) ) | held( textureGather( s, at, 3 ) );
			box = boxUnion( box, blockBox( any, x, y ) );
		}
	}
	return box;
}

void main()
{
	ivec2 tile = ivec2( gl_FragCoord.xy );
	ivec2 grid = ivec2( gridTexels );
	ivec2 lo = tile * FX_TILE_SIDE;
	ivec2 hi = min( lo + FX_TILE_SIDE, grid );
	ivec2 picture = textureSize( inputTexture, 0 );
	bool steadied = stabilising > 0.5;
	// Columns and rows of the picture with anything in them; NaN counts as something.
	ivec2 from = lo * picture / grid, to = hi * picture / grid;
	ivec4 found = boxUnion( alphaBox( inputTexture, steadied, from, to ), anyBox( inputTexture, !steadied, from, to ) );
	ivec4 reach = kNoBox;
	if( !boxEmpty( found ) )
	{
		ivec2 rx = steadied ? steadiedReach( found.x, found.z, picture.x, grid.x ) : plainReach( found.x, found.z, picture.x, grid.x );
		ivec2 ry = steadied ? steadiedReach( found.y, found.w, picture.y, grid.y ) : plainReach( found.y, found.w, picture.y, grid.y );
		reach = boxMeet( ivec4( rx.x, ry.x, rx.y, ry.y ), ivec4( 0, 0, grid - 1 ) );
	}

	uint drawn = uint( texelFetch( lastTex, tile, 0 ).g ) | uint( everyTile );
	uint state = uint( stateRead );
	ivec4 prev = alphaBox( prevTex, ( state & drawn & uint( FX_PASS_INPUT_STABILISER ) ) != 0u, lo, hi );
	ivec4 trail = redBox( histTex, ( state & drawn & uint( FX_PASS_REVEAL_HISTORY ) ) != 0u, lo, hi );
	fragColor = vec4( packBox( reach, lo ), packBox( prev, lo ), packBox( trail, lo ), 0.0 );
}
