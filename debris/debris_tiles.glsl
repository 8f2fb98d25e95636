#version 410 core
// Lists, for every tile of the output, the pieces that can put anything on one of its
// pixels: the render's own reach test (shape, glow, motion blur, flutter, depth scale) and
// the floor shadow's, both made conservative. The render then walks only the listed
// pieces, in the same order, so it draws the picture the all-pieces walk draws.
// One texel per tile; piece i is bit i % 24 of channel i / 24. Whole numbers below 2^24
// are exact in a 32-bit float, so 4 channels hold all 96 pieces.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D s0Tex;  // pos, vel
uniform sampler2D s1Tex;  // life, grav, angle, spin
uniform sampler2D s2Tex;  // size, look seed, spawned, lifetime scale
uniform sampler2D s3Tex;  // z, vz, tilt, tilt speed
uniform float aspect;
uniform float lastDt;
uniform float mStretch, mExpand, mFlutA;
uniform vec2 viewSize;  // the output's pixels
uniform int tileSize;   // pixels along a tile's side

const int kPieces = 96;
const int kBitsPerChannel = 24;
const float DCAM = 2.0;
// uv reaches a pixel centre by interpolation across the output, so a listed tile is taken
// a whole pixel wider on every side than its pixels: a centre rounded into the neighbour's
// range is still covered.
const float kMarginPixels = 1.0;
const float kShadowBand = 0.08;  // the floor shadow lies in the bottom 8 % of the frame
const float kShadowHeight = 0.2;
// A shadow fainter than 2^-24 (below the smallest step of any 8-, 10- or 16-bit output)
// is left out: the shadow is a Gaussian and reaches every pixel of its row band.
const float kFaintestShadow = 5.9604645e-8;

void main()
{
	ivec2 tile = ivec2( gl_FragCoord.xy );
	vec2 lo = ( vec2( tile * tileSize ) - kMarginPixels ) / viewSize;
	vec2 hi = ( vec2( ( tile + 1 ) * tileSize ) + kMarginPixels ) / viewSize;
	vec2 Plo = vec2( lo.x * aspect, lo.y ), Phi = vec2( hi.x * aspect, hi.y );
	vec2 C = vec2( aspect * 0.5, 0.5 );
	bool shadowRows = lo.y < kShadowBand;
	uvec4 bits = uvec4( 0u );

	for ( int i = 0; i < kPieces; ++i )
	{
		float life = texelFetch( s1Tex, ivec2( i, 0 ), 0 ).r;
		if ( life <= 0.0 ) continue;  // the render skips dead pieces and they cast no shadow
		vec4 s0 = texelFetch( s0Tex, ivec2( i, 0 ), 0 );
		vec4 s2 = texelFetch( s2Tex, ivec2( i, 0 ), 0 );
		float z = texelFetch( s3Tex, ivec2( i, 0 ), 0 ).r;
		vec2 pos = s0.rg, vel = s0.ba;
		// The render's projection and reach, word for word.
		float persp = DCAM / max( DCAM + z, 0.35 );
		vec2 cp = C + ( vec2( pos.x * aspect, pos.y ) - C ) * persp;
		vec2 vP = vec2( vel.x * aspect, vel.y ) * persp;
		float spd = length( vP );
		float sz0 = s2.r * persp;
		float ext = sz0 * ( 1.0 + mStretch * spd * 8.0 ) * ( 1.0 + mExpand ) * 1.7 + mFlutA * 0.2 + spd * lastDt * 1.5;

		bool reaches = distance( cp, clamp( cp, Plo, Phi ) ) <= ext;
		float hgt = pos.y - 0.03;
		if ( !reaches && shadowRows && hgt < kShadowHeight && life >= 0.001 )
		{
			// exp(-d² / max(2 sz0², 1e-6)) × exp(-12 max(hgt, 0)) × 0.5 stays at or above the
			// faintest shadow within d² ≤ spread × lead; the vertical part only lowers it.
			float lead = log( 0.5 / kFaintestShadow ) - max( hgt, 0.0 ) * 12.0;
			float dx = cp.x - clamp( cp.x, Plo.x, Phi.x );
			reaches = lead > 0.0 && dx * dx <= max( sz0 * sz0 * 2.0, 0.000001 ) * lead;
		}
		if ( reaches ) bits[i / kBitsPerChannel] |= 1u << uint( i % kBitsPerChannel );
	}
	fragColor = vec4( bits );
}
