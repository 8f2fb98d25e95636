#version 410 core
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
