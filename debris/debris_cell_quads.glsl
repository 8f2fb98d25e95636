#version 410 core
// One quad per atlas cell, drawn instanced: instance i is piece i's cell (column i mod 12,
// row i div 12). Only pieces born this frame keep their quad; the others collapse to a
// point outside the view, so their cells are neither read nor written and keep the
// picture they hold.
uniform sampler2D s2Tex;  // size, look seed, spawned, lifetime scale: the state just written

const ivec2 kGrid = ivec2( 12, 8 );
// Beyond the clip volume: a quad with all four corners here has no area and no pixel.
const vec4 kNowhere = vec4( -2.0, -2.0, 0.0, 1.0 );

void main()
{
	int i = gl_InstanceID;
	bool born = texelFetch( s2Tex, ivec2( i, 0 ), 0 ).b >= 0.5;
	// A triangle strip: corners (0, 0), (1, 0), (0, 1), (1, 1) of the cell.
	ivec2 corner = ivec2( gl_VertexID & 1, gl_VertexID >> 1 );
	vec2 atlasUV = vec2( ivec2( i % kGrid.x, i / kGrid.x ) + corner ) / vec2( kGrid );
	gl_Position = born ? vec4( atlasUV * 2.0 - 1.0, 0.0, 1.0 ) : kNowhere;
}
