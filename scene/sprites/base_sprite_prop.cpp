/*
 * Implements the shared sprite description and the per-sprite record it sizes and colours. A
 * record's Init, FitHalfExtents and ComposeColor read the description's size range, picture
 * aspect, colour and alpha byte. The description answers budget questions (SpriteCost,
 * PopulationCost, NamedPasses) before CreateObject prepares images and hands a clone to the
 * run-time population. PrepareImages turns a version-1 record's inline frames into resource links,
 * so it has to run before Clone for the copy to carry the links. WriteRecord writes the version-6
 * field order, and ReadFields skips or substitutes fields for older versions.
 */
#include "scene/sprites/base_sprite_prop.h"

#include <algorithm>
#include <cmath>

#include "document/convert.h"
#include "document/res_manager.h"
#include "scene/sprites/sprite_array_obj.h"
#include "scene/view_2d.h"

namespace {

// The alpha byte is trunc(255 - 2.55 x raw percent).
constexpr float kTransparencyScale = -2.55f;
// Example: a raw transparency of 40 gives 255 - 102 = 153; 0 gives 255 and 100 gives 0.
constexpr float kTransparencyOffset = 255.0f;

}  // namespace

float ds_sprite::ShearFor(float theta) {
    const float t = std::tan(theta);
    // tan near 0 (or exactly 0 at 180 degrees, -0 at 360) would give an
    // infinite or enormous slant.
    if (!(std::fabs(t) > 1.0f / kMaxShear)) return std::signbit(t) ? -kMaxShear : kMaxShear;
    // Example: 45 degrees gives tan 1 and a shear of 1; near 90 degrees the tangent is huge and
    // the shear is near 0, an upright sprite.
    return 1.0f / t;
}

double DS_BaseSpriteProp::SpriteArea() const {
    // fabs because a negative factor only mirrors the sprite; example: size 40 and factors -0.5..2
    // give a side of 80 and an area of 6400.
    const double side = static_cast<double>(size.value) * std::max(std::fabs(sizeMin), std::fabs(sizeMax));
    return side * side;
}

// ------------------------------------------------------------ the record --

void DS_SpriteRecord::Init(const DS_BaseSpriteProp& props) {
    drift = D3DXVECTOR3(0, 0, 0);
    velocity = D3DXVECTOR3(0, 0, 0);
    position = D3DXVECTOR3(100, 100, 0);
    right = D3DXVECTOR3(1, 0, 0);
    up = D3DXVECTOR3(0, 1, 0);
    D3DXMatrixIdentity(&spin);
    // A sheet picture 400 wide and 100 high has aspect 0.25; with 4 frames the next line makes it
    // 1.0, the aspect of one frame, since WriteVertices splits u into sheetFrames equal parts.
    aspect = props.PictureAspect();
    // A sheet of 0 frames is shown as one frame (as NextFrame keeps it on frame 0).
    if (props.sheetOn) aspect = aspect * static_cast<float>(props.sheetFrames > 1 ? props.sheetFrames : 1);
    // The single random draw of Init; with sizeMin 0.5, sizeMax 1.5 and r 0.5 the factor is 1.0.
    const float r = ds_sprite::R();
    sizeFactor = props.sizeMin + r * (props.sizeMax - props.sizeMin);
    // Must follow the aspect and size factor, which it reads.
    FitHalfExtents(props);
}

void DS_SpriteRecord::FitHalfExtents(const DS_BaseSpriteProp& props) {
    // Example: factor 1.5 and size 40 give e = 30; aspect 2 gives halfHeight 30 and halfWidth 15,
    // aspect 0.5 gives halfWidth 30 and halfHeight 15.
    const float e = sizeFactor * static_cast<float>(props.size.value) * 0.5f;
    if (aspect >= 1.0f) {
        halfHeight = e;
        halfWidth = e / aspect;
    } else {
        halfWidth = e;
        halfHeight = e * aspect;
    }
}

