// parameters
shared float4x4 g_mViewProjection : VIEWPROJECTION;
shared float4 g_vLight = {0, 0, 1, 1};
float4 g_vTint = {1, 0.5, 0.25, 1};
float g_fFogStart = 10.5;
int Forward = 1;
bool UseFog = true;
float3 offsets[2] = {1, 2, 3, 4, 5, 6};
float2x3 small;
texture tex0;
textureCUBE sky;
float unused; /* read by nobody */

glsl {
  vec4 tint() { return g_vTint; }   // braces { inside } the body
}

vertexshader MainVS {
  void main() { gl_Position = vec4(1.0) * g_mViewProjection; }
}

pixelshader MainPS {
  void main() { gl_FragColor = tint() * texture(tex0, vec2(0.0)); }
}

technique Fancy requires ps_3_0, textures 2, anisotropy, cubemaps {
  pass First {
    ZWriteEnable = false;
    D3DRS_SRCBLEND = D3DBLEND_SRCALPHA;
    DestBlend = InvSrcAlpha;
    AlphaBlendEnable = TRUE;
    FogStart = <g_fFogStart>;
    FogColor = <g_vTint>;
    ColorOp[1] = Modulate;
    ColorArg1[1] = Texture | AlphaReplicate;
    MinFilter[2] = Anisotropic;
    MaxAnisotropy[2] = 8;
    Texture[0] = <tex0>;
    VertexShader = MainVS;
    PixelShader = MainPS;
  }
  pass { CullMode = None; PixelShader = null; }
}

technique Plain {
  pass P0 { Lighting = false; AlphaRef = 0x80; }
}
