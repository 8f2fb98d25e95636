#version 410 core
// Cuts the picture of every piece born this frame into its 32 × 32 cell of the atlas: a
// square of side 2 × size frame heights around the birth point. Drawn over the cells of
// newborn pieces only (debris_cell_quads.glsl); every other cell keeps its picture.
out vec4 fragColor;

uniform sampler2D fxTex;      // the effect output of this frame
uniform sampler2D s0Tex;      // the state just written
uniform sampler2D s2Tex;
uniform float aspect;

const float kCell = 32.0;
const int kColumns = 12;

void main()
{
	ivec2 texel = ivec2( gl_FragCoord.xy );
	ivec2 cell = texel / int( kCell );
	int i = cell.y * kColumns + cell.x;
	vec4 s2 = texelFetch( s2Tex, ivec2( i, 0 ), 0 );
	vec2 local = fract( gl_FragCoord.xy / kCell ) * 2.0 - 1.0;
	vec2 c = texelFetch( s0Tex, ivec2( i, 0 ), 0 ).rg;
	fragColor = texture( fxTex, c + local * s2.r * vec2( 1.0 / aspect, 1.0 ) );
}
