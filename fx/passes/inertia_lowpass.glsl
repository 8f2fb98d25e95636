#version 410 core
// Inertia low-pass for big outputs: the spring displacement averaged over a 9-tap
// golden-angle disc of 0.04 picture heights, once per field texel instead of once per
// output pixel in the main shader. rg = the low-passed displacement.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D physTex;
uniform float aspYX;  // viewport height / width: keeps the disc round in the picture

const float kGoldenAngle = 2.39996;
const float kRadius = 0.04;

void main()
{
	vec2 sum = vec2( 0.0 );
	for( int k = 0; k < 9; ++k )
	{
		float a = kGoldenAngle * float( k );
		float r = k == 0 ? 0.0 : kRadius * sqrt( float( k ) / 8.0 );
		vec2 o = vec2( cos( a ) * r * aspYX, sin( a ) * r );
		float weight = k == 0 ? 2.0 : 1.0;
		sum += texture( physTex, clamp( uv + o, 0.0, 1.0 ) ).ba * weight;
	}
	fragColor = vec4( sum / 10.0, 0.0, 1.0 );
}
