#version 410 core
// Field stabiliser over the tiles where the vertical blur is not drawn (there it steadies
// its own output): this frame's mask field, steadied (field_steady.glsl). Both fields have
// the target's size: their texels are fetched whole.
out vec4 fragColor;

uniform sampler2D curTex;  // this frame's mask field

void main()
{
	ivec2 t = ivec2( gl_FragCoord.xy );
	fragColor = fxSteadied( t, texelFetch( curTex, t, 0 ) );
}
