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
uniform float mLife;
uniform float mStretch, mExpand, mTwinkle, mQuant, mFlutA, mFlutW;
// `mShape` and the shapes' names come from debris_shapes.glsl, set before this text.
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

// Drops and sparks draw only inside a box along their travel, and the blur a piece melts
// into at the end of its life only near its centre; elsewhere their coverage is far below
// the render's cut-off of 0.001. The render's coverage is at most the shape's plus 0.35
// of the end-of-life blob (every other factor is at most 1 for expansion and twinkle in
// their ranges), so each part is kept down to 0.0005, with room for rounding:
//   spark: exp(-6 q.y²) > 0.0005 within |q.y| < 1.13; the streak lies along -len .. 0.3 len;
//   drop: 1 - smoothstep(0.85, 1, |q|) is 0 for |q| >= 1, q.x divided by its stretch;
//   blob: 0.35 × 0.85 exp(-1.6 |lf|²) > 0.0005 within |lf| < 2.0, and |dp| / sz <= |lf|.
const float kSparkHalfWidth = 1.2;
const float kBlobReach = 2.05;
const float kRoom = 1.01;  // relative room for rounding on every bound

// Whether the box lo .. hi meets the rectangle from `from` to `to` along the unit
// vector e (both measured from c), `halfWidth` to either side: separating axes.
bool boxMeetsStrip( vec2 lo, vec2 hi, vec2 c, vec2 e, float from, float to, float halfWidth )
{
	vec2 n = vec2( -e.y, e.x );
	vec2 d = c + e * ( 0.5 * ( from + to ) ) - 0.5 * ( lo + hi );
	vec2 hb = 0.5 * ( hi - lo );
	float ha = 0.5 * ( to - from );
	return abs( d.x ) <= hb.x + ha * abs( e.x ) + halfWidth * abs( n.x ) &&
	       abs( d.y ) <= hb.y + ha * abs( e.y ) + halfWidth * abs( n.y ) &&
	       abs( dot( d, e ) ) <= ha + dot( hb, abs( e ) ) && abs( dot( d, n ) ) <= halfWidth + dot( hb, abs( n ) );
}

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
		if ( reaches && ( mShape == kDrop || mShape == kSpark ) && mExpand >= 0.0 && mTwinkle >= 0.0 && mTwinkle <= 1.0 )
		{
			// The render's centre, size and travel, word for word.
			vec4 s1 = texelFetch( s1Tex, ivec2( i, 0 ), 0 );
			float age = ( 1.0 - life ) * mLife;
			float ph = s2.g;
			float endB = 1.0 - smoothstep( 0.0, 0.5, life );
			float sz = max( sz0 * ( 1.0 + mExpand * ( 1.0 - life ) ) * ( 1.0 + 0.35 * endB ), 0.000001 );
			vec2 c = cp + vec2( mFlutA / max( mFlutW, 0.001 ) * sin( mFlutW * age + ph ), 0.0 ) * persp;
			float blurLen = spd * lastDt * 0.5 / max( sz, 0.0001 );
			if ( mQuant > 0.5 )
			{
				float q = max( sz, 0.004 );
				c = ( floor( cp / q ) + 0.5 ) * q;
			}
			vec2 e;
			float from, to, halfWidth;
			if ( mShape == kSpark )
			{
				e = spd > 0.0001 ? vP / spd : vec2( 0.0, 1.0 );
				float len = 1.0 + mStretch * spd * 14.0 + blurLen;
				from = -len;
				to = 0.3 * len;
				halfWidth = kSparkHalfWidth;
			}
			else
			{
				e = spd > 0.0001 ? vP / spd : vec2( 0.0, -1.0 );
				to = 1.0 + mStretch * spd * 8.0 + blurLen;
				from = -to;
				halfWidth = 1.0;
			}
			float r = sz * kRoom;
			bool blob = endB > 0.0 && distance( c, clamp( c, Plo, Phi ) ) <= kBlobReach * r;
			reaches = blob || boxMeetsStrip( Plo, Phi, c, e, from * r, to * r, halfWidth * r );
		}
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
