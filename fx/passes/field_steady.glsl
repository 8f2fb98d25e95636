// The field stabiliser's formula, compiled ahead of field_stabiliser.glsl and of the
// vertical blur that steadies its own output (dual_blur.glsl with FX_STEADY): each channel
// of this frame's mask field `c` moves toward it from the last stabilised field by at least
// `amin`, and at once where it changed by 0.35 or more. The vertical blur hands it its
// output as the field target stores it (fxStoredHalf): the physics differences the steadied
// field, so it must be the same to the bit whichever program steadies it.

uniform sampler2D prevTex;  // the last stabilised field
uniform float amin;
uniform float warm;

// `v` as a half-float target stores it: 11 significant bits, and below 2^-14 a fixed
// spacing of 2^-24, rounded toward zero as llvmpipe rounds (MaskFields tests check it
// against the driver's own target).
vec4 fxStoredHalf( vec4 v )
{
	// v = m × 2^e with 0.5 ≤ |m| < 1.
	ivec4 e;
	frexp( v, e );
	vec4 spacing = ldexp( vec4( 1.0 ), max( e - 1, ivec4( -14 ) ) - 10 );
	return trunc( v / spacing ) * spacing;
}

vec4 fxSteadied( ivec2 t, vec4 c )
{
	vec4 p = texelFetch( prevTex, t, 0 );
	vec4 a = clamp( vec4( amin ) + smoothstep( vec4( 0.06 ), vec4( 0.35 ), abs( c - p ) ), 0.0, 1.0 );
	return warm > 0.5 ? mix( p, c, a ) : c;
}
