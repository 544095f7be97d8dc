// The demo's effect: the demo texture on a turning quad, tinted by a colour shared through the pool.
shared float4x4 g_mViewProjection;
shared float4 g_vTint = {1, 1, 1, 1};
float4x4 g_mWorld;
texture g_tDiffuse;

vertexshader DemoVS {
  out vec2 uv;
  out vec4 colour;
  void main()
  {
    gl_Position = vec4(in_Position.xyz, 1.0) * g_mWorld * g_mViewProjection;
    uv = in_TexCoord0;
    colour = in_Color0;
  }
}

pixelshader DemoPS {
  in vec2 uv;
  in vec4 colour;
  void main() { out_Color = texture(g_tDiffuse, uv) * colour * g_vTint; }
}

technique Programs requires vs_2_0, ps_2_0 {
  pass P0 {
    CullMode = None;
    AlphaBlendEnable = true;
    SrcBlend = SrcAlpha;
    DestBlend = InvSrcAlpha;
    MinFilter[0] = Linear;
    MagFilter[0] = Linear;
    MipFilter[0] = Linear;
    Texture[0] = <g_tDiffuse>;
    VertexShader = DemoVS;
    PixelShader = DemoPS;
  }
}

// Without programs: the same texture through the fixed-function stages.
technique FixedFunction {
  pass P0 {
    CullMode = None;
    Lighting = false;
    AlphaBlendEnable = true;
    SrcBlend = SrcAlpha;
    DestBlend = InvSrcAlpha;
    MinFilter[0] = Linear;
    MagFilter[0] = Linear;
    Texture[0] = <g_tDiffuse>;
  }
}
