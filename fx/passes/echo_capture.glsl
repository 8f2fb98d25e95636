#version 410 core
// Copies the visible part of the input (inside maxUV) to a whole echo frame, so past
// frames are read later without a maxUV of their own.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D inputTexture;
uniform vec2 maxUV;

// Kept half a texel inside the content, so a host's padding never blends into an edge.
vec2 inputCoord( vec2 p )
{
	vec2 halfTexel = 0.5 / vec2( textureSize( inputTexture, 0 ) );
	vec2 top = max( min( maxUV, vec2( 1.0 ) ) - halfTexel, halfTexel );
	return clamp( p * maxUV, halfTexel, top );
}

void main()
{
	vec2 q = inputCoord( uv );
	fragColor = fxFiniteRead( inputTexture, q, texture( inputTexture, q ) );
}
