#version 410 core
// Field motion history: where the mean luma of a field texel changed since the last
// frame, and a trail of it that spreads to the four neighbours and fades by `decay`.
// r = trail, g = this frame's motion, b = this frame's luma (next frame's reference).
//
// The input is read filtered (four taps a quarter texel apart average its footprint);
// the history has the target's size, so its texels are fetched whole, taps past the
// border reading the edge texel as a clamped sampler does.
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
	return dot( fxFiniteRead( inputTexture, q, texture( inputTexture, q ) ).rgb, kLumaWeights );
}

float trailAt( ivec2 q ) { return texelFetch( prevTex, clamp( q, ivec2( 0 ), textureSize( prevTex, 0 ) - 1 ), 0 ).r; }

void main()
{
	vec2 uv = gl_FragCoord.xy * fieldTexel;
	vec2 o = fieldTexel * 0.25;
	float lc = 0.25 * ( lumaAt( uv + vec2( -o.x, -o.y ) ) + lumaAt( uv + vec2( o.x, -o.y ) ) +
	                    lumaAt( uv + vec2( -o.x, o.y ) ) + lumaAt( uv + vec2( o.x, o.y ) ) );
	ivec2 t = ivec2( gl_FragCoord.xy );
	vec4 p = texelFetch( prevTex, t, 0 );
	float thr = mix( 0.14, 0.012, sens );
	float raw = smoothstep( thr, thr * 2.5 + 0.02, abs( lc - p.b ) ) * warm;
	float nb = 0.25 * ( trailAt( t + ivec2( 1, 0 ) ) + trailAt( t - ivec2( 1, 0 ) ) + trailAt( t + ivec2( 0, 1 ) ) +
	                    trailAt( t - ivec2( 0, 1 ) ) );
	float hist = max( raw, mix( p.r, nb, 0.5 ) * decay );
	fragColor = vec4( hist, raw, lc, 1.0 );
}
