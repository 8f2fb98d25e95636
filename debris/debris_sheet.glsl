#version 410 core
// Per piece, the parts of the render that are the same at every pixel the piece reaches
// and cost a software rasteriser most there: the sines and cosines of its turn and tilt
// (flutter included), its flutter's sideways sway and the colour at its atlas cell's
// centre. One texel per piece, drawn every frame after the atlas cut and before the
// render, which reads these in place of working them out per pixel, from the same
// expressions, so its picture stays the same to the bit.
// `mShape` and the shapes' names come from debris_shapes.glsl, set before this text.
layout( location = 0 ) out vec4 turn;    // cos(angle), sin(angle), cos(tilt), sin(tilt)
layout( location = 1 ) out vec4 centre;  // rgb: the cell centre's colour, unpremultiplied; a: the sway

uniform sampler2D atlasTex;  // each piece's picture, cut at its birth
uniform sampler2D s1Tex;     // life, grav, angle, spin
uniform sampler2D s2Tex;     // size, look seed, spawned, lifetime scale
uniform sampler2D s3Tex;     // z, vz, tilt, tilt speed
uniform float mLife;
uniform float mFlutA, mFlutW;

const int kColumns = 12;
const vec2 kGrid = vec2( 12.0, 8.0 );

vec3 unpm( vec4 c, vec3 fallback ) { return c.a > 0.001 ? c.rgb / c.a : fallback; }

void main()
{
	int i = int( gl_FragCoord.x );
	vec4 s1 = texelFetch( s1Tex, ivec2( i, 0 ), 0 );
	float life = s1.r;
	float age = ( 1.0 - life ) * mLife;
	float ph = texelFetch( s2Tex, ivec2( i, 0 ), 0 ).g;
	float ang = s1.b, tilt = texelFetch( s3Tex, ivec2( i, 0 ), 0 ).b;
	if ( mFlutW > 0.0 )
	{
		ang += 0.7 * sin( mFlutW * age + ph * 1.3 );
		tilt += 0.9 * sin( mFlutW * 0.7 * age + ph );
	}
	turn = vec4( cos( ang ), sin( ang ), cos( tilt ), sin( tilt ) );

	// Drops, lights, sparks and grains take their colour from the centre of their picture,
	// each with its own colour for a transparent one.
	vec4 at = texture( atlasTex, ( vec2( float( i % kColumns ), float( i / kColumns ) ) + vec2( 0.5 ) ) / kGrid );
	vec3 colour = vec3( 0.0 );
	if ( mShape == kDrop )
		colour = unpm( at, vec3( 0.6 ) );
	else if ( mShape == kLight )
		colour = unpm( at, vec3( 1.0 ) );
	else if ( mShape == kSpark )
		colour = unpm( at, vec3( 1.0, 0.7, 0.3 ) );
	else if ( mShape == kGrain )
		colour = unpm( at, vec3( 0.7 ) );
	centre = vec4( colour, mFlutA / max( mFlutW, 0.001 ) * sin( mFlutW * age + ph ) );
}
