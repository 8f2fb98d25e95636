#version 410 core
// Alpha stabiliser over the whole allocated host texture. Small frame-to-frame changes of
// alpha move toward the new value by `amin` per frame; changes of 0.45 or more are taken
// at once, so a pixel that turns transparent does so in the same frame. The colour always
// follows the current frame wherever it is visible at all, re-premultiplied with the
// steadied alpha.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D inputTexture;  // this frame
uniform sampler2D prevTex;       // the last stabilised picture
uniform float amin;              // weight of the new frame for small changes
uniform float warm;              // 0: pass the input through (the first two frames)

const float kVisibleAlpha = 0.02;
const float kPreviousVisibleAlpha = 0.001;

void main()
{
	vec4 c = fxFiniteRead( inputTexture, uv, texture( inputTexture, uv ) );
	vec4 p = texture( prevTex, uv );
	float k = clamp( amin + smoothstep( 0.1, 0.45, abs( c.a - p.a ) ), 0.0, 1.0 );
	float a = warm > 0.5 ? mix( p.a, c.a, k ) : c.a;
	vec3 straight = vec3( 0.0 );
	if( c.a > kVisibleAlpha )
		straight = c.rgb / c.a;
	else if( p.a > kPreviousVisibleAlpha )
		straight = p.rgb / p.a;
	fragColor = vec4( straight * a, a );
}
