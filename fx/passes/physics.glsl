#version 410 core
// Body physics: a regularised Lucas–Kanade flow on the soft mask (plus a little luma)
// gives the body's velocity, spread over the body and carried from frame to frame; a
// damped spring driven by the body's acceleration gives the inertial displacement that
// lets whatever is drawn on the body lag behind and overshoot.
//
// The signal (soft mask × 0.75 + luma × 0.25) is differenced once per texel by a first
// draw (physics_signal.glsl). One draw then writes both halves of the state: output 0 the companion (spring velocity and
// this frame's signal), output 1 `physField` (body velocity, displacement).
//
// The physics' own texel of each input is fetched whole; its window and neighbour taps
// lie between texels and are read filtered, at positions taken from the fragment's texel.
// Past the field's edge the signal stands still (its reads clamp to the edge texel), so
// its gradient across that edge is zero there; the filtered read of the gradient would
// carry the edge texel's outward instead, so each component is scaled by the share of
// its tap that lies inside the field.
layout( location = 0 ) out vec4 companionOut;
layout( location = 1 ) out vec4 physOut;

uniform sampler2D fieldTex;   // maskField: g soft mask, a luma
uniform sampler2D physTex;    // last frame's physField
uniform sampler2D physVTex;   // last frame's companion
uniform sampler2D signalTex;  // the signal's gradient (rg) and change per second (b)
uniform vec2 fieldTexel;
uniform float dt;
uniform float warm;
uniform float inertia;

// Spring: about 1.6 Hz (sqrt(101) / 2π) with damping ratio 0.35, so it visibly overshoots.
const float kStiffness = 101.0;
const float kDamping = 2.0 * 0.35 * sqrt( kStiffness );
const float kMaxVelocity = 4.0;      // uv per second
const float kMaxAcceleration = 6.0;  // uv per second²
const float kMaxDisplacement = FX_MAX_DISPLACEMENT; // uv, declared by PhysicsPass
const float kAccelerationDrive = 3.0;

// Last frame's velocities around uv, 2.5 texels away; those from inside the body weigh
// more, so limbs move as a whole.
vec2 neighbourVelocity( vec2 uv, vec2 e )
{
	vec2 nbrSum = vec2( 0.0 );
	float nbrWeight = 0.0;
	for( int k = 0; k < 8; ++k )
	{
		float a = 6.2831853 * float( k ) / 8.0;
		vec2 q = uv + vec2( cos( a ), sin( a ) ) * e * 2.5;
		float m = 0.3 + texture( fieldTex, q ).g;
		nbrSum += texture( physTex, q ).rg * m;
		nbrWeight += m;
	}
	return nbrSum / nbrWeight;
}

void main()
{
	vec2 e = fieldTexel;
	ivec2 at = ivec2( gl_FragCoord.xy );
	vec2 uv = gl_FragCoord.xy * e;
	vec4 F = texelFetch( fieldTex, at, 0 );
	vec4 Pp = texelFetch( physTex, at, 0 );
	vec4 Vp = texelFetch( physVTex, at, 0 );

	// Structure tensor of the signal over a 5 × 5 window 1.5 texels apart.
	vec2 size = vec2( textureSize( signalTex, 0 ) );
	float sxx = 0.0, sxy = 0.0, syy = 0.0, sxt = 0.0, syt = 0.0;
	for( int j = -2; j <= 2; ++j )
	{
		for( int i = -2; i <= 2; ++i )
		{
			vec4 s = texture( signalTex, uv + vec2( i, j ) * e * 1.5 );
			vec2 p = gl_FragCoord.xy + vec2( i, j ) * 1.5;
			vec2 g = s.rg * clamp( min( p + 0.5, size + 0.5 - p ), 0.0, 1.0 );
			float t = s.b;
			float w = exp( -float( i * i + j * j ) * 0.25 );
			sxx += g.x * g.x * w;
			sxy += g.x * g.y * w;
			syy += g.y * g.y * w;
			sxt += g.x * t * w;
			syt += g.y * t * w;
		}
	}

	// Tikhonov-regularised solve; slow apparent motion (key and sensor noise) is none.
	float tr = sxx + syy;
	float lambda = tr * 0.02 + 0.001;
	float det = ( sxx + lambda ) * ( syy + lambda ) - sxy * sxy;
	vec2 vn = -vec2( ( syy + lambda ) * sxt - sxy * syt, ( sxx + lambda ) * syt - sxy * sxt ) / max( det, 1e-6 );
	vn = clamp( vn, -kMaxVelocity, kMaxVelocity );
	vn *= smoothstep( 0.03, 0.09, length( vn ) );
	// Trust the flow only where there is structure to track.
	float wt = smoothstep( 20.0, 200.0, tr ) * warm;

	vec2 nbr = neighbourVelocity( uv, e );

	// The body keeps its velocity longer than empty space.
	float inside = smoothstep( 0.3, 0.7, F.g );
	float keep = exp( -dt * mix( 4.0, 1.5, inside ) );
	vec2 vel = mix( mix( nbr, Pp.rg, 0.35 ) * keep, vn, wt * 0.6 ) * warm;
	vec2 acc = clamp( ( vel - Pp.rg ) / dt, -kMaxAcceleration, kMaxAcceleration );

	// Semi-implicit spring: velocity first, then the displacement from it.
	vec2 sv = Vp.rg + ( -kStiffness * Pp.ba - kDamping * Vp.rg - acc * kAccelerationDrive * inertia ) * dt;
	vec2 D = clamp( Pp.ba + sv * dt, -kMaxDisplacement, kMaxDisplacement );

	companionOut = vec4( sv * warm, F.g, F.a );
	physOut = vec4( vel, D * warm );
}
