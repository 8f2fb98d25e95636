#version 410 core
// Plain copy; bilinear filtering of the source does the upscale.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D src;

void main()
{
	fragColor = texture( src, uv );
}
