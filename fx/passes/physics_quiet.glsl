#version 410 core
// The physics (physics.glsl) over a quiet tile (physics_quiet_tiles.glsl): what its
// formula gives there, to the bit, without its taps.
layout( location = 0 ) out vec4 companionOut;
layout( location = 1 ) out vec4 physOut;

uniform sampler2D fieldTex;  // maskField: g soft mask, a luma

void main()
{
	vec4 F = texelFetch( fieldTex, ivec2( gl_FragCoord.xy ), 0 );
	companionOut = vec4( 0.0, 0.0, F.g, F.a );
	physOut = vec4( 0.0 );
}
