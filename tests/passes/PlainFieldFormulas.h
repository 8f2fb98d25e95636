// The motion and reveal histories, the blurs, the field stabiliser and the physics
// signal as first written, one fetch per tap through the filtering sampler at the
// interpolated coordinate: the formulas the cheaper passes must agree with. Each text is
// a complete program.
#pragma once

namespace plainfields {

// The field texel's luma is the mean of four taps a quarter texel from its centre, compared with
// last frame's b. The change needed ramps from thr to thr × 2.5 + 0.02: at sens 1 that is 0.012 to
// 0.05, so a step of 0.102 gives raw 1, and at sens 0 it is 0.14 to 0.37, so the same step gives
// 0. The trail averages its own last value with its four neighbours' mean before fading, and warm
// 0 forces raw to 0.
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

// The nine changed flags sum to n from 0 to 9 and smoothstep(2.5, 5.0) turns it into raw. A single
// changed sample gives 0. A 2 × 2 patch gives the sample at its corner n = 4, so t = 0.6 and raw =
// 0.648. The spread weights 0.5 for the centre and 0.125 for each of four taps two texels away sum
// to 1, so only decay shrinks a still trail.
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

// Weights exp(-i²/8) and exp(-i²/32) are Gaussians of sigma 2 and 4 taps, and the large loop steps
// three texels per tap. Both sums are divided by their weight totals, so a uniform mask comes out
// unchanged. The vertical pass reads g and b, which only the horizontal pass has filled from r, so
// the horizontal pass must run first.
constexpr const char* kDualBlur = R"glsl(#version 410 core
// Separable blur of the mask at two radii. The horizontal pass spreads r into g (sigma 2
// texels, 9 taps) and b (sigma 12 texels, 15 taps every third texel); the vertical pass
// blurs g and b along y. r and a pass through unchanged.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D src;
uniform vec2 dir;         // one texel along the blur axis
uniform float passIndex;  // 0 horizontal, 1 vertical

void main()
{
	bool horizontal = passIndex < 0.5;
	vec4 c = texture( src, uv );

	float smallSum = 0.0;
	float smallWeight = 0.0;
	for( int i = -4; i <= 4; ++i )
	{
		float w = exp( -float( i * i ) / 8.0 );
		vec4 s = texture( src, uv + dir * float( i ) );
		smallSum += w * ( horizontal ? s.r : s.g );
		smallWeight += w;
	}

	float largeSum = 0.0;
	float largeWeight = 0.0;
	for( int i = -7; i <= 7; ++i )
	{
		float w = exp( -float( i * i ) / 32.0 );
		vec4 s = texture( src, uv + dir * float( i ) * 3.0 );
		largeSum += w * ( horizontal ? s.r : s.b );
		largeWeight += w;
	}

	fragColor = vec4( c.r, smallSum / smallWeight, largeSum / largeWeight, c.a );
}
)glsl";

// The per-channel step a is amin plus a ramp from 0.06 to 0.35 of the change, capped at 1. With
// amin 0.28, a change of 0.05 closes 28 % of the gap and one of 0.35 or more is taken whole.
// Setting amin to 1 copies the field exactly. While warm is at most 0.5 the current field passes
// through untouched.
constexpr const char* kFieldStabiliser = R"glsl(#version 410 core
// Field stabiliser: each channel of the finished mask field moves toward this frame's
// value by at least `amin`, and at once where it changed by 0.35 or more.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D curTex;   // this frame's mask field
uniform sampler2D prevTex;  // the last stabilised field
uniform float amin;
uniform float warm;

void main()
{
	vec4 c = texture( curTex, uv );
	vec4 p = texture( prevTex, uv );
	vec4 a = clamp( vec4( amin ) + smoothstep( vec4( 0.06 ), vec4( 0.35 ), abs( c - p ) ), 0.0, 1.0 );
	fragColor = warm > 0.5 ? mix( p, c, a ) : c;
}
)glsl";

// The gradient is a central difference one field texel either side, divided by twice the texel
// size to give units per uv. The previous signal is rebuilt from physVTex b and a with the same
// 0.75/0.25 weights as signalAt, so the two are comparable. For example, a signal of 0.5 now
// against 0.4 then, at dt 1/60, gives b = 6 per second.
constexpr const char* kPhysicsSignal = R"glsl(#version 410 core
// First draw of the body physics: the tracked signal's spatial gradient and temporal
// derivative at every field texel. Both are linear in the signal, so the physics reads
// them bilinearly at its window positions and gets exactly what it would get from
// differencing the bilinearly read signal there, with one tap instead of six.
// rg = gradient per uv unit, b = change per second, a unused.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D fieldTex;  // maskField: g soft mask, a luma
uniform sampler2D physVTex;  // last frame's companion: b, a the signal's sources then
uniform vec2 fieldTexel;
uniform float dt;

float signalAt( vec2 q )
{
	vec4 f = texture( fieldTex, q );
	return f.g * 0.75 + f.a * 0.25;
}

void main()
{
	vec2 e = fieldTexel;
	vec2 g = vec2( signalAt( uv + vec2( e.x, 0.0 ) ) - signalAt( uv - vec2( e.x, 0.0 ) ),
	               signalAt( uv + vec2( 0.0, e.y ) ) - signalAt( uv - vec2( 0.0, e.y ) ) ) / ( 2.0 * e );
	vec4 previous = texture( physVTex, uv );
	float t = ( signalAt( uv ) - ( previous.b * 0.75 + previous.a * 0.25 ) ) / dt;
	fragColor = vec4( g, t, 0.0 );
}
)glsl";

}  // namespace plainfields
