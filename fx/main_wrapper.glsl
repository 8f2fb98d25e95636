
#if FX_GENERIC_INERTIA
// The spring displacement at uv0 low-passed over a disc of 0.04 picture heights, so limbs
// do not tear the picture apart.
vec2 fxInertiaDisc(vec2 uv0) {
    if (fxInertiaPre > 0.5) {
        // Big outputs: the same disc, computed once per field texel by its own pass.
        return textureLod(inertiaField, clamp(uv0, 0.0, 1.0), 0.0).rg;
    }
    const float goldenAngle = 2.39996;
    const float discRadius = 0.04;  // picture heights
    // Same guard as the low-pass pass, so both paths agree on any viewport.
    float aspYX = resolution.y / max(resolution.x, 1.0);
    vec2 Dm = vec2(0.0);
    float weightSum = 0.0;
    for (int k = 0; k < 9; ++k) {
        float angle = goldenAngle * float(k);
        float radius = k == 0 ? 0.0 : discRadius * sqrt(float(k) / 8.0);
        float weight = k == 0 ? 2.0 : 1.0;
        vec2 offset = vec2(cos(angle) * radius * aspYX, sin(angle) * radius);
        Dm += inertiaD(uv0 + offset) * weight;
        weightSum += weight;
    }
    return Dm / weightSum;
}
#endif

void main() {
    // The effect reads fxUV in place of the kit's coordinate; by default it is undisplaced.
    vec2 uv0 = i_uv / maxUV;
    fxUV = i_uv;
    fxUV0 = i_uv;

#if FX_GENERIC_INERTIA
    // Effects that do not handle inertia themselves ride the body as a whole: the picture
    // is shifted against the spring displacement.
    if (Inertia > 0.0) {
        vec2 Dm = fxInertiaDisc(uv0);
        const float maxShift = 0.02;
        float dl = length(Dm);
        if (dl > maxShift) Dm *= maxShift / dl;
        // Residual jitter of a body at rest must not move the picture.
        Dm *= smoothstep(0.0015, 0.005, dl);
        fxUV = i_uv - Dm * Inertia * maxUV;
    }
#endif

    fxMainVyr();

#if FX_MAKE_3D
    if (Studio_3D > 0.001) {
        // The relief's saturation boost can push colour past alpha; guard it like any output.
        fragColor = safePM(make3DPM(fragColor, uv0, Studio_3D * 0.9, Studio_3D * 0.6,
                                    Studio_3D * 0.7));
    }
#endif

#if FX_MOTION_REVEAL
    // Show the effect only where the performer moved recently; elsewhere the untouched
    // input shows through, in proportion to Motion.
    if (Motion_Mode > 0.5 && Motion > 0.001) {
        float mv = smoothstep(0.02, 0.5, textureLod(revealField, i_uv, 0.0).r);
        fragColor = mix(srcPM(uv0), fragColor, mix(1.0, mv, Motion));
    }
#endif

#if FX_BRAND
#endif
}
