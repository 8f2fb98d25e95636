#version 410 core
// Reveal history at the stabilised input's resolution: a sample counts as changed when
// its luma or alpha moved by `thr`; isolated changes are ignored (five or more of the
// 3 × 3 neighbourhood count fully), and the trail spreads and fades by `decay`.
// r = trail, g = this frame's motion.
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

float changedAt( vec2 q )
{
	vec4 c = texture( curTex, q );
	vec4 r = texture( prevTex, q );
	float change = max( abs( dot( c.rgb, kLumaWeights ) - dot( r.rgb, kLumaWeights ) ), abs( c.a - r.a ) * 0.8 );
	return change >= thr ? 1.0 : 0.0;
}

void main()
{
	float n = 0.0;
	for( int j = -1; j <= 1; ++j )
		for( int i = -1; i <= 1; ++i )
			n += changedAt( uv + vec2( i, j ) * texel );
	float raw = smoothstep( 2.5, 5.0, n ) * warm;
	float hb = 0.5 * texture( histTex, uv ).r +
	           0.125 * ( texture( histTex, uv + vec2( 2.0 * texel.x, 0.0 ) ).r +
	                     texture( histTex, uv - vec2( 2.0 * texel.x, 0.0 ) ).r +
	                     texture( histTex, uv + vec2( 0.0, 2.0 * texel.y ) ).r +
	                     texture( histTex, uv - vec2( 0.0, 2.0 * texel.y ) ).r );
	float h = max( raw, hb * decay );
	fragColor = vec4( h, raw, 0.0, 1.0 );
}
