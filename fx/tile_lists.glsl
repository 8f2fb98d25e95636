// The end of every finder of a TileGrid's lists (fx/TileGrid.h): for a tile whose passes
// `needed` must draw this frame, (needed, drawn), the r and g of its texel of the lists.
// Drawn are these, last frame's (whose draw now writes the rest value the formula gives
// there, so every target is at rest outside the tiles its pass listed) and `everyTile`.

uniform sampler2D lastTex;  // last frame's lists
uniform float everyTile;    // the passes drawn over every tile this frame

vec2 tileListed( ivec2 tile, uint needed )
{
	uint drawn = needed | uint( texelFetch( lastTex, tile, 0 ).r ) | uint( everyTile );
	return vec2( float( needed ), float( drawn ) );
}