// With unit axes, position (100, 100) and half extents 15 and 30, the corner is (85, 70), the
// smallest x and y.
D3DXVECTOR3 DS_SpriteRecord::GetCorner() const {
    return D3DXVECTOR3(position.x - halfWidth * right.x - halfHeight * up.x,
                       position.y - halfWidth * right.y - halfHeight * up.y,
                       position.z - halfWidth * right.z - halfHeight * up.z);
}

// Example: left edge 0, x = -16 and halfWidth 15 give 0 > -1, so the sprite is wholly past; fabs
// keeps a mirrored sprite's full width in the test.
bool DS_SpriteRecord::IsPastMinX(const DS_BaseSpriteProp& p) const { return p.GetLeft() > position.x + std::fabs(halfWidth); }
bool DS_SpriteRecord::IsPastMaxX(const DS_BaseSpriteProp& p) const { return position.x - std::fabs(halfWidth) > p.GetRight(); }
bool DS_SpriteRecord::IsPastMinY(const DS_BaseSpriteProp& p) const { return p.GetTop() > position.y + std::fabs(halfHeight); }
bool DS_SpriteRecord::IsPastMaxY(const DS_BaseSpriteProp& p) const { return position.y - std::fabs(halfHeight) > p.GetBottom(); }
// Signed, so a negative half extent moves the test to the sprite's other edge.
bool DS_SpriteRecord::IsPartlyPastMinY(const DS_BaseSpriteProp& p) const { return p.GetTop() > position.y - halfHeight; }
bool DS_SpriteRecord::IsPartlyPastMaxY(const DS_BaseSpriteProp& p) const { return position.y + halfHeight > p.GetBottom(); }
bool DS_SpriteRecord::IsPartlyPastMaxX(const DS_BaseSpriteProp& p) const { return position.x + halfWidth > p.GetRight(); }

void DS_SpriteRecord::ComposeColor(const DS_BaseSpriteProp& props) {
    const DWORD c = props.color.value;  // 0x00BBGGRR
    const DWORD r = c & 0xFFu, g = (c >> 8) & 0xFFu, b = (c >> 16) & 0xFFu;
    // Example: alpha byte 153 and phase 0.5 give 76.5, truncated to 76; phase 2 gives 306, whose
    // low 8 bits are 50.
    const float product = static_cast<float>(props.transparency.Converted()) * alphaPhase;
    const DWORD a = static_cast<DWORD>(static_cast<uint32_t>(DS_TruncateToInt32(product)) & 0xFFu);
    color = (a << 24) | (r << 16) | (g << 8) | b;
}

// ------------------------------------------------------- the description --

DS_BaseSpriteProp::DS_BaseSpriteProp() { transparency.SetFactor(kTransparencyScale, kTransparencyOffset); }

// Parameters are built from their plain values, so no observers come with the copy.
DS_BaseSpriteProp::DS_BaseSpriteProp(const DS_BaseSpriteProp& o)
    : DS_ViewObjCtrl(o),
      count(o.count.value),
      size(o.size.value),
      additive(o.additive.value),
      color(o.color.value),
      pulseSpeed(o.pulseSpeed),
      pulseMin(o.pulseMin),
      pulseMax(o.pulseMax),
      sizeMin(o.sizeMin),
      sizeMax(o.sizeMax),
      image(o.image),
      mask(o.mask),
      spareCount(o.spareCount),
      spareRate(o.spareRate),
      sheetFrames(o.sheetFrames),
      sheetRate(o.sheetRate),
      sheetOn(o.sheetOn),
      imageSetMode(o.imageSetMode),
      flipVertical(o.flipVertical.value),
      flipHorizontal(o.flipHorizontal.value),
      updateOnFrameChange(o.updateOnFrameChange.value),
      oldFrameDelays(o.oldFrameDelays),
      oldFrameFiles(o.oldFrameFiles),
      oldMaskFile(o.oldMaskFile) {
    // Scale and offset are copied before the raw value, so the copy converts it as the source
    // does.
    transparency.SetFactor(o.transparency.GetFactor(), o.transparency.GetOffset());
    transparency.SetValue(o.transparency.value);
}

DS_BaseSpriteProp::~DS_BaseSpriteProp() = default;

