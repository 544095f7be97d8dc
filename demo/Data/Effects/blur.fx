// Motion blur: smears the copy of the picture along the lines from the screen centre, as far as
// the speed and the mask (none at the centre, most in the corners) say.
texture tex0;        // the copy of the back buffer
texture tex1;        // the mask
float SpeedRatio;    // 0 standing still, 1 at full speed
int Forward = 1;     // 0 smears outwards instead of inwards

pixelshader RadialPS {
  void main()
  {
    vec2 uv = ff_TexCoord0.xy;
    float amount = texture(tex1, uv).r * clamp(SpeedRatio, 0.0, 1.0) * 0.08;
    vec2 along = (uv - vec2(0.5)) * amount * (Forward != 0 ? 1.0 : -1.0);
    vec3 sum = vec3(0.0);
    for (int i = 0; i < 8; ++i) sum += texture(tex0, uv - along * (float(i) / 7.0)).rgb;
    out_Color = vec4(sum / 8.0, 1.0);
  }
}

technique Programs requires ps_2_0 {
  pass P0 {
    CullMode = None;
    AlphaBlendEnable = false;
    MinFilter[0] = Linear;
    MagFilter[0] = Linear;
    MipFilter[0] = None;
    AddressU[0] = Clamp;
    AddressV[0] = Clamp;
    MinFilter[1] = Linear;
    MagFilter[1] = Linear;
    Texture[0] = <tex0>;
    Texture[1] = <tex1>;
    PixelShader = RadialPS;
  }
}

// Without programs the picture is copied unchanged.
technique FixedFunction {
  pass P0 {
    CullMode = None;
    AlphaBlendEnable = false;
    Texture[0] = <tex0>;
    ColorOp[0] = SelectArg1;
    ColorArg1[0] = Texture;
    AlphaOp[0] = SelectArg1;
    AlphaArg1[0] = Texture;
    ColorOp[1] = Disable;
  }
}
