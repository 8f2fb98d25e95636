#version 410 core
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
