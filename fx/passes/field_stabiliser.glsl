#version 410 core
// Field stabiliser: each channel of the finished mask field moves toward this frame's
// value by at least `amin`, and at once where it changed by 0.35 or more. Both fields
// have the target's size: their texels are fetched whole.
out vec4 fragColor;

uniform sampler2D curTex;   // this frame's mask field
uniform sampler2D prevTex;  // the last stabilised field
uniform float amin;
uniform float warm;

void main()
{
	ivec2 t = ivec2( gl_FragCoord.xy );
	vec4 c = texelFetch( curTex, t, 0 );
	vec4 p = texelFetch( prevTex, t, 0 );
	vec4 a = clamp( vec4( amin ) + smoothstep( vec4( 0.06 ), vec4( 0.35 ), abs( c - p ) ), 0.0, 1.0 );
	fragColor = warm > 0.5 ? mix( p, c, a ) : c;
}
