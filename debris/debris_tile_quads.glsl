#version 410 core
// One quad per tile of the output, drawn instanced: instance k is tile (k mod columns,
// k div columns) of the tile lists. Tiles that list no piece collapse to a point outside
// the view, so the fragment stage never runs there. A software rasteriser runs a shader's
// every branch, masked, for every pixel it shades, a loop's body at least once: drawing
// the piece walk only where a piece is listed is what spares the rest of the output
// that cost.
uniform sampler2D tileTex;  // per tile: the pieces that can reach it, 24 bits a channel
uniform vec2 viewSize;      // the output's pixels
uniform int tileSize;       // pixels along a tile's side

flat out uvec4 listed;

// Beyond the clip volume: a quad with all four corners here has no area and no pixel.
const vec4 kNowhere = vec4( -2.0, -2.0, 0.0, 1.0 );

void main()
{
	int columns = textureSize( tileTex, 0 ).x;
	ivec2 tile = ivec2( gl_InstanceID % columns, gl_InstanceID / columns );
	listed = uvec4( texelFetch( tileTex, tile, 0 ) );
	// A triangle strip: corners (0, 0), (1, 0), (0, 1), (1, 1). Tiles of the last row and
	// column stop at the output's edge, so no pixel outside the viewport is drawn.
	ivec2 corner = ivec2( gl_VertexID & 1, gl_VertexID >> 1 );
	vec2 pixel = min( vec2( ( tile + corner ) * tileSize ), viewSize );
	gl_Position = listed != uvec4( 0u ) ? vec4( pixel / viewSize * 2.0 - 1.0, 0.0, 1.0 ) : kNowhere;
}
