/*
 * Makes and moves a population of identical mesh pieces that drift across the logical picture,
 * tumbling and swaying. CreateObject checks the open slide budget and wraps a heap copy of the
 * description in a DS_3D_in_2D_array. That array fits the count to the budget and loads the mesh
 * and picture once, with the first piece. It then gives each piece a child frame whose
 * DS_LeafFallAnim points at the copy's shared motion parameters. FrameMove writes the global
 * SceneTime before updating the children, and each controller turns the difference from its
 * previous SceneTime into a step.
 */
#include "scene/objects3d/falling_pieces.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "document/res_cache.h"
#include "document/res_manager.h"
#include "platform/crt/rand.h"
#include "scene/picture_layer.h"
#include "scene/population_budget.h"
#include "scene/view_2d.h"

DS_REGISTER_READER(GetConstructorReaderRegistry(), DS_3D_in_2D_array_Constructor, DS_ABObj_Constructor)

float SceneTime = 0.0f;

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kMaxStep = 0.2f;      // seconds
constexpr float kSwayArm = 50.0f;     // pixels between a piece and the point it sways about
// The most pieces one object keeps, whatever its stored count; fewer when the
// slide's budgets run out.
constexpr unsigned int kMaxPieces = 96;
// A piece is drawn twice (both sides), blended.
constexpr uint32_t kDrawsPerPiece = 2;
// Cover is counted twice per piece because both sides are drawn blended over the same pixels.
constexpr double kPassesPerPiece = 2.0;

// What one piece of `d` costs a frame.
DS_PopulationBudget::Cost PieceCost(const DS_3D_in_2D_array_Constructor& d) {
    // The piece is costed as the square around its diameter: size 40 on an 800x600 picture covers
    // 1600 / 480000 ≈ 0.0033, doubled to ≈ 0.0067 of the picture.
    const double diameter = d.motion.size.value;
    DS_PopulationBudget::Cost each;
    each.cover = DS_CoverOfArea(diameter * diameter) * kPassesPerPiece;
    each.draws = kDrawsPerPiece;
    return each;
}

// 90 degrees gives 90 x 2π / 360 = π/2.
float Rad(float degrees) { return degrees * 2.0f * kPi / 360.0f; }
// Divides by 32767, so a draw of 32767 gives exactly 1.0; odd draws become -1 in SignDraw below,
// even ones +1.
float Draw01() { return static_cast<float>(crt::rand()) / 32767.0f; }
float RandomRange(float a, float b) { return a + Draw01() * (b - a); }
float SignDraw() { return crt::rand() % 2 != 0 ? -1.0f : 1.0f; }

float LogicalWidth() { return static_cast<float>(DS_ScreenMapping::Current().logicalWidth); }
float LogicalHeight() { return static_cast<float>(DS_ScreenMapping::Current().logicalHeight); }

// m := m x next (next applied after).
void PostMultiply(D3DXMATRIX& m, const D3DXMATRIX& next) {
    D3DXMATRIX product;
    D3DXMatrixMultiply(&product, &m, &next);
    m = product;
}

}  // namespace

// ------------------------------------------------------- DS_FlowDirection --

void DS_FlowDirection::SetAngle(unsigned int degrees) {
    angle = degrees;
    // The y components are negated because y grows downward: 0 degrees flows right (1, 0) with
    // lateral (0, -1) up, and 90 degrees flows up (0, -1).
    const float a = static_cast<float>(degrees) * kPi / 180.0f;
    const float b = a + Rad(90.0f);
    flow[0] = std::cos(a);
    flow[1] = -std::sin(a);
    flow[2] = flow[3] = 0.0f;
    lateral[0] = std::cos(b);
    lateral[1] = -std::sin(b);
    lateral[2] = lateral[3] = 0.0f;
}

// ----------------------------------------------------------- DS_SreamAnim --

DS_SreamAnim::DS_SreamAnim(const DS_StreamMotionParams* m) : motion(m) {
    // The start is anywhere on the picture, so pieces are spread out from the first frame rather
    // than entering at an edge.
    const float x = Draw01() * LogicalWidth();
    const float y = Draw01() * LogicalHeight();
    deviationFactor = Draw01() * 2.0f - 1.0f;
    D3DXMatrixTranslation(&position, x, y, 0.0f);
    // 0.07 plus up to 0.059999995 keeps the factor within 0.07 .. 0.13.
    speedFactor = Draw01() * 0.059999995f + 0.07f;
}

