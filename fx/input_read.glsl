// Reading the host's picture. Every framework pass and every program assembled with the
// shader library is compiled with this text ahead of its own.
//
// A float input may hold NaN or infinite texels. Each one reads as transparent black, so
// none reaches a stabiliser, a history, the body's spring or the picture; every finite
// value, HDR or negative, reads exactly as before. `read` is what the sampler gave at
// `coord`: it is kept whenever it is finite, as every read of an 8-bit input is. Only a
// filter footprint that holds a non-finite texel is filtered again, by hand: bilinear from
// level 0, as a linearly filtered input is read, with those texels at zero.

bool fxFinite(vec4 c) { return !any(isnan(c)) && !any(isinf(c)); }

vec4 fxFiniteTexel(sampler2D s, ivec2 texel, ivec2 last)
{
	vec4 c = texelFetch(s, clamp(texel, ivec2(0), last), 0);
	return fxFinite(c) ? c : vec4(0.0);
}

vec4 fxFiniteRead(sampler2D s, vec2 coord, vec4 read)
{
	if (fxFinite(read))
		return read;
	ivec2 size = textureSize(s, 0);
	ivec2 last = size - 1;
	// Texel centres sit at half-integers; t is the position among them.
	vec2 t = coord * vec2(size) - 0.5;
	ivec2 i = ivec2(floor(t));
	vec2 f = t - floor(t);
	vec4 below = mix(fxFiniteTexel(s, i, last), fxFiniteTexel(s, i + ivec2(1, 0), last), f.x);
	vec4 above = mix(fxFiniteTexel(s, i + ivec2(0, 1), last), fxFiniteTexel(s, i + ivec2(1, 1), last), f.x);
	return mix(below, above, f.y);
}