// A masked sprite (two passes) costs twice the cover of its area and two quads.
DS_PopulationCost DS_BaseSpriteProp::SpriteCost(uint32_t passes) const {
    DS_PopulationCost each;
    each.cover = DS_CoverOfArea(SpriteArea()) * passes;
    each.quads = passes;
    return each;
}

// Fixed cost of the whole population: one draw call per pass, whatever the count.
DS_PopulationCost DS_BaseSpriteProp::PopulationCost(uint32_t passes) {
    DS_PopulationCost fixed;
    fixed.draws = passes;
    return fixed;
}

uint32_t DS_BaseSpriteProp::NamedPasses() const {
    // A version-1 mask record counts before PrepareImages has turned it into a link.
    const bool namesMask = !mask.key.path.empty() || oldMaskFile.resourceId != 0;
    return namesMask ? 2 : 1;
}

DS_ABObj* DS_BaseSpriteProp::CreateObject() {
    // Asked before anything is loaded, at the cost of the passes the
    // description names: a mask that turns out not to load only makes the
    // population cheaper than asked, so one that passes here is kept.
    const uint32_t passes = NamedPasses();
    if (count.value > 0 && DS_PopulationBudget::LeavesOut(SpriteCost(passes), PopulationCost(passes))) return nullptr;
    // A population of none loads none of its frames (the run-time copy makes
    // them if its count is raised).
    if (count.value > 0) PrepareImages();
    // PrepareImages has already cleared the inline frames, so the clone carries only links; the
    // population takes the clone and deletes it when destroyed.
    return new DS_SpriteArrayObj(Clone());
}

void DS_BaseSpriteProp::SpawnSprite(DS_SpriteRecord&) {}
void DS_BaseSpriteProp::UpdateSprite(DS_SpriteRecord&) {}

unsigned int DS_BaseSpriteProp::NextFrame(unsigned int current) {
    // Example with 4 frames: 0, 1, 2, 3, then 3 gives 0.
    if (sheetFrames <= 1) return 0;
    return (current + 1) % sheetFrames;
}

void DS_BaseSpriteProp::PrepareImages() {
    // A picture that already has a path makes this a no-op, so a second call adds no further
    // sequence.
    if (!image.key.path.empty()) return;
    DS_DocResManager* manager = GetCurrentDocResManager();
    // Without a manager the inline data is kept for a later call.
    if (!manager) return;
    // Without frame files there is nothing to link: the picture stays
    // unresolved (no element 0 is read).
    if (!oldFrameFiles.empty()) {
        // The list is copied into the vector AddImageSequence takes, paired with the delays read
        // alongside it.
        const std::vector<DS_ResFileData> files(oldFrameFiles.begin(), oldFrameFiles.end());
        image.key = manager->AddImageSequence(oldFrameDelays, files).key;
    }
    if (oldMaskFile.resourceId != 0) mask.key = manager->AddImageFile(oldMaskFile).key;
    oldFrameFiles.clear();
    oldFrameDelays.clear();
}

float DS_BaseSpriteProp::PictureAspect() const {
    DS_DocResManager* manager = GetCurrentDocResManager();
    return manager ? manager->GetImage(image).aspect : 1.0f;
}

float DS_BaseSpriteProp::LogicalWidth() { return static_cast<float>(DS_ScreenMapping::Current().logicalWidth); }
float DS_BaseSpriteProp::LogicalHeight() { return static_cast<float>(DS_ScreenMapping::Current().logicalHeight); }

void DS_BaseSpriteProp::PulseAlpha(DS_SpriteRecord& s, bool respawn) {
    // Example: phase 0.25, step 0.1 and speed -1 give 0.15; with pulseMin 0.2 the phase is set to
    // 0.2 and the speed becomes +1.
    s.alphaPhase = s.alphaPhase + step * s.pulseSpeed;
    if (pulseMin > s.alphaPhase) {
        // The spawn comes first, so the phase and speed set below replace whatever SpawnSprite
        // gave them.
        if (respawn) SpawnSprite(s);
        s.alphaPhase = pulseMin;
        s.pulseSpeed = -s.pulseSpeed;
    } else if (s.alphaPhase > pulseMax) {
        s.alphaPhase = pulseMax;
        s.pulseSpeed = -s.pulseSpeed;
    }
}

