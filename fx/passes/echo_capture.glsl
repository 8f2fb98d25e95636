#version 410 core
// Copies the visible part of the input (inside maxUV) to a whole echo frame, so past
// frames are read later without a maxUV of their own.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D inputTexture;
uniform vec2 maxUV;

void main()
{
	fragColor = texture( inputTexture, uv * maxUV );
}
