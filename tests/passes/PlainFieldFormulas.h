// The motion and reveal histories as first written, one fetch per tap through the
// filtering sampler: the formulas the cheaper passes must agree with. Each text is a
// complete program.
#pragma once

namespace plainfields {

constexpr const char* kMotionHistory = R"glsl(#version 410 core
// Field motion history: where the mean luma of a field texel changed since the last
// frame, and a trail of it that spreads to the four neighbours and fades by `decay`.
// r = trail, g = this frame's motion, b = this frame's luma (next frame's reference).
in vec2 uv;
out vec4 fragColor;

uniform sampler2D inputTexture;  // the working input
uniform sampler2D prevTex;       // last frame's history
uniform vec2 maxUV;
uniform vec2 fieldTexel;
uniform float sens;   // Motion_Sens: 0 needs a change of 0.14, 1 one of 0.012
uniform float decay;  // share of the trail kept this frame
uniform float warm;

const vec3 kLumaWeights = vec3( 0.299, 0.587, 0.114 );

// Kept half a texel inside the content, so a host's padding never blends into a tap.
float lumaAt( vec2 tap )
{
	vec2 halfTexel = 0.5 / vec2( textureSize( inputTexture, 0 ) );
	vec2 q = clamp( tap * maxUV, halfTexel, max( min( maxUV, vec2( 1.0 ) ) - halfTexel, halfTexel ) );
	return dot( texture( inputTexture, q ).rgb, kLumaWeights );
}

void main()
{
	vec2 o = fieldTexel * 0.25;
	float lc = 0.25 * ( lumaAt( uv + vec2( -o.x, -o.y ) ) + lumaAt( uv + vec2( o.x, -o.y ) ) +
	                    lumaAt( uv + vec2( -o.x, o.y ) ) + lumaAt( uv + vec2( o.x, o.y ) ) );
	vec4 p = texture( prevTex, uv );
	float thr = mix( 0.14, 0.012, sens );
	float raw = smoothstep( thr, thr * 2.5 + 0.02, abs( lc - p.b ) ) * warm;
	float nb = 0.25 * ( texture( prevTex, uv + vec2( fieldTexel.x, 0.0 ) ).r +
	                    texture( prevTex, uv - vec2( fieldTexel.x, 0.0 ) ).r +
	                    texture( prevTex, uv + vec2( 0.0, fieldTexel.y ) ).r +
	                    texture( prevTex, uv - vec2( 0.0, fieldTexel.y ) ).r );
	float hist = max( raw, mix( p.r, nb, 0.5 ) * decay );
	fragColor = vec4( hist, raw, lc, 1.0 );
}
)glsl";

constexpr const char* kRevealHistory = R"glsl(#version 410 core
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
)glsl";

}  // namespace plainfields
