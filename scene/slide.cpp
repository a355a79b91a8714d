#include "scene/slide.h"

#include <cstring>
#include <memory>
#include <utility>

#include "document/archive.h"
#include "document/load_error.h"

#include "scene/population_budget.h"

DS_REGISTER_READER(GetSlideContainerReaderRegistry(), DS_SlideContainer, DS_SlideContainer)

DS_SlideContainer::DS_SlideContainer() {
    fadeIn.Assign(1u);
    fadeOut.Assign(1u);
    hold.Assign(10u);
    reserved.Assign(0);
}

DS_SlideContainer::~DS_SlideContainer() {
    instances.clear();
    mainLayer.Release();
    for (DS_ABObj_Constructor* p : prototypes) delete p;
    prototypes.clear();
}

void DS_SlideContainer::Write(DS_IOF_Virtual& archive) {
    if (KeepsRecord() && !built_ && !held_) {
        // The layer and the descriptions are in the record only: written
        // from a copy read from it, as the slide was read.
        DS_SlideContainer copy;
        const DS_LoadCheckpointsHeld whole;  // a write, once begun, is whole
        copy.ReadRecord(RecordBytes(), RecordSize());
        copy.Write(archive);
        return;
    }
    WriteRecordHeader(archive, u"DS_SlideContainer", 1);
    archive.WriteUInt(fadeIn.value);
    archive.WriteUInt(fadeOut.value);
    archive.WriteUInt(hold.value);
    archive.WriteInt(reserved.value);
    archive.WriteString(name.value);
    if (mainLayer)
        mainLayer->Write(archive);
    else
        DS_2D_Light().Write(archive);  // a slide always carries a layer record
    std::vector<DS_ABObj_Constructor*> descriptions(prototypes.begin(), prototypes.end());
    for (const auto& instance : instances)
        if (instance && instance->owner) descriptions.push_back(instance->owner);
    archive.WriteInt(static_cast<INT>(descriptions.size()));
    for (DS_ABObj_Constructor* d : descriptions) d->Write(archive);
}

DS_SlideContainer* DS_SlideContainer::ReadNew(DS_IOF_Virtual& archive, int) {
    std::unique_ptr<DS_SlideContainer> slide(new DS_SlideContainer);
    slide->ReadFields(archive);
    return slide.release();
}

void DS_SlideContainer::ReadFields(DS_IOF_Virtual& archive) {
    archive.ReadUInt(fadeIn.value);
    archive.ReadUInt(fadeOut.value);
    archive.ReadUInt(hold.value);
    archive.ReadInt(reserved.value);
    ReadParam(archive, name);
    mainLayer = DS_CountedPtr<DS_2D_Light>(ReadLightByClassName(archive));
    ReadPrototypes(archive);
}

void DS_SlideContainer::ReadPrototypes(DS_IOF_Virtual& archive) {
    INT count = 0;
    archive.ReadInt(count);
    // Each record needs bytes of its own, so a count beyond the data ends in
    // the reader's load error; nothing is allocated from the count.
    for (INT i = 0; i < count; ++i) {
        DS_LoadCheckpoint();
        prototypes.push_back(ReadConstructorByClassName(archive));
    }
}

void DS_SlideContainer::Init() {
    if (KeepsRecord()) return;  // built by the show when it comes up
    Build();
}

void DS_SlideContainer::KeepRecord(const std::vector<BYTE>& record) {
    record_.reset();
    if (record.empty()) return;
    const size_t size = record.size();
    record_.reset(new BYTE[sizeof(size_t) + size]);
    std::memcpy(record_.get(), &size, sizeof(size_t));
    std::memcpy(record_.get() + sizeof(size_t), record.data(), size);
    if (!built_) DropParsed();  // read again at the build
}

size_t DS_SlideContainer::RecordSize() const {
    size_t size = 0;
    if (record_) std::memcpy(&size, record_.get(), sizeof(size_t));
    return size;
}

