#version 410 core
// Advances every debris piece by one frame. Piece i is texel (i, 0) of the four state
// textures; one draw reads the old set and writes the new piece into all four at once.
in vec2 uv;
layout( location = 0 ) out vec4 outS0;  // pos, vel
layout( location = 1 ) out vec4 outS1;  // life, grav, angle, spin
layout( location = 2 ) out vec4 outS2;  // size, look seed, spawned, lifetime scale
layout( location = 3 ) out vec4 outS3;  // z, vz, tilt, tilt speed

uniform sampler2D fxTex;      // the effect output of this frame
uniform sampler2D s0Tex;      // pos.xy (uv), vel.xy (uv/s)
uniform sampler2D s1Tex;      // life, grav, angle, spin
uniform sampler2D s2Tex;      // size, look seed, spawned, lifetime scale
uniform sampler2D s3Tex;      // z, vz, tilt, tilt speed
uniform sampler2D physTex;    // rg: body velocity, uv/s
uniform sampler2D fieldTex;   // r mask, g small blur, b large blur
uniform sampler2D motionTex;  // r motion history
uniform float useMotion;
uniform float dt;
uniform float amount;
uniform float inertia;
uniform float seed;
uniform float aspect;
uniform float mG, mTau, mInherit, mPop, mSpin, mLife, mSizeMin, mSizeMax, mSpawn, mDrip, mTurb, mSizeBy, mRest,
	mFric;
uniform float mCollide;
uniform float mFloor;

const float kPi = 3.14159;
const int kBirthCandidates = 24;
const float kGradientStep = 0.004;   // uv offset of the outline normal's central differences
const float kBodyScale = 1.6;        // body velocity as the pieces feel it
const float kMinThrowSpeed = 0.15;   // slower outlines throw nothing (but may drip)
const float kRestSpeed = 0.06;       // a bounce off the floor slower than this at 60 fps ends it
const float kRestStep = 1.0 / 60.0;  // the frame step the rest speed was chosen for

float h21( vec2 p )
{
	p = fract( p * vec2( 123.34, 456.21 ) );
	p += dot( p, p + 45.32 );
	return fract( p.x * p.y );
}

// Gradient of the large blur: it points into the body, so its negation is the outward normal.
vec2 blurGradient( vec2 at )
{
	return vec2( texture( fieldTex, at + vec2( kGradientStep, 0.0 ) ).b - texture( fieldTex, at - vec2( kGradientStep, 0.0 ) ).b,
	             texture( fieldTex, at + vec2( 0.0, kGradientStep ) ).b - texture( fieldTex, at - vec2( 0.0, kGradientStep ) ).b );
}

