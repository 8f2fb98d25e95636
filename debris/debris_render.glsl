#version 410 core
// The finished frame while debris runs: the effect output with every live piece shaped,
// lit, blurred, faded and layered in depth. Pieces flying at the camera (z < -0.05) lie
// over the effect; the others lie behind it and show only where it is transparent.
// Drawn over the plain picture (debris_picture.glsl), only on tiles whose list names a
// piece (fx/tile_quads.glsl), and a pixel walks only the pieces its tile's list names
// (debris_tiles.glsl), in index order, which is the order the layers need: a later piece
// lies over an earlier one. What is the same at every pixel of a piece and costly (the
// sines and cosines of its turn, its flutter, its cell centre's colour) is worked out once
// per piece beforehand (debris_sheet.glsl).
flat in uvec4 listed;  // this tile's pieces, 24 bits a channel
out vec4 fragColor;

uniform sampler2D fxTex;     // the effect output of this frame
uniform sampler2D atlasTex;  // each piece's picture, cut at its birth
uniform sampler2D s0Tex;     // pos, vel
uniform sampler2D s1Tex;     // life, grav, angle, spin
uniform sampler2D s2Tex;     // size, look seed, spawned, lifetime scale
uniform sampler2D s3Tex;     // z, vz, tilt, tilt speed
uniform sampler2D turnTex;   // per piece: cos(angle), sin(angle), cos(tilt), sin(tilt) (debris_sheet.glsl)
uniform sampler2D centreTex; // per piece: the cell centre's colour, the flutter's sway
uniform vec2 tileOrigin;     // the output's lower-left pixel (the host viewport's origin)
uniform vec2 viewSize;       // the output's pixels
uniform float aspect;
uniform float ptime;
uniform float mLife;
uniform float lastDt;
uniform float mStretch, mExpand, mTwinkle, mAdditive, mQuant, mFlutA, mFlutW;
// `mShape` and the shapes' names come from debris_shapes.glsl, set before this text.

const int kColumns = 12;
const int kBitsPerChannel = 24;
const vec2 kGrid = vec2( 12.0, 8.0 );
const float DCAM = 2.0;                            // the camera is about two frame heights away
const vec3 Lk = vec3( -0.4472, 0.6202, 0.6202 );  // key light, the same as the 3D look's
const float kPi = 3.14159265;
const float kFrontDepth = -0.05;


float h21( vec2 p )
{
	p = fract( p * vec2( 123.34, 456.21 ) );
	p += dot( p, p + 45.32 );
	return fract( p.x * p.y );
}

vec3 unpm( vec4 c, vec3 fallback ) { return c.a > 0.001 ? c.rgb / c.a : fallback; }

// atan with an angle everywhere, on every driver.
float satan( float y, float x ) { return abs( x ) + abs( y ) < 1e-20 ? 0.0 : atan( y, x ); }

vec4 over( vec4 top, vec4 under ) { return top + under * ( 1.0 - top.a ); }

vec4 atlasAt( vec2 tile, vec2 t ) { return texture( atlasTex, ( tile + t ) / kGrid ); }