void DS_SlideContainer::DropParsed() {
    instances.clear();
    mainLayer.Release();
    for (DS_ABObj_Constructor* p : prototypes) delete p;
    prototypes.clear();
    held_ = false;
}

void DS_SlideContainer::ReadRecord() { ReadRecord(RecordBytes(), RecordSize()); }

void DS_SlideContainer::ReadRecord(const BYTE* bytes, size_t size) {
    DropParsed();
    try {
        ResourceBuffer buffer(bytes, size);
        DS_DocumentReader reader(&buffer);
        ReadRecordHeader(reader);
        ReadFields(reader);
    } catch (...) {
        DropParsed();  // nothing half read stays
        throw;
    }
    held_ = true;
}

void DS_SlideContainer::ReadLayerAndDescriptions() {
    if (KeepsRecord() && !built_ && !held_) ReadRecord();
}

void DS_SlideContainer::Build() {
    if (built_) return;
    if (KeepsRecord() && !held_) ReadRecord();
    built_ = true;
    try {
        if (mainLayer) {
            mainLayer->CreateDeviceObjects();
            mainLayer->Resize(1, 1);
        }
        DS_PopulationBudget budget;  // what this slide's objects share
        for (DS_ABObj_Constructor* p : prototypes) {
            DS_LoadCheckpoint();
            DS_ABObj* object = budget.Make(*p);
            if (object) instances.emplace_back(object);
        }
        // Pictures the last object gave up loading are not kept either.
        DS_LoadCheckpoint();
        budget.SayLeftOut(prototypes.size());
    } catch (const DS_LoadEnded&) {
        // The application ended the build: a slide that keeps its record
        // goes back to its state as read, with nothing half built.  (One
        // that keeps none goes with the load that was building it.)
        Release();
        throw;
    }
    for (DS_ABObj_Constructor* p : prototypes) delete p;
    prototypes.clear();
}

void DS_SlideContainer::ApplyPicturePosition() {
    if (KeepsRecord() && built_ && picturePosition_ >= 0 && mainLayer) mainLayer->SetPicturePosition(picturePosition_);
}

void DS_SlideContainer::Release() {
    if (!built_ || !KeepsRecord()) return;
    DropParsed();
    built_ = false;
}

void DS_SlideContainer::InvalidateDeviceObjects() {
    if (KeepsRecord() && !built_) return;  // a layer as read holds no device objects
    if (mainLayer) mainLayer->InvalidateDeviceObjects();
}

int DS_SlideContainer::CaptureCount() const {
    int n = 0;
    for (const auto& instance : instances)
        if (instance && instance->NeedsSceneTexture() != 0) ++n;
    if (mainLayer && mainLayer->NeedsSceneTexture()) ++n;
    return n;
}

void DS_SlideContainer::RenderScene() {
    if (!mainLayer) return;
    const int n = CaptureCount();
    if (n > 0) mainLayer->BeginSceneCapture();
    mainLayer->DrawPicture();
    DS_2D_Light::RenderObjects(*mainLayer, instances, n);
}

void DS_SlideContainer::RenderFinish() {
    if (mainLayer) mainLayer->RenderFinish();
}

void DS_SlideContainer::FrameMove(double time) {
    if (mainLayer) mainLayer->FrameMove(time);
    for (const auto& instance : instances)
        if (instance) instance->FrameMove(time);
}

void DS_SlideContainer::RestoreDeviceObjects() {
    if (mainLayer) mainLayer->RestoreDeviceObjects();
}

void DS_SlideContainer::Resize(int width, int height) {
    if (mainLayer) mainLayer->Resize(width, height);
}

void DS_SlideContainer::SetPicturePosition(int mode) {
    picturePosition_ = mode;
    if (KeepsRecord() && !built_) return;  // applied when the slide is built
    if (mainLayer) mainLayer->SetPicturePosition(mode);
}