// ---------------------------------------------------------------- record --

void DS_BaseSpriteProp::WriteRecord(DS_IOF_Virtual& ar) const {
    WriteRecordHeader(ar, u"DS_BaseSpriteProp", kVersion);
    // The base record precedes this description's own fields, the order ReadFields reads back.
    DS_ViewObjCtrl::WriteRecord(ar);
    ar.WriteUInt(count.value);
    ar.WriteUInt(size.value);
    ar.WriteUInt(transparency.value);
    ar.WriteInt(additive.value);
    ar.WriteInt(static_cast<INT>(color.value));
    ar.WriteFloat(pulseSpeed);
    ar.WriteFloat(pulseMin);
    ar.WriteFloat(pulseMax);
    ar.WriteFloat(sizeMin);
    ar.WriteFloat(sizeMax);
    WriteFileLink(ar, image);
    WriteFileLink(ar, mask);
    ar.WriteUInt(spareCount);
    ar.WriteFloat(spareRate);
    ar.WriteUInt(sheetFrames);
    ar.WriteFloat(sheetRate);
    ar.WriteBool(sheetOn);
    ar.WriteInt(imageSetMode);
    ar.WriteInt(flipVertical.value);
    ar.WriteInt(flipHorizontal.value);
    ar.WriteInt(updateOnFrameChange.value);
}

void DS_BaseSpriteProp::ReadRecord(DS_IOF_Virtual& ar, DS_BaseSpriteProp& d) {
    // The stored version selects the layout ReadFields expects.
    const INT version = ReadRecordHeader(ar);
    d.ReadFields(ar, version);
}

void DS_BaseSpriteProp::ReadFields(DS_IOF_Virtual& ar, INT version) {
    DS_ViewObjCtrl::ReadRecord(ar, *this);
    ar.ReadUInt(count.value);
    // Records of version 2 or below hold a speed value between count and size.
    if (version <= 2) ar.ReadUInt(speed.value);
    ar.ReadUInt(size.value);
    ReadParam(ar, transparency);  // told: the alpha byte follows
    ar.ReadInt(additive.value);
    ReadParam(ar, color);
    ar.ReadFloat(pulseSpeed);
    ar.ReadFloat(pulseMin);
    ar.ReadFloat(pulseMax);
    ar.ReadFloat(sizeMin);
    ar.ReadFloat(sizeMax);
    // Version 1 stores a frame count, that many inline file records and a mask record where later
    // versions store two links.
    if (version <= 1) {
        INT n = 0;
        ar.ReadInt(n);
        // Each record takes bytes, so a damaged count runs out of them and
        // fails; nothing is reserved from the count.
        oldFrameFiles.clear();
        for (INT i = 0; i < n; ++i) oldFrameFiles.push_back(DS_ResFileData::Read(ar));
        oldMaskFile = DS_ResFileData::Read(ar);
    } else {
        ReadFileLink(ar, image);
        ReadFileLink(ar, mask);
    }
    ar.ReadUInt(spareCount);
    ar.ReadFloat(spareRate);
    ar.ReadUInt(sheetFrames);
    ar.ReadFloat(sheetRate);
    ar.ReadBool(sheetOn);
    // Version 1 keeps its frame delays after sheetOn and ends there; imageSetMode, the flips and
    // updateOnFrameChange keep their current values.
    if (version <= 1) {
        INT n = 0;
        ar.ReadInt(n);
        oldFrameDelays.clear();
        for (INT i = 0; i < n; ++i) {
            float v = 0.0f;
            ar.ReadFloat(v);
            oldFrameDelays.push_back(v);
        }
        return;
    }
    // Versions 2 and 3 end after sheetOn; each later version adds the fields read below.
    if (version >= 4) ar.ReadInt(imageSetMode);
    if (version >= 5) {
        ar.ReadInt(flipVertical.value);
        ar.ReadInt(flipHorizontal.value);
    }
    if (version >= 6) ar.ReadInt(updateOnFrameChange.value);
}
