// The track-line visual of a level path: unlit, the vertex colour times tex0, drawn without
// depth writes so the lines lie over the road.

float4x4 g_mViewProjection;

texture tex0;

vertexshader LineVS {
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
    Lighting = False;
    ZWriteEnable = False;
    Texture[0] = <tex0>;
    ColorOp[0] = Modulate;
    ColorArg1[0] = Texture;
    ColorArg2[0] = Diffuse;
    AlphaOp[0] = SelectArg1;
    AlphaArg1[0] = Diffuse;
    ColorOp[1] = Disable;
    AlphaOp[1] = Disable;
    VertexShader = LineVS;
  }
}

technique FixedFunction {
  pass P0 {
    Lighting = False;
    ZWriteEnable = False;
    Texture[0] = <tex0>;
    ColorOp[0] = Modulate;
    ColorArg1[0] = Texture;
    ColorArg2[0] = Diffuse;
    AlphaOp[0] = SelectArg1;
    AlphaArg1[0] = Diffuse;
    ColorOp[1] = Disable;
    AlphaOp[1] = Disable;
  }
}
