/*
 * Implements the effect description and its run-time object. CreateObject charges the slide budget
 * and wraps a clone in a DS_BrushObj. That object's constructor fetches the shared effect and the
 * painted mask from the current resource manager through CreateDeviceObjects. Each frame advances
 * the speed clock, and each class's Apply ends in ApplyCommon, which sets the effect's parameters
 * and draws. Saving first places the mask in the manager's GUID-texture table, then writes the
 * fields in the same order ReadRecord reads them back.
 */
#include "layers/effects/fx_constructor.h"

#include "document/guid_text.h"
#include "document/res_manager.h"
#include "platform/com/objbase.h"
#include "platform/d3dx9/effect.h"
#include "scene/mesh.h"
#include "scene/picture_layer.h"
#include "scene/population_budget.h"

namespace {

constexpr float kScaleFactor = 0.02f;  // raw 50 -> s = 1
constexpr UINT kScaleDefault = 50;
// The painted mask as it travels with the document: alpha only, full mip chain.
constexpr UINT kMaskSide = 512;

}  // namespace

DS_FX_Constructor::DS_FX_Constructor() {
    scale.SetFactor(kScaleFactor, 0.0f);
    scale.SetValue(kScaleDefault);
    // A new description gets a fresh GUID, which keys its mask in the manager's GUID-texture
    // table; the copy constructor and Assign carry the GUID over, so copies find the same mask.
    CoCreateGuid(&maskGuid);
}

DS_FX_Constructor::DS_FX_Constructor(const DS_FX_Constructor& other)
    : DS_ABObj_Constructor(other),
      speed(other.speed),
      techniqueFlag(other.techniqueFlag),
      effectLink(other.effectLink),
      scale(other.scale),
      maskGuid(other.maskGuid),
      maskName(other.maskName),
      maskFlag(other.maskFlag),
      mask(other.mask),
      effect(other.effect) {}

DS_FX_Constructor::~DS_FX_Constructor() {
    effect.Reset();
    mask.Release();
}

void DS_FX_Constructor::Assign(const DS_FX_Constructor& other) {
    if (this == &other) return;
    name = other.name;
    speed.Assign(other.speed);
    techniqueFlag.Assign(other.techniqueFlag);
    effectLink = other.effectLink;
    scale.Assign(other.scale);
    maskGuid = other.maskGuid;
    maskName = other.maskName;
    maskFlag = other.maskFlag;
    mask = other.mask;
    effect = other.effect;
}

DS_ABObj* DS_FX_Constructor::CreateObject() {
    // The picture drawn once more in one draw call, its shader reading the
    // picture or the scene and the mask at every pixel: on the software
    // rasteriser that costs about what two blended screen-fulls do.  A slide
    // whose budget is spent leaves the effect out.
    DS_PopulationBudget::Cost cost;
    cost.cover = 2.0;
    cost.draws = 1;
    // When the budget refuses, no clone is made and nothing is allocated.
    if (DS_PopulationBudget::Take(1, cost) == 0) return nullptr;
    return new DS_BrushObj(Clone());
}

void DS_FX_Constructor::CreateDeviceObjects(IDirect3DTexture9* const* maskTexture) {
    DS_DocResManager* manager = GetCurrentDocResManager();
    // Without a current manager the effect is emptied, and ApplyCommon then sets and draws
    // nothing.
    effect = manager ? DS_EffectRef::Adopt(manager->GetEffect(effectLink)) : DS_EffectRef();
    SetMask(maskTexture);
}

void DS_FX_Constructor::FrameMove(double time) { speed.Advance(time); }

void DS_FX_Constructor::SetMask(IDirect3DTexture9* const* maskTexture) {
    if (maskTexture == mask.Address()) return;
    mask.Set(maskTexture ? *maskTexture : nullptr);
}

