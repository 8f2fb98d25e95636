#version 410 core
// One quad per tile of a target, drawn instanced: instance k is tile (k mod columns,
// k div columns) of `tileTex`, which holds one texel per tile. A tile is drawn when its
// texel, read as whole numbers, shares a bit with `tileBits`; the others collapse to a
// point outside the view, so the fragment stage never runs there. A software rasteriser
// runs a shader's every branch, masked, for every pixel it shades, a loop's body at
// least once: drawing a pass only over the tiles where it can write anything is what
// spares the rest of the target that cost. With `tileSize` 0 there is no tile texture:
// one instance covers the whole view. With `tileList` 1 the quads come as one list of
// triangles, six vertices a tile, rather than as instances (FFGLScreenQuad::DrawQuadList):
// llvmpipe sets every instance up on its own, which costs more than the list's two extra
// vertices a tile.
uniform sampler2D tileTex;  // per tile: whole numbers below 2^24 in each channel
uniform vec2 viewSize;      // the target's pixels
uniform int tileSize;       // pixels along a tile's side; 0: the whole view
uniform vec4 tileBits;      // the bits, per channel, that make a tile drawn
uniform int tileList;       // 1: one list of triangles; 0 (unset): instances

flat out uvec4 listed;  // this tile's texel
out vec2 uv;            // 0..1 over the target, as the fullscreen quad gives it

// Beyond the clip volume: a quad with all four corners here has no area and no pixel.
const vec4 kNowhere = vec4( -2.0, -2.0, 0.0, 1.0 );

// A list's two triangles per tile, with the corners of the strip's two.
const ivec2 kListCorners[6] = ivec2[6]( ivec2( 0, 0 ), ivec2( 1, 0 ), ivec2( 0, 1 ), ivec2( 0, 1 ), ivec2( 1, 0 ),
                                        ivec2( 1, 1 ) );

void main()
{
	bool list = tileList != 0;
	int index = list ? gl_VertexID / 6 : gl_InstanceID;
	ivec2 corner = list ? kListCorners[gl_VertexID % 6] : ivec2( gl_VertexID & 1, gl_VertexID >> 1 );
	if( tileSize <= 0 )
	{
		listed = uvec4( 0u );
		uv = vec2( corner );
		gl_Position = vec4( uv * 2.0 - 1.0, 0.0, 1.0 );
		return;
	}
	int columns = textureSize( tileTex, 0 ).x;
	ivec2 tile = ivec2( index % columns, index / columns );
	listed = uvec4( texelFetch( tileTex, tile, 0 ) );
	// A triangle strip: corners (0, 0), (1, 0), (0, 1), (1, 1). Tiles of the last row and
	// column stop at the target's edge, so no pixel outside the viewport is drawn.
	vec2 pixel = min( vec2( ( tile + corner ) * tileSize ), viewSize );
	uv = pixel / viewSize;
	bool drawn = any( notEqual( listed & uvec4( tileBits ), uvec4( 0u ) ) );
	gl_Position = drawn ? vec4( uv * 2.0 - 1.0, 0.0, 1.0 ) : kNowhere;
}
