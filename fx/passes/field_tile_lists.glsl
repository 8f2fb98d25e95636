#version 410 core
// The field passes each tile needs, from the sources marked around it (field_tiles.glsl)
// grown by how far each pass reaches, in texels, through the passes before it:
// - blurs: 21 texels along their axis (the wide kernel), from the downsample;
// - field stabiliser: its own texel, from the vertical blur and its last output;
// - motion history: its own texel of the input, one texel of its last output;
// - physics signal: one texel of the stabilised field's g and a, its own texel of the
//   companion;
// - physics: up to 4 texels of the signal, the field and its last output (the 1.5-texel
//   window reaches 3, the neighbours 2.5, and bilinear reads one texel more).
// From the downsample the wide blur b reaches 21 texels, which the field stabiliser
// keeps: within two tiles. The physics reads only g of the field (4 texels along each
// axis through the blurs) and a (none): 4 + 1 + 4 = 9 texels, within one tile, as every
// other reach. r = the passes needed this frame; g = those drawn: these, last frame's
// (whose draw now writes the zeros the formula gives there), and `everyTile`.
out vec4 fragColor;

uniform sampler2D flagTex;  // the sources marked per tile
uniform sampler2D lastTex;  // last frame's lists
uniform float everyTile;    // passes drawn over every tile this frame

// Sources, as marked by field_tiles.glsl.
const uint kInput = 1u, kStab = 2u, kPhys = 4u, kComp = 8u, kMotion = 16u, kStabSignal = 32u;
// Passes, as FieldTilesPass::Pass.
const uint kHorizontalBlur = 1u, kVerticalBlur = 2u, kFieldStabiliser = 4u, kMotionHistory = 8u,
           kPhysicsSignal = 16u, kPhysics = 32u;

void main()
{
	ivec2 t = ivec2( gl_FragCoord.xy );
	ivec2 last = textureSize( flagTex, 0 ) - 1;
	uint row2 = 0u, box1 = 0u, box2 = 0u;
	for( int dy = -2; dy <= 2; ++dy )
	{
		for( int dx = -2; dx <= 2; ++dx )
		{
			ivec2 q = t + ivec2( dx, dy );
			if( any( lessThan( q, ivec2( 0 ) ) ) || any( greaterThan( q, last ) ) )
				continue;
			uint f = uint( texelFetch( flagTex, q, 0 ).r );
			box2 |= f;
			if( abs( dx ) <= 1 && abs( dy ) <= 1 )
				box1 |= f;
			if( dy == 0 )
				row2 |= f;
		}
	}
	uint here = uint( texelFetch( flagTex, t, 0 ).r );
	uint needed = 0u;
	if( ( row2 & kInput ) != 0u )
		needed |= kHorizontalBlur;
	if( ( box2 & kInput ) != 0u )
		needed |= kVerticalBlur | kFieldStabiliser;
	if( ( here & kStab ) != 0u )
		needed |= kFieldStabiliser;
	if( ( box1 & ( kInput | kMotion ) ) != 0u )
		needed |= kMotionHistory;
	if( ( box1 & ( kInput | kStabSignal | kComp ) ) != 0u )
		needed |= kPhysicsSignal | kPhysics;
	if( ( box1 & kPhys ) != 0u )
		needed |= kPhysics;
	uint drawn = needed | uint( texelFetch( lastTex, t, 0 ).r ) | uint( everyTile );
	fragColor = vec4( float( needed ), float( drawn ), 0.0, 0.0 );
}
