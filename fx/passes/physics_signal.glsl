#version 410 core
// First draw of the body physics: the tracked signal's spatial gradient and temporal
// derivative at every field texel. Both are linear in the signal, so the physics reads
// them bilinearly at its window positions and gets exactly what it would get from
// differencing the bilinearly read signal there, with one tap instead of six (past the
// field's edge the physics zeroes the gradient across it, as the clamped signal has none).
// rg = gradient per uv unit, b = change per second, a unused.
//
// Every tap lies on a texel of a target-sized field, so texels are fetched whole; taps
// past the border read the edge texel, as a clamped sampler does.
out vec4 fragColor;

uniform sampler2D fieldTex;  // maskField: g soft mask, a luma
uniform sampler2D physVTex;  // last frame's companion: b, a the signal's sources then
uniform vec2 fieldTexel;
uniform float dt;

float signalAt( ivec2 q, ivec2 lastTexel )
{
	vec4 f = texelFetch( fieldTex, clamp( q, ivec2( 0 ), lastTexel ), 0 );
	return f.g * 0.75 + f.a * 0.25;
}

void main()
{
	ivec2 last = textureSize( fieldTex, 0 ) - 1;
	vec2 e = fieldTexel;
	ivec2 at = ivec2( gl_FragCoord.xy );
	vec2 g = vec2( signalAt( at + ivec2( 1, 0 ), last ) - signalAt( at - ivec2( 1, 0 ), last ),
	               signalAt( at + ivec2( 0, 1 ), last ) - signalAt( at - ivec2( 0, 1 ), last ) ) / ( 2.0 * e );
	vec4 previous = texelFetch( physVTex, at, 0 );
	float t = ( signalAt( at, last ) - ( previous.b * 0.75 + previous.a * 0.25 ) ) / dt;
	fragColor = vec4( g, t, 0.0 );
}