void DS_SreamAnim::Animate(DS_Frame*) {
    // The absolute difference also turns a backward jump of the time into a forward step, and the
    // cap of 0.2 s keeps a long pause from throwing pieces far; on the first call lastTime is 0,
    // so the step is SceneTime itself, capped.
    dt = std::fabs(SceneTime - lastTime);
    if (dt > kMaxStep) dt = kMaxStep;
    lastTime = SceneTime;

    const float W = LogicalWidth(), H = LogicalHeight();
    const float size = static_cast<float>(motion->size.value);
    const float speed = static_cast<float>(motion->speed.value);
    const float half = size * 0.5f;
    // The drift across the flow is deviation x 0.02 x factor: deviation 50 with factor 0.5 gives
    // 0.5 of the lateral unit per unit of flow.
    const float dev = static_cast<float>(motion->deviation.value) * 0.02f * deviationFactor;
    // Pixels moved this frame per unit direction: speed 50, speedFactor 0.1 and dt 0.02 give 50 x
    // 0.1 x 0.02 x 50 = 5.
    const float k = speed * speedFactor * dt * 50.0f;
    const float* A = motion->direction.flow;
    const float* B = motion->direction.lateral;
    const float vx = (A[0] + dev * B[0]) * k;
    const float vy = (A[1] + dev * B[1]) * k;

    float x = position._41, y = position._42;
    // A piece wraps once its centre is half a size beyond the edge it is moving toward, and it
    // comes back half a size outside the opposite edge at a random place along it. Only the first
    // matching case applies, vertical before horizontal, and the piece does not move on the frame
    // it wraps.
    if (vy > 0.0f && y > H + half) {
        x = RandomRange(0.0f, W);
        y = -half;
    } else if (vy < 0.0f && y < -half) {
        x = RandomRange(0.0f, W);
        y = H + half;
    } else if (vx > 0.0f && x > W + half) {
        x = -half;
        y = RandomRange(0.0f, H);
    } else if (vx < 0.0f && x < -half) {
        x = W + half;
        y = RandomRange(0.0f, H);
    } else {
        x += vx;
        y += vy;
    }
    // Only the translation row of position is kept between frames; the matrix is rebuilt from x
    // and y each time.
    D3DXMatrixTranslation(&position, x, y, 0.0f);

    // A rate of 0 makes the bound infinite: the factor then stays for good.
    const UINT rate = motion->deviationRate.value;
    const float bound = rate != 0 ? 100.0f / static_cast<float>(rate) : std::numeric_limits<float>::infinity();
    // Elapsed time x speed x 0.1 is compared with 100 / rate: rate 10 and speed 50 give 5 per
    // second against 10, so a change is considered after 2 s. The timer restarts either way, but
    // only half of the checks redraw the factor.
    if ((SceneTime - lastDeviationTime) * speed * 0.1f > bound) {
        lastDeviationTime = SceneTime;
        if (crt::rand() % 2 != 0) deviationFactor = Draw01() * 2.0f - 1.0f;
    }
}

// -------------------------------------------------------- DS_LeafFallAnim --

DS_LeafFallAnim::DS_LeafFallAnim(const DS_StreamMotionParams* m) : DS_SreamAnim(m) {
    // Each tumble axis turns at 7 .. 10 with a random sign, and its angle starts at the same value
    // as its rate.
    for (Pair& p : tumble) {
        const float sign = SignDraw();
        const float magnitude = Draw01() * 3.0f + 7.0f;
        p.rate = p.angle = sign * magnitude;
    }
    // Each sway axis is on or off by a coin flip; an off axis gets rate 0 and angle 0 and never
    // moves.
    for (Pair& p : sway) {
        const float on = static_cast<float>(crt::rand() % 2);
        const float sign = SignDraw();
        const float magnitude = Draw01() * 4.0f + 3.0f;
        p.rate = p.angle = on * sign * magnitude;
    }
}