void main()
{
	// From the pixel's own position: the tile quads are not the full-screen quad, and an
	// interpolated coordinate would differ from one draw to the other in its last bits.
	vec2 uv = ( gl_FragCoord.xy - tileOrigin ) / viewSize;
	vec2 P = vec2( uv.x * aspect, uv.y );
	vec2 C = vec2( aspect * 0.5, 0.5 );
	vec4 f = texture( fxTex, uv );
	vec4 front = vec4( 0.0 ), back = vec4( 0.0 );
	vec3 glowF = vec3( 0.0 ), glowB = vec3( 0.0 );
	float floorShadow = 0.0;
	bool shiny = mShape == kSolid || mShape == kDrop || mShape >= kPixel;

	// The room's light around the pixel, from the effect itself.
	vec4 envS = texture( fxTex, uv + vec2( 0.05 / aspect, 0.0 ) ) + texture( fxTex, uv - vec2( 0.05 / aspect, 0.0 ) ) +
	            texture( fxTex, uv + vec2( 0.0, 0.05 ) ) + texture( fxTex, uv - vec2( 0.0, 0.05 ) );
	vec3 env = unpm( envS * 0.25, vec3( 0.0 ) ) * min( envS.a * 0.25 + 0.15, 1.0 );

	// One loop over the listed pieces of all four channels, not a loop per channel: a
	// software rasteriser runs a loop's body at least once, masked, for every loop entered.
	int word = 0;
	uint bits = listed[0];
	for ( ;; )
	{
		while ( bits == 0u && word < 3 ) bits = listed[++word];
		if ( bits == 0u ) break;
		int i = word * kBitsPerChannel + findLSB( bits );
		bits &= bits - 1u;
		vec4 s0 = texelFetch( s0Tex, ivec2( i, 0 ), 0 );
		vec4 s2 = texelFetch( s2Tex, ivec2( i, 0 ), 0 );
		vec4 s3 = texelFetch( s3Tex, ivec2( i, 0 ), 0 );
		vec2 pos = s0.rg, vel = s0.ba;
		float z = s3.r;
		float persp = DCAM / max( DCAM + z, 0.35 );  // nearer is bigger
		vec2 cp = C + ( vec2( pos.x * aspect, pos.y ) - C ) * persp;
		vec2 vP = vec2( vel.x * aspect, vel.y ) * persp;
		float spd = length( vP );
		float sz0 = s2.r * persp;

		// Contact shadow on the floor, only in the bottom of the frame.
		float hgt = pos.y - 0.03;
		if ( hgt < 0.2 && uv.y < 0.08 )
		{
			float alive = texelFetch( s1Tex, ivec2( i, 0 ), 0 ).r >= 0.001 ? 1.0 : 0.0;
			vec2 sp = vec2( P.x - cp.x, ( P.y - 0.03 ) * 5.0 );
			floorShadow = max( floorShadow, exp( -dot( sp, sp ) / max( sz0 * sz0 * 2.0, 0.000001 ) ) *
			                                    exp( -max( hgt, 0.0 ) * 12.0 ) * alive * 0.5 );
		}

		float ext = sz0 * ( 1.0 + mStretch * spd * 8.0 ) * ( 1.0 + mExpand ) * 1.7 + mFlutA * 0.2 + spd * lastDt * 1.5;
		if ( length( P - cp ) > ext ) continue;
		vec4 s1 = texelFetch( s1Tex, ivec2( i, 0 ), 0 );
		float life = s1.r;
		if ( life <= 0.0 ) continue;

		float age = ( 1.0 - life ) * mLife;
		float ph = s2.g;
		float endB = 1.0 - smoothstep( 0.0, 0.5, life );  // the last half of life melts into a blur
		float sz = max( sz0 * ( 1.0 + mExpand * ( 1.0 - life ) ) * ( 1.0 + 0.35 * endB ), 0.000001 );

		vec4 centre = texelFetch( centreTex, ivec2( i, 0 ), 0 );
		vec2 dp = P - cp - vec2( centre.a, 0.0 ) * persp;
		float blurLen = spd * lastDt * 0.5 / max( sz, 0.0001 );
		if ( spd > 0.0001 && mShape != kDrop && mShape != kSpark )
		{
			vec2 e = vP / spd;
			dp -= e * dot( dp, e ) * ( 1.0 - 1.0 / ( 1.0 + blurLen ) );
		}
		if ( mQuant > 0.5 )
		{
			float q = max( sz, 0.004 );
			dp = P - ( floor( cp / q ) + 0.5 ) * q;
		}

		vec4 turn = texelFetch( turnTex, ivec2( i, 0 ), 0 );
		float ct = turn.z;
		// Seen edge-on a piece is foreshortened but never vanishes; leaves glide mostly face-on.
		float fore = max( abs( ct ), mShape == kLeaf ? 0.38 : 0.2 );
		float ca = turn.x, sa = turn.y;
		vec2 l = vec2( ca * dp.x + sa * dp.y, -sa * dp.x + ca * dp.y ) / sz;
		vec2 lf = vec2( l.x / fore, l.y );

		vec3 n = normalize( vec3( ca * turn.w, sa * turn.w, ct ) );
		float dif = abs( dot( n, Lk ) );
		float backside = ct < 0.0 ? 0.62 : 1.0;

		vec2 tile = vec2( float( i % kColumns ), float( i / kColumns ) );
		vec2 tuv = clamp( lf * 0.5 + 0.5, 0.02, 0.98 );
		float m = 0.0, thick = 0.0, emissive = 0.0;
		vec4 c;
		if ( mShape == kChip )
		{
			float th = satan( lf.y, lf.x );
			float rr = 0.72 + 0.14 * sin( 3.0 * th + ph ) + 0.08 * sin( 5.0 * th + 1.7 * ph );
			float r = length( lf );
			m = 1.0 - smoothstep( rr - 0.06, rr, r );
			thick = smoothstep( rr - 0.12 - ( 1.0 - fore ) * 0.25, rr - 0.04, r ) * 0.35;
			c = atlasAt( tile, tuv );
		}
		else if ( mShape == kSolid )
		{
			float nn = 3.0 + floor( fract( ph * 0.37 ) * 3.0 );  // three to five sides
			float th = satan( lf.y, lf.x ) + ph;
			float rp = cos( kPi / nn ) / cos( mod( th, 2.0 * kPi / nn ) - kPi / nn );
			float r = length( lf );
			m = 1.0 - smoothstep( 0.82 * rp - 0.03, 0.82 * rp, r );
			thick = smoothstep( 0.82 * rp - 0.1 - ( 1.0 - fore ) * 0.35, 0.82 * rp - 0.02, r );
			c = atlasAt( tile, tuv );
			c.rgb += 0.3 * thick * c.a;  // a cut edge catches light
		}
		else if ( mShape == kLeaf )
		{
			float w = 0.42 * pow( max( 1.0 - lf.y * lf.y, 0.0 ), 0.7 );
			m = ( 1.0 - smoothstep( w - 0.05, w, abs( lf.x ) ) ) * ( abs( lf.y ) <= 1.0 ? 1.0 : 0.0 );
			thick = smoothstep( w - 0.1, w - 0.02, abs( lf.x ) ) * 0.25;
			c = atlasAt( tile, tuv );
			c.rgb *= 0.85 + 0.3 * smoothstep( -0.4, 0.4, lf.x );
			c.rgb += vec3( 0.12, 0.14, 0.05 ) * exp( -lf.x * lf.x * 90.0 ) * c.a;  // midrib
		}
		else if ( mShape == kDrop )
		{
			vec2 e = spd > 0.0001 ? vP / spd : vec2( 0.0, -1.0 );
			vec2 q = vec2( dot( dp, e ), e.x * dp.y - e.y * dp.x ) / sz;
			q.x /= 1.0 + mStretch * spd * 8.0 + blurLen;
			m = 1.0 - smoothstep( 0.85, 1.0, length( q ) );
			vec3 body = centre.rgb;
			// A little sphere: a clear body with a bright rim that reflects the room.
			vec3 nd = vec3( q * 0.9, sqrt( max( 1.0 - dot( q, q ) * 0.81, 0.0 ) ) );
			float fr = pow( 1.0 - nd.z, 3.0 );
			vec3 col = mix( body * 1.05 + 0.08, env + body * 0.6 + 0.25, fr ) +
			           vec3( 1.0 ) * pow( max( dot( reflect( -Lk, nd ), vec3( 0.0, 0.0, 1.0 ) ), 0.0 ), 50.0 ) * 1.6;
			c = vec4( col, 0.85 + 0.15 * fr );
			n = nd;
			dif = 1.0;
			backside = 1.0;
		}
		else if ( mShape == kCloud )
		{
			// Three soft lobes rolling round each other.
			float rot = age * ( 0.6 + 0.4 * fract( ph ) );
			vec2 o1 = vec2( cos( ph + rot ), sin( ph + rot ) ) * 0.45;
			vec2 o2 = vec2( cos( 1.7 * ph - rot ), sin( 1.7 * ph - rot ) ) * 0.4;
			float r = length( l );
			m = ( exp( -2.2 * r * r ) + 0.7 * exp( -3.0 * dot( l - o1, l - o1 ) ) + 0.6 * exp( -3.5 * dot( l - o2, l - o2 ) ) ) * 0.32;
			c = vec4( unpm( atlasAt( tile, clamp( l * 0.15 + 0.5, 0.02, 0.98 ) ), vec3( 0.5 ) ), 1.0 );
			emissive = mAdditive;
		}
		else if ( mShape == kLight )
		{
			// A core with a four-ray star.
			float tw = 0.55 + 0.45 * sin( ptime * ( 14.0 + 10.0 * fract( ph ) ) + 5.0 * ph );
			float r = length( l );
			m = ( exp( -14.0 * r * r ) +
			      ( exp( -22.0 * abs( l.x ) ) * exp( -1.5 * l.y * l.y ) + exp( -22.0 * abs( l.y ) ) * exp( -1.5 * l.x * l.x ) ) * 0.5 ) *
			    mix( 1.0, tw, mTwinkle );
			c = vec4( mix( centre.rgb, vec3( 1.0 ), 0.35 ) * 1.6, 1.0 );
			emissive = 1.0;
		}
		else if ( mShape == kSpark )
		{
			vec2 e = spd > 0.0001 ? vP / spd : vec2( 0.0, 1.0 );
			vec2 q = vec2( dot( dp, e ), e.x * dp.y - e.y * dp.x ) / sz;
			float len = 1.0 + mStretch * spd * 14.0 + blurLen;
			float along = clamp( q.x / len, -1.0, 0.3 );
			m = exp( -6.0 * q.y * q.y ) * smoothstep( -1.0, -0.2, along ) * ( 1.0 - smoothstep( 0.0, 0.3, q.x / len ) ) *
			    mix( 1.0, 0.7 + 0.3 * sin( 30.0 * ptime + 7.0 * ph ), mTwinkle );
			// White to orange to red as it cools.
			float cool = smoothstep( 0.0, 1.0, age / max( mLife, 0.001 ) );
			vec3 hot = mix( centre.rgb, vec3( 1.0, 0.95, 0.8 ), 0.4 ) * 1.8;
			c = vec4( mix( hot, vec3( 1.0, 0.35, 0.08 ), cool * 0.6 ), 1.0 );
			emissive = 1.0;
		}
		else if ( mShape == kGrain )
		{
			m = 1.0 - smoothstep( 0.7, 1.0, length( l ) );
			c = vec4( centre.rgb * ( 0.8 + 0.4 * h21( vec2( float( i ), 3.0 ) ) ), 1.0 );
		}
		else
		{
			// Pixels blink: in every 1/15 s each piece is hidden with probability 0.18.
			if ( h21( vec2( float( i ), floor( ptime * 15.0 ) ) ) < 0.18 ) continue;
			vec2 lq = dp / sz;
			float edge = max( abs( lq.x ), abs( lq.y ) );
			m = edge <= 0.7 ? 1.0 : 0.0;
			thick = edge >= 0.55 ? 0.4 : 0.0;
			c = atlasAt( tile, clamp( lq * 0.5 + 0.5, 0.02, 0.98 ) );
		}

		if ( emissive < 0.5 && mShape != kDrop )
		{
			vec3 alb = unpm( c, vec3( 0.5 ) );
			float nearFloor = exp( -max( pos.y - 0.03, 0.0 ) * 10.0 );
			vec3 floorBounce = unpm( texture( fxTex, vec2( uv.x, 0.04 ) ), env ) * 0.25 * nearFloor;
			vec3 col = alb * ( 0.34 + 0.8 * dif ) * backside + env * alb * 0.45 + floorBounce * alb;
			col = mix( col, col * 0.55, thick );  // the side face is in shade
			if ( shiny ) col += vec3( 1.0 ) * pow( max( dot( reflect( -Lk, n ), vec3( 0.0, 0.0, 1.0 ) ), 0.0 ), 40.0 ) * 0.8;
			c = vec4( min( col, vec3( 1.0 ) ) * c.a, c.a );
		}
		c.rgb *= 0.72 + 0.56 * fract( ph * 3.17 );  // variety

		m /= ( 1.0 + mExpand * ( 1.0 - life ) ) * ( 1.0 + mExpand * ( 1.0 - life ) );  // clouds keep their mass
		if ( mShape == kLight ) m += 0.18 / ( 1.0 + 10.0 * dot( l, l ) );              // inverse-square halo

		float blob = exp( -1.6 * dot( lf, lf ) ) * 0.85;
		m = mix( m, min( m, blob ) + blob * 0.35, endB ) * ( 1.0 - 0.85 * endB );

		float dof = clamp( abs( z ) * 0.35, 0.0, 0.6 );
		m *= 1.0 - dof * 0.35;
		c.rgb *= 1.0 - clamp( z * 0.18, 0.0, 0.45 );  // farther pieces are dimmer
		m *= smoothstep( 0.0, 0.3, life ) / ( 1.0 + blurLen * 0.3 );
		if ( m <= 0.001 ) continue;

		bool inFront = z < kFrontDepth;
		if ( emissive > 0.0 )
		{
			if ( inFront )
				glowF += c.rgb * m * emissive;
			else
				glowB += c.rgb * m * emissive;
			c *= 1.0 - emissive;
		}
		// Coverage above 1 would turn "over" into a subtraction of what lies beneath.
		c *= min( m, 1.0 );
		if ( inFront )
			front = over( c, front );
		else
			back = over( c, back );
	}

	vec4 gB = vec4( glowB, clamp( max( glowB.r, max( glowB.g, glowB.b ) ), 0.0, 1.0 ) );
	vec4 gF = vec4( glowF, clamp( max( glowF.r, max( glowF.g, glowF.b ) ), 0.0, 1.0 ) );
	vec4 behind = over( back, gB );
	behind = behind + vec4( 0.0, 0.0, 0.0, floorShadow ) * ( 1.0 - behind.a );
	vec4 res = over( f, behind );  // the effect covers the pieces behind it
	vec4 o = over( over( front, gF ), res );
	o.a = clamp( o.a, 0.0, 1.0 );
	fragColor = vec4( clamp( o.rgb, vec3( 0.0 ), vec3( o.a ) ), o.a );
}
