// Bloom, first half: keeps what is brighter than the threshold and spreads it sideways, drawn
// into the small target. Every texture parameter is set to the source picture. The renderer adds
// the result squared (source colour times itself) over the screen: with the threshold at 0.75 and
// the gain 1.6, a white source adds at most 0.16 and a light grey sky of 0.85 about 0.03, so an
// overcast sky stays grey and the white HUD texts stay readable on it; lamps, sparks and the sun
// still glow.
texture tex0;

pixelshader BrightAcrossPS {
  vec3 Bright(vec2 uv) { return max(texture(tex0, uv).rgb - vec3(0.75), vec3(0.0)) * 1.6; }
  void main()
  {
    vec2 uv = ff_TexCoord0.xy;
    vec2 texel = vec2(1.0 / 512.0, 0.0);
    vec3 sum = Bright(uv) * 0.227;
    sum += (Bright(uv + texel) + Bright(uv - texel)) * 0.194;
    sum += (Bright(uv + 2.0 * texel) + Bright(uv - 2.0 * texel)) * 0.121;
    sum += (Bright(uv + 3.0 * texel) + Bright(uv - 3.0 * texel)) * 0.054;
    sum += (Bright(uv + 4.0 * texel) + Bright(uv - 4.0 * texel)) * 0.016;
    out_Color = vec4(sum, 1.0);
  }
}

technique Programs requires ps_2_0 {
  pass P0 {
    CullMode = None;
    AlphaBlendEnable = false;
    // Source and target are the same size and every tap lands on a texel centre: point
    // sampling reads the same values as linear, at a fraction of a software rasteriser's cost.
    MinFilter[0] = Point;
    MagFilter[0] = Point;
    MipFilter[0] = None;
    AddressU[0] = Clamp;
    AddressV[0] = Clamp;
    Texture[0] = <tex0>;
    PixelShader = BrightAcrossPS;
  }
}

// Without programs: the picture darkened, so only bright parts add much (a quarter, squared).
technique FixedFunction {
  pass P0 {
    CullMode = None;
    AlphaBlendEnable = false;
    Texture[0] = <tex0>;
    ColorOp[0] = Modulate;
    ColorArg1[0] = Texture;
    ColorArg2[0] = TFactor;
    TextureFactor = 0xFF404040;
    AlphaOp[0] = SelectArg1;
    AlphaArg1[0] = TFactor;
  }
}