void DS_LeafFallAnim::Animate(DS_Frame* frame) {
    // The base call supplies dt and the new translation in position, which is used last below.
    DS_SreamAnim::Animate(frame);
    // A mesh of no extent cannot be scaled to the piece size: it shrinks to
    // nothing instead of dividing by zero.
    const float size = static_cast<float>(motion->size.value);
    // The scale maps the mesh's bounding radius to half the piece size: radius 2 and size 40 give
    // s = 10.
    const float s = frame->radius > 0.0f ? size * 0.5f / frame->radius : 0.0f;
    const float tumbleSpeed = static_cast<float>(motion->tumbleSpeed.value);
    const float deviation = static_cast<float>(motion->deviation.value);
    // Tumble advances by rate x dt x tumbleSpeed x 0.4: rate 8, dt 0.02 and tumbleSpeed 100 turn
    // an axis 6.4 degrees a frame. Sway uses deviation instead, so with deviation 0 the sway
    // angles stay at their drawn start.
    for (Pair& p : tumble) p.angle += p.rate * dt * tumbleSpeed * 0.4f;
    for (Pair& p : sway) p.angle += p.rate * dt * deviation * 0.4f;

    D3DXMATRIX l, r;
    D3DXMatrixScaling(&l, s, s, s);
    PostMultiply(l, *D3DXMatrixRotationX(&r, Rad(tumble[0].angle)));
    PostMultiply(l, *D3DXMatrixRotationZ(&r, Rad(tumble[2].angle)));
    PostMultiply(l, *D3DXMatrixRotationY(&r, Rad(tumble[1].angle)));
    D3DXMATRIX arm;
    // The piece is pushed 50 along z and only then rotated about Y, so the sway swings it on a
    // circle of radius kSwayArm around the point it sways about.
    D3DXMatrixTranslation(&arm, 0.0f, 0.0f, kSwayArm);
    PostMultiply(arm, *D3DXMatrixRotationY(&r, Rad(sway[0].angle)));
    PostMultiply(l, arm);
    PostMultiply(l, *D3DXMatrixRotationX(&r, Rad(sway[1].angle)));
    PostMultiply(l, position);
    // local, set in SyncItems, recentres the mesh on its bounding centre before the scale and
    // rotations, so pieces turn about their own middle.
    D3DXMatrixMultiply(&frame->world, &frame->local, &l);
}

// ------------------------------------------ DS_3D_in_2D_array_Constructor --

DS_3D_in_2D_array_Constructor::DS_3D_in_2D_array_Constructor(const DS_3D_in_2D_array_Constructor& other)
    : DS_ABObj_Constructor(other), meshFile(other.meshFile), imageFile(other.imageFile) {
    // The motion values are copied one by one; direction is copied whole, its flow and lateral
    // vectors included.
    count.Assign(other.count.value);
    motion.size.Assign(other.motion.size.value);
    motion.direction = other.motion.direction;
    motion.speed.Assign(other.motion.speed.value);
    motion.deviation.Assign(other.motion.deviation.value);
    motion.deviationRate.Assign(other.motion.deviationRate.value);
    motion.tumbleSpeed.Assign(other.motion.tumbleSpeed.value);
}

DS_3D_in_2D_array_Constructor::~DS_3D_in_2D_array_Constructor() = default;

// Only one piece is checked here when the count is nonzero, and a count of 0 passes unchecked; the
// full count is fitted in the object's constructor.
DS_ABObj* DS_3D_in_2D_array_Constructor::CreateObject() {
    // Past the slide's budget nothing is made: no mesh, no texture.
    if (count.value > 0 && DS_PopulationBudget::LeavesOut(PieceCost(*this))) return nullptr;
    return new DS_3D_in_2D_array(new DS_3D_in_2D_array_Constructor(*this));
}

void DS_3D_in_2D_array_Constructor::WriteRecord(DS_IOF_Virtual& archive) const {
    // The field order must match CreateFromArchive exactly. Direction is stored by its angle
    // alone, and the reader rebuilds its vectors.
    WriteRecordHeader(archive, u"DS_3D_in_2D_array_Constructor", 1);
    archive.WriteString(name);
    archive.WriteUInt(count.value);
    archive.WriteResFile(meshFile);
    archive.WriteResFile(imageFile);
    archive.WriteUInt(motion.size.value);
    archive.WriteUInt(motion.speed.value);
    archive.WriteUInt(motion.deviation.value);
    archive.WriteUInt(motion.deviationRate.value);
    archive.WriteUInt(motion.tumbleSpeed.value);
    archive.WriteUInt(motion.direction.angle);
    DS_ABObj_Constructor::WriteRecord(archive);
}

// The version argument is ignored. The unique_ptr frees the half-read description if a read throws
// before release.
DS_3D_in_2D_array_Constructor* DS_3D_in_2D_array_Constructor::CreateFromArchive(DS_IOF_Virtual& archive, int) {
    auto d = std::make_unique<DS_3D_in_2D_array_Constructor>();
    // The name comes again in the base record; an empty string there leaves
    // this one standing.
    archive.ReadString(d->name);
    archive.ReadUInt(d->count.value);
    archive.ReadResFile(d->meshFile);
    archive.ReadResFile(d->imageFile);
    archive.ReadUInt(d->motion.size.value);
    archive.ReadUInt(d->motion.speed.value);
    archive.ReadUInt(d->motion.deviation.value);
    archive.ReadUInt(d->motion.deviationRate.value);
    archive.ReadUInt(d->motion.tumbleSpeed.value);
    UINT angle = 0;
    archive.ReadUInt(angle);
    // SetAngle recomputes flow and lateral from the stored angle.
    d->motion.direction.SetAngle(angle);
    DS_ABObj_Constructor::ReadRecord(archive, *d);
    return d.release();
}

