#version 410 core
// Which of the physics' tiles are quiet this frame: one texel per tile, g FX_BUSY_TILE
// where the full physics must draw, FX_QUIET_TILE where it would write only its rest
// (physics_quiet.glsl), 0 where the physics is not drawn. A tile is quiet when, over
// everything its reads reach (FX_PHYSICS_REACH texels around the tile), the
// signal's rgb, last frame's physics and the companion's spring velocity are +0 to the
// bit (a -0 or a NaN makes it busy), and the field's g is finite and not negative, so the
// neighbours' weights are positive and finite. There the formula gives +0 velocity,
// displacement and spring velocity. A loop with no rows costs a software rasteriser next
// to nothing, where a skipped branch would not.
out vec4 fragColor;

uniform sampler2D listTex;    // the field group's lists: g the passes drawn
uniform sampler2D signalTex;  // this frame's signal
uniform sampler2D physTex;    // last frame's physField
uniform sampler2D physVTex;   // last frame's companion
uniform sampler2D fieldTex;   // maskField

void main()
{
	ivec2 tile = ivec2( gl_FragCoord.xy );
	bool drawn = ( uint( texelFetch( listTex, tile, 0 ).g ) & uint( FX_PASS_PHYSICS ) ) != 0u;
	ivec2 size = textureSize( signalTex, 0 );
	ivec2 lo = max( tile * FX_TILE_SIDE - FX_PHYSICS_REACH, ivec2( 0 ) );
	ivec2 hi = min( tile * FX_TILE_SIDE + FX_TILE_SIDE + FX_PHYSICS_REACH, size );
	int last = drawn ? hi.y : lo.y;
	uint bits = 0u;
	bool odd = false;
	for( int y = lo.y; y < last; ++y )
	{
		for( int x = lo.x; x < hi.x; ++x )
		{
			ivec2 at = ivec2( x, y );
			uvec4 s = floatBitsToUint( texelFetch( signalTex, at, 0 ) );
			uvec4 p = floatBitsToUint( texelFetch( physTex, at, 0 ) );
			uvec4 v = floatBitsToUint( texelFetch( physVTex, at, 0 ) );
			float g = texelFetch( fieldTex, at, 0 ).g;
			bits |= s.r | s.g | s.b | p.r | p.g | p.b | p.a | v.r | v.g;
			odd = odd || isnan( g ) || isinf( g ) || g < 0.0;
		}
	}
	float state = !drawn ? 0.0 : ( bits != 0u || odd ) ? float( FX_BUSY_TILE ) : float( FX_QUIET_TILE );
	fragColor = vec4( 0.0, state, 0.0, 0.0 );
}
