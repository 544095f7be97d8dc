// Surfaces with holes (grilles, leaves, fences, fire): tex0 times the vertex colour, pixels of
// low alpha cut away instead of blended, both faces drawn.
shared float4 g_vAmbient = {0.3, 0.3, 0.3, 1};
float4x4 g_mWorldViewProjection;
texture tex0;

vertexshader HoleyVS {
  out vec2 uv;
  out vec4 colour;
  void main()
  {
    gl_Position = vec4(in_Position.xyz, 1.0) * g_mWorldViewProjection;
    uv = in_TexCoord0;
    colour = in_Color0;
  }
}

pixelshader HoleyPS {
  in vec2 uv;
  in vec4 colour;
  void main()
  {
    vec4 texel = texture(tex0, uv) * colour;
    if (texel.a < 0.5) discard;
    out_Color = vec4(texel.rgb, 1.0);
  }
}

technique Programs requires vs_2_0, ps_2_0 {
  pass P0 {
    CullMode = None;
    MinFilter[0] = Linear;
    MagFilter[0] = Linear;
    MipFilter[0] = Linear;
    Texture[0] = <tex0>;
    VertexShader = HoleyVS;
    PixelShader = HoleyPS;
  }
}

technique FixedFunction {
  pass P0 {
    CullMode = None;
    Lighting = false;
    AlphaTestEnable = true;
    AlphaRef = 128;
    AlphaFunc = GreaterEqual;
    Texture[0] = <tex0>;
    ColorOp[0] = Modulate;
    ColorArg1[0] = Texture;
    ColorArg2[0] = Diffuse;
    AlphaOp[0] = Modulate;
    AlphaArg1[0] = Texture;
    AlphaArg2[0] = Diffuse;
  }
}
