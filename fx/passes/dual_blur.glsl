#version 410 core
// Separable blur of the mask at two radii. The horizontal pass spreads r into g (sigma 2
// texels, 9 taps) and b (sigma 12 texels, 15 taps every third texel); the vertical pass
// blurs g and b along y. r and a pass through unchanged.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D src;
uniform vec2 dir;         // one texel along the blur axis
uniform float passIndex;  // 0 horizontal, 1 vertical

void main()
{
	bool horizontal = passIndex < 0.5;
	vec4 c = texture( src, uv );

	float smallSum = 0.0;
	float smallWeight = 0.0;
	for( int i = -4; i <= 4; ++i )
	{
		float w = exp( -float( i * i ) / 8.0 );
		vec4 s = texture( src, uv + dir * float( i ) );
		smallSum += w * ( horizontal ? s.r : s.g );
		smallWeight += w;
	}

	float largeSum = 0.0;
	float largeWeight = 0.0;
	for( int i = -7; i <= 7; ++i )
	{
		float w = exp( -float( i * i ) / 32.0 );
		vec4 s = texture( src, uv + dir * float( i ) * 3.0 );
		largeSum += w * ( horizontal ? s.r : s.b );
		largeWeight += w;
	}

	fragColor = vec4( c.r, smallSum / smallWeight, largeSum / largeWeight, c.a );
}
