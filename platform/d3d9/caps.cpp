// The capabilities this stand-in really implements; the host chooses its
// device and behaviour from them.
#include <cstring>

#include "platform/d3d9/objects.h"

namespace tessaloom::d3d9 {

// Fills every field the device reports for Device::GetDeviceCaps. The whole structure is zeroed
// first, so any capability not set below reads as absent. Then the adapter and device type are
// echoed back, and the flags this pipeline supports are set. The HAL and software device types are
// then trimmed; any other type keeps the full DevCaps set.
void FillCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) {
    std::memset(caps, 0, sizeof(*caps));
    caps->DeviceType = type;
    caps->AdapterOrdinal = adapter;
    caps->Caps2 = D3DCAPS2_DYNAMICTEXTURES;
    caps->Caps3 = D3DCAPS3_ALPHA_FULLSCREEN_FLIP_OR_DISCARD;
    caps->PresentationIntervals = D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_IMMEDIATE;
    caps->DevCaps = D3DDEVCAPS_EXECUTESYSTEMMEMORY | D3DDEVCAPS_EXECUTEVIDEOMEMORY | D3DDEVCAPS_TLVERTEXSYSTEMMEMORY |
                    D3DDEVCAPS_TLVERTEXVIDEOMEMORY | D3DDEVCAPS_TEXTUREVIDEOMEMORY | D3DDEVCAPS_DRAWPRIMTLVERTEX |
                    D3DDEVCAPS_CANRENDERAFTERFLIP | D3DDEVCAPS_DRAWPRIMITIVES2 | D3DDEVCAPS_DRAWPRIMITIVES2EX |
                    D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_HWRASTERIZATION | D3DDEVCAPS_PUREDEVICE;
    // The software device is the same pipeline on Mesa's software
    // rasteriser: everything but the hardware, so it takes software vertex
    // processing only.
    // The hardware device on a machine whose GL renderer is a software
    // rasteriser rasterises on the processor all the same, and says so.
    if (type == D3DDEVTYPE_HAL && RendererIsSoftware()) caps->DevCaps &= ~D3DDEVCAPS_HWRASTERIZATION;
    // The software device loses hardware transform and lighting, hardware rasterisation, the pure
    // device and every video-memory flag. The HAL on a software GL renderer loses only hardware
    // rasterisation and keeps hardware transform and lighting.
    if (type == D3DDEVTYPE_SW)
        caps->DevCaps &= ~(D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_HWRASTERIZATION | D3DDEVCAPS_PUREDEVICE |
                           D3DDEVCAPS_TEXTUREVIDEOMEMORY | D3DDEVCAPS_EXECUTEVIDEOMEMORY | D3DDEVCAPS_TLVERTEXVIDEOMEMORY);
    caps->PrimitiveMiscCaps = D3DPMISCCAPS_MASKZ | D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW |
                              D3DPMISCCAPS_CULLCCW | D3DPMISCCAPS_COLORWRITEENABLE | D3DPMISCCAPS_BLENDOP;
    caps->RasterCaps = D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_MIPMAPLODBIAS | D3DPRASTERCAPS_SCISSORTEST;
    // All eight comparison functions, shared by the depth test and the alpha test.
    const DWORD compares = D3DPCMPCAPS_NEVER | D3DPCMPCAPS_LESS | D3DPCMPCAPS_EQUAL | D3DPCMPCAPS_LESSEQUAL |
                           D3DPCMPCAPS_GREATER | D3DPCMPCAPS_NOTEQUAL | D3DPCMPCAPS_GREATEREQUAL | D3DPCMPCAPS_ALWAYS;
    caps->ZCmpCaps = compares;
    caps->AlphaCmpCaps = compares;
    // One set serves both source and destination blend factors, so SRCALPHASAT is advertised on
    // the destination side too.
    const DWORD blends = D3DPBLENDCAPS_ZERO | D3DPBLENDCAPS_ONE | D3DPBLENDCAPS_SRCCOLOR |
                         D3DPBLENDCAPS_INVSRCCOLOR | D3DPBLENDCAPS_SRCALPHA | D3DPBLENDCAPS_INVSRCALPHA |
                         D3DPBLENDCAPS_DESTALPHA | D3DPBLENDCAPS_INVDESTALPHA | D3DPBLENDCAPS_DESTCOLOR |
                         D3DPBLENDCAPS_INVDESTCOLOR | D3DPBLENDCAPS_SRCALPHASAT;
    caps->SrcBlendCaps = blends;
    caps->DestBlendCaps = blends;
    caps->ShadeCaps = D3DPSHADECAPS_COLORGOURAUDRGB | D3DPSHADECAPS_ALPHAGOURAUDBLEND;
    caps->TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_MIPMAP;
    caps->TextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MIPFPOINT |
                              D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
    caps->TextureAddressCaps = D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR | D3DPTADDRESSCAPS_CLAMP |
                               D3DPTADDRESSCAPS_BORDER | D3DPTADDRESSCAPS_INDEPENDENTUV |
                               D3DPTADDRESSCAPS_MIRRORONCE;
    // 8192 matches the size limit that Device::MakeTexture, CreateRenderTarget,
    // CreateDepthStencilSurface and CreateOffscreenPlainSurface enforce.
    caps->MaxTextureWidth = 8192;
    caps->MaxTextureHeight = 8192;
    caps->MaxTextureRepeat = 8192;
    caps->MaxTextureAspectRatio = 8192;
    // An anisotropy of 1 goes with TextureFilterCaps naming only point and linear filters.
    caps->MaxAnisotropy = 1;
    caps->MaxVertexW = 1e10f;
    // A guard band of ±8192 pixels on each side.
    caps->GuardBandLeft = -8192.0f;
    caps->GuardBandTop = -8192.0f;
    caps->GuardBandRight = 8192.0f;
    caps->GuardBandBottom = 8192.0f;
    // Under D3DFVFCAPS_TEXCOORDCOUNTMASK, FVFCaps carries the number of texture coordinate sets,
    // here 8.
    caps->FVFCaps = 8 | D3DFVFCAPS_DONOTSTRIPELEMENTS;
    // The stage operations the generated pipeline implements (not
    // PREMODULATE nor BUMPENVMAPLUMINANCE).
    caps->TextureOpCaps = D3DTEXOPCAPS_DISABLE | D3DTEXOPCAPS_SELECTARG1 | D3DTEXOPCAPS_SELECTARG2 |
                          D3DTEXOPCAPS_MODULATE | D3DTEXOPCAPS_MODULATE2X | D3DTEXOPCAPS_MODULATE4X |
                          D3DTEXOPCAPS_ADD | D3DTEXOPCAPS_ADDSIGNED | D3DTEXOPCAPS_ADDSIGNED2X |
                          D3DTEXOPCAPS_SUBTRACT | D3DTEXOPCAPS_ADDSMOOTH | D3DTEXOPCAPS_BLENDDIFFUSEALPHA |
                          D3DTEXOPCAPS_BLENDTEXTUREALPHA | D3DTEXOPCAPS_BLENDFACTORALPHA |
                          D3DTEXOPCAPS_BLENDTEXTUREALPHAPM | D3DTEXOPCAPS_BLENDCURRENTALPHA |
                          D3DTEXOPCAPS_MODULATEALPHA_ADDCOLOR | D3DTEXOPCAPS_MODULATECOLOR_ADDALPHA |
                          D3DTEXOPCAPS_MODULATEINVALPHA_ADDCOLOR | D3DTEXOPCAPS_MODULATEINVCOLOR_ADDALPHA |
                          D3DTEXOPCAPS_DOTPRODUCT3 | D3DTEXOPCAPS_MULTIPLYADD | D3DTEXOPCAPS_LERP |
                          D3DTEXOPCAPS_BUMPENVMAP;
    // Blend stages and simultaneous textures both equal kMaxStages, the bound SetTextureStageState
    // checks.
    caps->MaxTextureBlendStages = kMaxStages;
    caps->MaxSimultaneousTextures = kMaxStages;
    caps->VertexProcessingCaps = D3DVTXPCAPS_TEXGEN | D3DVTXPCAPS_MATERIALSOURCE7 | D3DVTXPCAPS_DIRECTIONALLIGHTS | D3DVTXPCAPS_LOCALVIEWER;
    // Device::SetLight and LightEnable refuse any index at or beyond kMaxLights.
    caps->MaxActiveLights = kMaxLights;
    caps->MaxPointSize = 1.0f;
    caps->MaxPrimitiveCount = 0x00ffffff;
    caps->MaxVertexIndex = 0x00ffffff;
    // Device::SetStreamSource refuses any stream at or beyond kMaxStreams.
    caps->MaxStreams = kMaxStreams;
    caps->MaxStreamStride = 255;
    caps->VertexShaderVersion = 0;  // no shader bytecode
    // Version 0 for both stages agrees with SetVertexShader and SetPixelShader, which refuse any
    // non-null shader object.
    caps->PixelShaderVersion = 0;
    // Each adapter forms a group of one and is its own master.
    caps->MasterAdapterOrdinal = adapter;
    caps->AdapterOrdinalInGroup = 0;
    caps->NumberOfAdaptersInGroup = 1;
    // A single render target agrees with SetRenderTarget, which accepts only index 0.
    caps->NumSimultaneousRTs = 1;
}

}  // namespace tessaloom::d3d9
