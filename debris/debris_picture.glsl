#version 410 core
// The output where no piece is listed: the effect's picture alone, with its colour made
// valid premultiplied form, word for word what the piece walk's composition makes of it
// when nothing lies in front of or behind the effect.
out vec4 fragColor;

uniform sampler2D fxTex;  // the effect output of this frame
uniform vec2 tileOrigin;  // the output's lower-left pixel (the host viewport's origin)
uniform vec2 viewSize;    // the output's pixels

void main()
{
	// From the pixel's own position, as the piece walk takes it, so both agree to the bit.
	vec2 uv = ( gl_FragCoord.xy - tileOrigin ) / viewSize;
	vec4 o = texture( fxTex, uv );
	o.a = clamp( o.a, 0.0, 1.0 );
	fragColor = vec4( clamp( o.rgb, vec3( 0.0 ), vec3( o.a ) ), o.a );
}
