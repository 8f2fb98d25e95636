#version 410 core
// Mask downsample: four bilinear taps per field texel at quarter-texel offsets, so each
// tap already averages a 2 × 2 footprint of the input. r = mask coverage, a = luma × alpha.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D inputTexture;
uniform vec2 maxUV;
uniform vec2 fieldTexel;
uniform float maskMode;  // 0 alpha, 1 luma key, 2 whole frame
uniform float lumaKey;

const vec3 kLumaWeights = vec3( 0.299, 0.587, 0.114 );
const float kLumaSoftness = 0.04;

float maskOf( vec4 c, float y, int mode )
{
	if( mode == 2 )
		return 1.0;
	if( mode == 1 )
		return smoothstep( lumaKey - kLumaSoftness, lumaKey + kLumaSoftness, y ) * ( c.a >= 0.0001 ? 1.0 : 0.0 );
	return c.a;
}

void main()
{
	vec2 o = fieldTexel * 0.25;
	int mode = int( floor( maskMode + 0.5 ) );
	float m = 0.0;
	float l = 0.0;
	vec2 taps[4] = vec2[4]( vec2( -o.x, -o.y ), vec2( o.x, -o.y ), vec2( -o.x, o.y ), vec2( o.x, o.y ) );
	for( int i = 0; i < 4; ++i )
	{
		vec4 c = texture( inputTexture, clamp( uv + taps[i], 0.0, 1.0 ) * maxUV );
		vec3 s = c.a > 0.0001 ? c.rgb / c.a : vec3( 0.0 );
		float y = dot( s, kLumaWeights );
		m += maskOf( c, y, mode );
		l += y * c.a;
	}
	fragColor = vec4( m * 0.25, 0.0, 0.0, l * 0.25 );
}
