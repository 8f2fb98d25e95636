// Boxes of texels, for the programs that find where a tiled pass must draw. A box is its
// lowest and highest column and row (x0, y0, x1, y1), inclusive; an empty box has x0 > x1.
// Stored one box per float channel: each bound relative to the first texel of the box's
// tile, offset by kBoxOffset and kept in five bits, so a box may start 8 texels before
// its tile and end 23 texels past its first one (the boxes reach at most 2 past a tile's
// edge); the whole number stays below 2^20, exact in a 32-bit float, and -1 is the
// empty box.

const int kBoxOffset = 8;
const ivec4 kNoBox = ivec4( 1 << 24, 1 << 24, -( 1 << 24 ), -( 1 << 24 ) );

bool boxEmpty( ivec4 b ) { return b.x > b.z || b.y > b.w; }

ivec4 boxUnion( ivec4 a, ivec4 b ) { return ivec4( min( a.xy, b.xy ), max( a.zw, b.zw ) ); }

ivec4 boxMeet( ivec4 a, ivec4 b )
{
	ivec4 m = ivec4( max( a.xy, b.xy ), min( a.zw, b.zw ) );
	return boxEmpty( m ) ? kNoBox : m;
}

bool boxMeets( ivec4 a, ivec4 b ) { return !boxEmpty( boxMeet( a, b ) ); }

ivec4 boxGrow( ivec4 b, int texels ) { return boxEmpty( b ) ? kNoBox : b + ivec4( -texels, -texels, texels, texels ); }

float packBox( ivec4 b, ivec2 origin )
{
	if( boxEmpty( b ) )
		return -1.0;
	ivec4 local = clamp( b - origin.xyxy + kBoxOffset, 0, 31 );
	return float( local.x + ( local.y << 5 ) + ( local.z << 10 ) + ( local.w << 15 ) );
}

ivec4 unpackBox( float stored, ivec2 origin )
{
	if( stored < 0.0 )
		return kNoBox;
	int p = int( stored );
	ivec4 local = ivec4( p, p >> 5, p >> 10, p >> 15 ) & 31;
	return local - kBoxOffset + origin.xyxy;
}
