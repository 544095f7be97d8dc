// Bloom, second half: spreads the bright picture of the first half downwards, back into the
// small target, which is then added over the screen.
texture tex0;

pixelshader DownPS {
  void main()
  {
    vec2 uv = ff_TexCoord0.xy;
    vec2 texel = vec2(0.0, 1.0 / 384.0);
    vec3 sum = texture(tex0, uv).rgb * 0.227;
    sum += (texture(tex0, uv + texel).rgb + texture(tex0, uv - texel).rgb) * 0.194;
    sum += (texture(tex0, uv + 2.0 * texel).rgb + texture(tex0, uv - 2.0 * texel).rgb) * 0.121;
    sum += (texture(tex0, uv + 3.0 * texel).rgb + texture(tex0, uv - 3.0 * texel).rgb) * 0.054;
    sum += (texture(tex0, uv + 4.0 * texel).rgb + texture(tex0, uv - 4.0 * texel).rgb) * 0.016;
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
    PixelShader = DownPS;
  }
}

technique FixedFunction {
  pass P0 {
    CullMode = None;
    AlphaBlendEnable = false;
    Texture[0] = <tex0>;
    ColorOp[0] = SelectArg1;
    ColorArg1[0] = Texture;
    AlphaOp[0] = SelectArg1;
    AlphaArg1[0] = Texture;
  }
}
