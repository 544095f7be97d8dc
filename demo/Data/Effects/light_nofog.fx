// Shot bands and other glowing strips: tex0 times the vertex colour, unlit and unfogged, added
// to the scene so that they shine through haze; drawn from both sides and kept out of the depth
// buffer so that crossing bands do not cut each other.

float4x4 g_mViewProjection;

texture tex0;

vertexshader GlowStripVS {
  void main()
  {
    gl_Position = vec4(in_Position.xyz, 1.0) * g_mViewProjection;
    ff_Diffuse = in_Color0;
    ff_TexCoord0 = vec4(in_TexCoord0, 0.0, 1.0);
    ff_Fog = 1.0;
  }
}

technique Programs requires vs_2_0 {
  pass P0 {
    CullMode = None;
    Lighting = False;
    FogEnable = False;
    ZWriteEnable = False;
    AlphaBlendEnable = True;
    SrcBlend = SrcAlpha;
    DestBlend = One;
    Texture[0] = <tex0>;
    ColorOp[0] = Modulate;
    ColorArg1[0] = Texture;
    ColorArg2[0] = Diffuse;
    AlphaOp[0] = Modulate;
    AlphaArg1[0] = Texture;
    AlphaArg2[0] = Diffuse;
    ColorOp[1] = Disable;
    AlphaOp[1] = Disable;
    VertexShader = GlowStripVS;
  }
}

// Without programs: the same stage and blend through the fixed-function pipeline.
technique FixedFunction {
  pass P0 {
    CullMode = None;
    Lighting = False;
    FogEnable = False;
    ZWriteEnable = False;
    AlphaBlendEnable = True;
    SrcBlend = SrcAlpha;
    DestBlend = One;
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
