#version 410 core
// Reveal history at the stabilised input's resolution: a sample counts as changed when
// its luma or alpha moved by `thr`; isolated changes are ignored (five or more of the
// 3 × 3 neighbourhood count fully), and the trail spreads and fades by `decay`.
// r = trail, g = this frame's motion.
//
// All three pictures have the target's size and every tap lies on a texel, so texels are
// fetched whole (at full input resolution, filtering would cost a software renderer four
// reads for each of the 23 taps); taps past the border read the edge texel, as a clamped
// sampler does.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D curTex;   // the stabilised picture just written
uniform sampler2D prevTex;  // the stabilised picture of the last frame
uniform sampler2D histTex;  // last frame's history
uniform vec2 texel;
uniform float thr;
uniform float decay;
uniform float warm;

const vec3 kLumaWeights = vec3( 0.299, 0.587, 0.114 );

ivec2 clamped( ivec2 q, ivec2 lastTexel ) { return clamp( q, ivec2( 0 ), lastTexel ); }

float changedAt( ivec2 q )
{
	vec4 c = texelFetch( curTex, q, 0 );
	vec4 r = texelFetch( prevTex, q, 0 );
	float change = max( abs( dot( c.rgb, kLumaWeights ) - dot( r.rgb, kLumaWeights ) ), abs( c.a - r.a ) * 0.8 );
	return change >= thr ? 1.0 : 0.0;
}

float trailAt( ivec2 q, ivec2 lastTexel ) { return texelFetch( histTex, clamped( q, lastTexel ), 0 ).r; }

void main()
{
	ivec2 last = textureSize( curTex, 0 ) - 1;
	ivec2 p = ivec2( gl_FragCoord.xy );
	float n = 0.0;
	for( int j = -1; j <= 1; ++j )
		for( int i = -1; i <= 1; ++i )
			n += changedAt( clamped( p + ivec2( i, j ), last ) );
	float raw = smoothstep( 2.5, 5.0, n ) * warm;
	float hb = 0.5 * trailAt( p, last ) +
	           0.125 * ( trailAt( p + ivec2( 2, 0 ), last ) + trailAt( p - ivec2( 2, 0 ), last ) +
	                     trailAt( p + ivec2( 0, 2 ), last ) + trailAt( p - ivec2( 0, 2 ), last ) );
	float h = max( raw, hb * decay );
	fragColor = vec4( h, raw, 0.0, 1.0 );
}
