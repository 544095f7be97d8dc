// Smoke and debris: tex0 times the vertex colour (the particle's fade or gradient), unlit, in world
// space, blended over the scene by alpha and kept out of the depth buffer so puffs do not cut
// each other.
float4x4 g_mViewProjection;
texture tex0;

vertexshader ParticleVS {
  out vec4 v_Colour;
  out vec2 v_TexCoord;
  void main()
  {
    gl_Position = vec4(in_Position.xyz, 1.0) * g_mViewProjection;
    v_Colour = in_Color0;
    v_TexCoord = in_TexCoord0;
  }
}

pixelshader ParticlePS {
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
    VertexShader = ParticleVS;
    PixelShader = ParticlePS;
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