void main()
{
	int i = int( gl_FragCoord.x );
	float fi = float( i );
	vec4 s0 = texelFetch( s0Tex, ivec2( i, 0 ), 0 );
	vec4 s1 = texelFetch( s1Tex, ivec2( i, 0 ), 0 );
	vec4 s2 = texelFetch( s2Tex, ivec2( i, 0 ), 0 );
	vec4 s3 = texelFetch( s3Tex, ivec2( i, 0 ), 0 );
	vec2 pos = s0.rg;
	vec2 vel = s0.ba;
	float life = s1.r, grav = s1.g, angle = s1.b, spin = s1.a;
	float size = s2.r, sd = s2.g, lifeS = s2.a > 0.1 ? s2.a : 1.0;
	float spawned = 0.0;
	float z = s3.r, vz = s3.g, tilt = s3.b, tspd = s3.a;

	if ( life > 0.0 )
	{
		// Drag toward the terminal velocity, integrated exactly so the frame rate does not matter.
		float sizeMid = 0.5 * ( mSizeMin + mSizeMax );
		float tau = mTau * clamp( size / max( sizeMid, 0.0001 ), 0.35, 2.8 );
		float k = exp( -dt / tau );
		vec2 gv = vec2( 0.0, -grav ) * tau;
		vec2 vOld = vel;
		vel = gv + ( vOld - gv ) * k;
		vel += vec2( h21( vec2( fi, seed ) ) - 0.5, h21( vec2( seed, fi + 5.0 ) ) - 0.5 ) * mTurb * vec2( 1.0 / aspect, 1.0 ) *
		       sqrt( dt ) * 4.0;
		pos += gv * dt + ( vOld - gv ) * tau * ( 1.0 - k );

		// The moving body, for pieces old enough to have left it and at its depth.
		float age = ( 1.0 - life ) * mLife;
		if ( mCollide > 0.0 && age > 0.08 && abs( z ) < 0.28 )
		{
			vec4 f = texture( fieldTex, pos );
			if ( f.r > 0.5 )
			{
				vec2 g = blurGradient( pos );
				g.x /= aspect;
				vec2 n = length( g ) > 0.000001 ? -normalize( g ) : vec2( 0.0 );
				vec2 vP = vec2( vel.x * aspect, vel.y );
				vec2 bP = texture( physTex, pos ).rg * kBodyScale;
				bP.x *= aspect;
				vec2 vr = vP - bP;
				float vn = dot( vr, n );
				if ( vn < 0.0 )
				{
					vec2 vt = vr - vn * n;
					float r = mRest * mCollide;
					float fr = mFric * mCollide;
					vr = -r * vn * n + vt * ( 1.0 - fr );
					spin += ( vt.x * n.y - vt.y * n.x ) * 40.0 * fr;  // grazing hits make it tumble
					tspd += abs( vn ) * 6.0 * fr;
					vel = vec2( ( bP + vr ).x / aspect, ( bP + vr ).y );
				}
				float pen = max( ( f.g - 0.5 ) * 0.03, 0.0 ) + 0.004;
				pos += vec2( n.x / aspect, n.y ) * pen * mCollide;
			}
		}

		// The floor, for pieces that fall.
		if ( mFloor > 0.5 && mCollide > 0.0 && grav > 0.05 )
		{
			float fy = 0.03 + size * 0.5;
			if ( pos.y < fy )
			{
				pos.y = fy;
				if ( vel.y < 0.0 )
				{
					// A piece lying on the floor falls into it every frame at the speed one
					// step of gravity gives it, and bounces off that. The rest speed grows by
					// what a step longer than 1/60 s adds to this bounce, so a piece that
					// rests at 60 fps rests at any rate instead of hopping for ever.
					float stepFall = grav * tau * ( 1.0 - k );
					float stepFall60 = grav * tau * ( 1.0 - exp( -kRestStep / tau ) );
					float restSpeed = kRestSpeed + mRest * max( stepFall - stepFall60, 0.0 );
					vel.y = -vel.y * mRest;
					if ( vel.y < restSpeed ) vel.y = 0.0;  // settled
					vel.x *= 1.0 - mFric * 0.7;
					spin *= 0.4;
					tspd *= 0.3;
				}
				vel.x *= exp( -dt * 6.0 * mFric );
				tilt += ( floor( tilt / kPi + 0.5 ) * kPi - tilt ) * 0.25;  // lies down flat
			}
		}

		// The frame's sides.
		if ( mCollide > 0.0 )
		{
			if ( pos.x < 0.0 && vel.x < 0.0 )
			{
				pos.x = 0.0;
				vel.x = -vel.x * mRest;
			}
			if ( pos.x > 1.0 && vel.x > 0.0 )
			{
				pos.x = 1.0;
				vel.x = -vel.x * mRest;
			}
		}

		vz *= k;
		z = clamp( z + vz * dt, -1.1, 3.0 );
		angle += spin * dt;
		spin *= exp( -dt / 1.5 );
		tilt += tspd * dt;
		tspd *= exp( -dt / 2.0 );

		life -= dt / max( mLife * lifeS, 0.0001 );
		if ( pos.x < -0.2 || pos.x > 1.2 || pos.y < -0.2 || pos.y > 1.35 ) life = 0.0;
	}
	else if ( h21( vec2( fi, seed ) ) < min( amount * 0.6 * mSpawn, 0.95 ) )
	{
		for ( int k = 0; k < kBirthCandidates; ++k )
		{
			float fk = float( k );
			vec2 c = vec2( h21( vec2( fi * 1.37 + fk, seed * 1.1 ) ), h21( vec2( fk * 2.11 + fi, seed * 1.7 + 3.0 ) ) );
			vec2 bv = texture( physTex, c ).rg * kBodyScale;
			float spd = length( bv * vec2( aspect, 1.0 ) );
			float edge = 1.0 - abs( texture( fieldTex, c ).b - 0.5 ) * 2.0;  // 1 on the blurred outline
			float mot = useMotion > 0.5 ? texture( motionTex, c ).r : 1.0;
			// Only where the body moved, on its outline, and where the effect drew something.
			if ( edge < 0.35 || mot < 0.3 || texture( fxTex, c ).a < 0.6 ) continue;
			vec2 g = blurGradient( c );
			vec2 nout = length( g ) > 0.00001 ? -normalize( g ) : vec2( 0.0 );
			bool drip = mDrip > 0.0 && nout.y < -0.55 && spd < kMinThrowSpeed;
			if ( spd < kMinThrowSpeed && !drip ) continue;
			if ( drip && h21( vec2( fi + 3.0, seed * 2.3 ) ) > 0.25 ) continue;

			vec4 hh = vec4( h21( vec2( fi, seed + 7.0 ) ), h21( vec2( fi + 9.0, seed ) ), h21( vec2( seed, fi * 3.0 ) ),
			                h21( vec2( seed * 0.7, fi + 11.0 ) ) );
			float strong = smoothstep( 0.15, 1.2, spd );  // gentle .. violent move
			vec2 carried = bv * mInherit * inertia;
			pos = c;
			if ( drip )
				vel = vec2( 0.0, -0.05 );
			else
				vel = carried + nout * ( mPop * ( 0.6 + 0.8 * hh.z ) * ( 0.5 + strong ) ) * vec2( 1.0 / aspect, 1.0 ) * inertia +
				      ( hh.xy - 0.5 ) * vec2( 0.14 / aspect, 0.14 ) * ( 0.5 + strong );
			z = 0.0;
			vz = drip ? 0.0 : ( hh.w - 0.5 ) * 2.0 * ( mPop * 1.8 + 0.15 ) * ( 0.4 + strong ) * inertia;
			life = 1.0;
			// Near-weightless materials still sink a little, each piece at its own rate.
			grav = ( mG >= 0.0 && mG < 0.5 ) ? 0.02 + 0.12 * hh.x : mG * ( 0.8 + 0.4 * hh.x );
			angle = 0.0;
			spin = ( hh.y - 0.5 ) * 2.0 * mSpin * ( 0.5 + strong );
			tilt = 0.0;
			tspd = ( hh.z - 0.5 ) * 2.0 * ( mSpin * 1.2 + 0.4 ) * ( 0.4 + strong );

			float sMid = 0.5 * ( mSizeMin + mSizeMax );
			float target = mSizeBy >= 0.0 ? mSizeMax : mSizeMin;
			size = mix( sMid, target, strong * abs( mSizeBy ) ) * ( 0.65 + 0.7 * hh.z );
			size *= exp( ( hh.w - 0.5 ) * 1.9 );  // a wide log-normal spread
			size = clamp( size, mSizeMin * 0.4, mSizeMax * 2.0 );
			if ( !drip )
			{
				// Light pieces are flung harder, heavy ones lag.
				float massK = clamp( size / max( sMid, 0.0001 ), 0.4, 2.5 );
				vel = ( vel - carried ) / sqrt( massK ) + carried * ( 0.7 + 0.6 * fract( hh.y * 5.3 ) );
			}
			lifeS = 0.6 + 0.8 * fract( hh.x * 7.31 + hh.w );
			sd = hh.x * 97.0;
			spawned = 1.0;
			break;
		}
	}

	outS0 = vec4( pos, vel );
	outS1 = vec4( max( life, 0.0 ), grav, angle, spin );
	outS2 = vec4( size, sd, spawned, lifeS );
	outS3 = vec4( z, vz, tilt, tspd );
}
