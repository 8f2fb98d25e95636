#version 410 core
// Mask downsample: four bilinear taps per field texel at quarter-texel offsets, so each
// tap already averages a 2 × 2 footprint of the input. r = mask coverage, a = luma × alpha.
// The taps are placed from the fragment's texel, wherever the quad drawing it lies.
// Compiled twice: with FX_FINITE_INPUT for a working input that can hold nothing but
// finite texels (an 8-bit target), whose taps are read as they are; without it every tap
// goes through the guard against NaN and infinity, whose fallback a software renderer
// pays at every tap even where it is never taken.
//
// Output 1 marks, per field texel, what is not at rest there (FieldTilesPass::Source, bits
// in r over 255): FX_SOURCE_INPUT this output or the input at any of the four taps (the
// motion history reads the input's colour where it has no alpha; "Full Frame" masks an
// empty input); the last output of the stabilised field, the physics, its companion and
// the motion history (at rest FX_MOTION_REST); FX_SOURCE_STABILISED_SIGNAL the stabilised
// field's g or a, all the physics reads of it.
// The field's tiles are found from the marks (field_tiles.glsl); NaN counts as something.
layout( location = 0 ) out vec4 fragColor;
layout( location = 1 ) out vec4 marks;

uniform sampler2D inputTexture;
uniform vec2 maxUV;
uniform vec2 fieldTexel;
uniform float maskMode;  // 0 alpha, 1 luma key, 2 whole frame
uniform float lumaKey;
uniform sampler2D stabTex;    // the field stabiliser's last output
uniform sampler2D physTex;    // last frame's physField
uniform sampler2D compTex;    // last frame's companion
uniform sampler2D motionTex;  // last frame's motion history
uniform float hasMotion;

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

vec4 readInput( vec2 q )
{
#ifdef FX_FINITE_INPUT
	return texture( inputTexture, q );
#else
	return fxFiniteRead( inputTexture, q, texture( inputTexture, q ) );
#endif
}

bool held( vec4 v ) { return any( notEqual( v, vec4( 0.0 ) ) ); }

// Kept half a texel inside the content, so a host's padding never blends into a tap.
vec2 inputCoord( vec2 p )
{
	vec2 halfTexel = 0.5 / vec2( textureSize( inputTexture, 0 ) );
	vec2 top = max( min( maxUV, vec2( 1.0 ) ) - halfTexel, halfTexel );
	return clamp( p * maxUV, halfTexel, top );
}

void main()
{
	vec2 uv = gl_FragCoord.xy * fieldTexel;
	vec2 o = fieldTexel * 0.25;
	int mode = int( floor( maskMode + 0.5 ) );
	float m = 0.0;
	float l = 0.0;
	bool anything = false;
	vec2 taps[4] = vec2[4]( vec2( -o.x, -o.y ), vec2( o.x, -o.y ), vec2( -o.x, o.y ), vec2( o.x, o.y ) );
	for( int i = 0; i < 4; ++i )
	{
		vec2 q = inputCoord( uv + taps[i] );
		vec4 c = readInput( q );
		anything = anything || held( c );
		vec3 s = c.a > 0.0001 ? c.rgb / c.a : vec3( 0.0 );
		float y = dot( s, kLumaWeights );
		m += maskOf( c, y, mode );
		l += y * c.a;
	}
	fragColor = vec4( m * 0.25, 0.0, 0.0, l * 0.25 );
	anything = anything || held( fragColor );
	ivec2 at = ivec2( gl_FragCoord.xy );
	bool moved = hasMotion > 0.5 && held( texelFetch( motionTex, at, 0 ) - FX_MOTION_REST );
	vec4 stabilised = texelFetch( stabTex, at, 0 );
	float bits = ( anything ? float( FX_SOURCE_INPUT ) : 0.0 ) + ( held( stabilised ) ? float( FX_SOURCE_STABILISED ) : 0.0 ) +
	             ( held( vec4( stabilised.ga, 0.0, 0.0 ) ) ? float( FX_SOURCE_STABILISED_SIGNAL ) : 0.0 ) +
	             ( held( texelFetch( physTex, at, 0 ) ) ? float( FX_SOURCE_PHYSICS ) : 0.0 ) +
	             ( held( texelFetch( compTex, at, 0 ) ) ? float( FX_SOURCE_COMPANION ) : 0.0 ) +
	             ( moved ? float( FX_SOURCE_MOTION ) : 0.0 );
	marks = vec4( bits / 255.0, 0.0, 0.0, 0.0 );
}