void DS_FX_Constructor::ScaleFor(UINT width, UINT height, float s, float out[2]) {
    // Worked example: 800 x 600 with s = 1 gives a = 1.333, so out = (1.333, 1); with s = 2 it
    // gives (0.667, 0.5).
    const float a = width != 0 && height != 0
                        ? static_cast<float>(static_cast<double>(width) / static_cast<double>(height))
                        : 1.0f;
    if (s == 0.0f) s = 1.0f;
    out[0] = a / s;
    out[1] = 1.0f / s;
}

void DS_FX_Constructor::ApplyCommon(DS_2D_Light& layer) {
    ID3DXEffect* e = effect.Get();
    if (!e) return;
    float scaleValue[2];
    ScaleFor(layer.GetPictureWidth(), layer.GetPictureHeight(), scale.Converted(), scaleValue);
    // Results are ignored: an effect that lacks a name simply keeps its default.
    e->SetTechnique(techniqueFlag.value != 0 ? "MainFX" : "Main");
    e->SetFloatArray("Scale", scaleValue, 2);
    e->SetTexture("Mask", mask.Get());
    // A layer without a captured scene yields a null pointer, and "Background" is then set to no
    // texture.
    IDirect3DTexture9* const* scene = layer.GetSceneTexture();
    e->SetTexture("Background", scene ? *scene : nullptr);
    // The effect is shared by every object of the class, so the parameters set just above must
    // come immediately before this draw.
    layer.DrawWithEffect(layer.GetScreenQuad(), effect.Address());
}

void DS_FX_Constructor::StoreMaskForSave() {
    DS_DocResManager* manager = GetCurrentDocResManager();
    if (!manager) return;
    DS_TextureRef& slot = manager->GetGuidTexture(maskGuid);
    if (mask) {
        IDirect3DTexture9* copy = nullptr;
        // If the resized copy fails, the slot is emptied, and the saved document then carries no
        // mask under this GUID.
        if (FAILED(CopyTextureResized(kMaskSide, kMaskSide, mask.Get(), &copy, D3DFMT_A8))) copy = nullptr;
        slot = DS_TextureRef::Adopt(copy);
    } else {
        slot.Reset();
    }
    // The GUID's file data is refreshed after the slot changes, whether it was filled or emptied.
    manager->RefreshGuidData(maskGuid);
}

void DS_FX_Constructor::WriteRecord(DS_IOF_Virtual& archive) {
    StoreMaskForSave();
    WriteRecordHeader(archive, u"DS_FX_Constructor", 2);
    archive.WriteUInt(speed.value);
    archive.WriteLong(techniqueFlag.value);
    WriteGuid(archive, maskGuid);
    archive.WriteString(maskName);
    archive.WriteBool(maskFlag);
    WriteFileLink(archive, effectLink);
    archive.WriteUInt(scale.value);
    DS_ABObj_Constructor::WriteRecord(archive);
}

void DS_FX_Constructor::ReadRecord(DS_IOF_Virtual& archive, DS_FX_Constructor& d) {
    const INT version = ReadRecordHeader(archive);
    ReadParam(archive, d.speed);
    archive.ReadLong(d.techniqueFlag.value);
    ReadGuid(archive, d.maskGuid);
    archive.ReadString(d.maskName);
    archive.ReadBool(d.maskFlag);
    ReadFileLink(archive, d.effectLink);
    // Records older than version 2 have no scale, so the description's current scale is kept.
    if (version >= 2) ReadParam(archive, d.scale);
    DS_ABObj_Constructor::ReadRecord(archive, d);
}

// ------------------------------------------------------------- run-time --

DS_BrushObj::DS_BrushObj(DS_FX_Constructor* copy) : DS_ABObj(copy), fx(copy) {
    // When a constructor throws, its destructor does not run, so the owned copy is deleted here
    // before the exception is rethrown.
    try {
        DS_DocResManager* manager = GetCurrentDocResManager();
        fx->CreateDeviceObjects(manager ? manager->GetGuidTexture(fx->maskGuid).Address() : nullptr);
    } catch (...) {
        delete fx;
        throw;
    }
}

DS_BrushObj::~DS_BrushObj() { delete fx; }