// ------------------------------------------------------ DS_3D_in_2D_array --

DS_3D_in_2D_array::DS_3D_in_2D_array(DS_3D_in_2D_array_Constructor* d) : DS_ABObj(d), description(d) {
    // The count is fitted before SyncItems, so only the pieces the budget allows are ever made.
    FitCountToBudget();
    SyncItems();
}

void DS_3D_in_2D_array::FitCountToBudget() {
    const unsigned int stored = description->count.value;
    // The stored count is first capped at kMaxPieces, and the result is written back into the
    // owned copy.
    description->count.value = DS_PopulationBudget::Fit(stored, kMaxPieces, PieceCost(*description), "falling piece count");
}

DS_3D_in_2D_array::~DS_3D_in_2D_array() {
    // The piece frames go before the description, because their controllers hold a pointer to
    // description->motion.
    meshFrame.DeleteChildren();
    delete description;
    description = nullptr;
    owner = nullptr;
}

void DS_3D_in_2D_array::LoadMesh() {
    // The flag is set before loading, so a failed load is not retried by later SyncItems calls.
    meshLoaded_ = true;
    // The mesh is loaded directly from the file here, whereas the picture goes through the
    // document's manager.
    const DS_MeshData mesh = DS_LoadMesh(description->meshFile, DS_MESH_VERTEX_SIZE);
    meshFrame.vertexBuffer.Set(mesh.vertexBuffer.Get());
    meshFrame.indexBuffer.Set(mesh.indexBuffer.Get());
    meshFrame.vertexCount = mesh.vertexCount;
    // Both counts: the indexed draw reads the second.
    meshFrame.primitiveCount = mesh.faceCount;
    meshFrame.indexedPrimitiveCount = mesh.faceCount;
    // Pieces copy this radius to scale themselves, and Render skips the whole group when it is not
    // positive.
    meshFrame.radius = mesh.radius;
    meshFrame.center = D3DXVECTOR3(mesh.center[0], mesh.center[1], mesh.center[2]);
    meshFrame.primitiveType = D3DPT_TRIANGLELIST;
}

void DS_3D_in_2D_array::LoadPicture() {
    pictureLoaded_ = true;
    // Through the document's manager: every group with the same picture
    // shares one texture, counted against the document's texture budget.
    DS_DocResManager* manager = GetCurrentDocResManager();
    const DS_TextureInfo texture =
        manager ? manager->MakePicture(description->imageFile, "falling piece picture") : DS_TextureInfo();
    meshFrame.texture.Set(texture.texture.Get());
}

void DS_3D_in_2D_array::SyncItems() {
    const size_t n = description->count.value;
    // A group of none loads no mesh and no picture; they come with the
    // first piece (which takes the mesh's extent).
    if (n > 0 && !meshLoaded_) LoadMesh();
    if (n > 0 && !pictureLoaded_) LoadPicture();
    // Every piece gets the mesh's radius and centre, a local matrix that moves that centre to the
    // origin, and a controller sharing the one motion block, so edits to motion reach all pieces.
    while (meshFrame.children.size() < n) {
        auto* piece = new DS_Frame;
        piece->radius = meshFrame.radius;
        piece->center = meshFrame.center;
        D3DXMatrixTranslation(&piece->local, -meshFrame.center.x, -meshFrame.center.y, -meshFrame.center.z);
        piece->SetController(new DS_LeafFallAnim(&description->motion));
        meshFrame.children.push_back(piece);
    }
    // Removal starts at the front, so the oldest pieces go first.
    while (meshFrame.children.size() > n) {
        DS_Frame* first = meshFrame.children.front();
        meshFrame.children.pop_front();
        first->DestroyTree();
        delete first;
    }
}

void DS_3D_in_2D_array::Render(DS_2D_Light& layer) {
    // The negated comparison also skips a radius that is not a number.
    if (meshFrame.children.empty() || !(meshFrame.radius > 0.0f)) return;
    layer.DrawMeshListBothSides(meshFrame);
}

void DS_3D_in_2D_array::FrameMove(double time) {
    // SceneTime is written before any piece updates, because the controllers read it for their
    // step. Each piece is updated with the mesh frame's world as its parent.
    SceneTime = time;
    meshFrame.world = meshFrame.local;
    for (DS_Frame* piece : meshFrame.children) piece->Update(&meshFrame.world);
}
