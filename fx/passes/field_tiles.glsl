#version 410 core
// Which of the field group's sources hold anything in each tile of the field: one texel
// per tile, the bits in r (whole numbers), the union of the marks the downsample left on
// every texel of the tile (mask_downsample.glsl).
out vec4 fragColor;

uniform sampler2D markTex;  // per field texel: bits over 255 in r
uniform int tileSize;

void main()
{
	ivec2 lo = ivec2( gl_FragCoord.xy ) * tileSize;
	ivec2 hi = min( lo + tileSize, textureSize( markTex, 0 ) );
	uint bits = 0u;
	for( int y = lo.y; y < hi.y; ++y )
		for( int x = lo.x; x < hi.x; ++x )
			bits |= uint( texelFetch( markTex, ivec2( x, y ), 0 ).r * 255.0 + 0.5 );
	fragColor = vec4( float( bits ), 0.0, 0.0, 0.0 );
}
