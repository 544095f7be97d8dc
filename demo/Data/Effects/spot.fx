// Spots on the ground (scorch marks): tex0 times the vertex colour, whose bytes darken together as
// the spot fades, blended by alpha. The squares lie just above the surface; the depth test stays
// on so walls hide them, the depth buffer is not written.
float4x4 g_mViewProjection;
texture tex0;

vertexshader SpotVS {
  out vec4 v_Colour;
  out vec2 v_TexCoord;
  void main()
  {
    gl_Position = vec4(in_Position.xyz, 1.0) * g_mViewProjection;
    v_Colour = in_Color0;
    v_TexCoord = in_TexCoord0;
  }
}

pixelshader SpotPS {
  in vec4 v_Colour;
  in vec2 v_TexCoord;
  void main()
  {
    out_Color = texture(tex0, v_TexCoord) * v_Colour;
  }
}

technique AlphaBlended requires vs_2_0 {
  pass P0 {
    CullMode = None;
    Lighting = false;
    FogEnable = false;
    ZWriteEnable = false;
    AlphaBlendEnable = true;
    SrcBlend = SrcAlpha;
    DestBlend = InvSrcAlpha;
    AddressU[0] = Clamp;
    AddressV[0] = Clamp;
    MinFilter[0] = Linear;
    MagFilter[0] = Linear;
    Texture[0] = <tex0>;
    VertexShader = SpotVS;
    PixelShader = SpotPS;
  }
}

technique FixedFunction {
  pass P0 {
    CullMode = None;
    Lighting = false;
    FogEnable = false;
    ZWriteEnable = false;
    AlphaBlendEnable = true;
    SrcBlend = SrcAlpha;
    DestBlend = InvSrcAlpha;
    Texture[0] = <tex0>;
    ColorOp[0] = Modulate;
    ColorArg1[0] = Texture;
    ColorArg2[0] = Diffuse;
    AlphaOp[0] = Modulate;
    AlphaArg1[0] = Texture;
    AlphaArg2[0] = Diffuse;
    ColorOp[1] = Disable;
    AlphaOp[1] = Disable;
  }
}
