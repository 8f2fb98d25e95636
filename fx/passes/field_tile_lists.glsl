#version 410 core
// The field passes each tile needs, from the sources marked around it (field_tiles.glsl):
// a pass is needed where one of the sources of a rule that names it is marked within the
// rule's reach, in tiles along x and y. The rules come from the passes' own reaches
// (FieldTilesPass.cpp).
out vec4 fragColor;

uniform sampler2D flagTex;  // the sources marked per tile

const ivec4 kRules[FX_TILE_RULES] = ivec4[FX_TILE_RULES]( FX_TILE_RULE_LIST );

void main()
{
	ivec2 t = ivec2( gl_FragCoord.xy );
	ivec2 last = textureSize( flagTex, 0 ) - 1;
	uint needed = 0u;
	for( int dy = -FX_TILE_REACH; dy <= FX_TILE_REACH; ++dy )
	{
		for( int dx = -FX_TILE_REACH; dx <= FX_TILE_REACH; ++dx )
		{
			ivec2 q = t + ivec2( dx, dy );
			if( any( lessThan( q, ivec2( 0 ) ) ) || any( greaterThan( q, last ) ) )
				continue;
			uint f = uint( texelFetch( flagTex, q, 0 ).r );
			for( int i = 0; i < FX_TILE_RULES; ++i )
			{
				ivec4 rule = kRules[i];
				if( abs( dx ) <= rule.z && abs( dy ) <= rule.w && ( f & uint( rule.y ) ) != 0u )
					needed |= uint( rule.x );
			}
		}
	}
	vec2 listed = tileListed( t, needed );
	// The vertical blur steadies its own output: the stabiliser is drawn alone only where
	// it is not.
	uint drawn = uint( listed.y );
	if( ( drawn & uint( FX_PASS_FIELD_STABILISER | FX_PASS_VERTICAL_BLUR ) ) == uint( FX_PASS_FIELD_STABILISER ) )
		drawn |= uint( FX_PASS_FIELD_STABILISER_ALONE );
	fragColor = vec4( listed.x, float( drawn ), 0.0, 0.0 );
}
