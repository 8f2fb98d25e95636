#version 410 core
// Separable blur of the mask at two radii. The horizontal pass spreads r into g (sigma 2
// texels, 9 taps) and b (sigma 12 texels, 15 taps every third texel); the vertical pass
// blurs g and b along y. r and a pass through unchanged.
//
// Every tap lies on a texel of the source, which has the target's size, so texels are
// fetched whole (a filtered read costs a software renderer four); taps past the border
// read the edge texel, as a clamped sampler does.
//
// With FX_STEADY (the vertical pass) it also draws the field stabiliser's output from its
// own, taken as the half-float field stores it (field_steady.glsl): one pass fewer reads
// the field.
layout( location = 0 ) out vec4 fragColor;
#ifdef FX_STEADY
layout( location = 1 ) out vec4 steadied;
#endif

uniform sampler2D src;
uniform vec2 dir;         // one texel along the blur axis, in uv
uniform float passIndex;  // 0 horizontal, 1 vertical

void main()
{
	bool horizontal = passIndex < 0.5;
	ivec2 size = textureSize( src, 0 );
	ivec2 last = size - 1;
	ivec2 step = ivec2( round( dir * vec2( size ) ) );
	ivec2 t = ivec2( gl_FragCoord.xy );
	vec4 c = texelFetch( src, t, 0 );

	float smallSum = 0.0;
	float smallWeight = 0.0;
	for( int i = -4; i <= 4; ++i )
	{
		float w = exp( -float( i * i ) / 8.0 );
		vec4 s = texelFetch( src, clamp( t + step * i, ivec2( 0 ), last ), 0 );
		smallSum += w * ( horizontal ? s.r : s.g );
		smallWeight += w;
	}

	float largeSum = 0.0;
	float largeWeight = 0.0;
	for( int i = -7; i <= 7; ++i )
	{
		float w = exp( -float( i * i ) / 32.0 );
		vec4 s = texelFetch( src, clamp( t + step * ( i * 3 ), ivec2( 0 ), last ), 0 );
		largeSum += w * ( horizontal ? s.r : s.b );
		largeWeight += w;
	}

	fragColor = vec4( c.r, smallSum / smallWeight, largeSum / largeWeight, c.a );
#ifdef FX_STEADY
	steadied = fxSteadied( t, fxStoredHalf( fragColor ) );
#endif
}
