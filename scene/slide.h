// DS_SlideContainer: one slide of the slide show: fade and hold times, a
// name, one picture layer and the scene objects drawn on it.  Read with its
// layer and object descriptions; Init turns each description into its
// run-time object and deletes the descriptions.
//
// A slide the slide show read from a document keeps the bytes of its record
// (KeepRecord) and, while it is not built, nothing else of what was read but
// its times and its name: the layer and the descriptions are let go and read
// again from those bytes when the show builds the slide (Build).  Release
// takes a built slide back to that state: everything the build made (the
// layer's device objects, grids and render targets, the run-time objects)
// goes with the layer and objects.  So a document's slides cost, per screen,
// about the bytes of their records plus the few slides that are built at a
// time, however many slides it has.
#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <vector>

#include "document/counted_ptr.h"
#include "document/item.h"
#include "document/media_param.h"
#include "scene/object_model.h"
#include "scene/picture_layer.h"

class DS_SlideContainer : public DS_IOF_Item {
public:
    DS_SlideContainer();
    DS_SlideContainer(const DS_SlideContainer&) = delete;
    DS_SlideContainer& operator=(const DS_SlideContainer&) = delete;
    // Releases the instances and the layer, frees the prototypes.
    ~DS_SlideContainer() override;

    // "DS_SlideContainer", version 1.  The descriptions written are the
    // prototypes still held, then the copies kept by the run-time objects.
    void Write(DS_IOF_Virtual& archive) override;
    virtual void InvalidateDeviceObjects();

    // The registered reader: the same fields for every version.
    static DS_SlideContainer* ReadNew(DS_IOF_Virtual& archive, int version);
    static DS_SlideContainer* CreateFromArchive(DS_IOF_Virtual& archive, int version) {
        return ReadNew(archive, version);
    }
    void ReadFields(DS_IOF_Virtual& archive);
    void ReadPrototypes(DS_IOF_Virtual& archive);

    // The layer's device objects and Resize (1, 1), then every description's
    // run-time object, in list order; the descriptions are deleted.  A slide
    // that keeps its record is not built here: the show builds it when it
    // comes up.
    void Init();

    // Keeps `record`, the bytes of this slide's whole record as read (class
    // name and version first), and lets go of the layer and the descriptions
    // read from it: Build reads them again.
    // An empty record keeps none.
    void KeepRecord(const std::vector<BYTE>& record);
    bool KeepsRecord() const { return record_ != nullptr; }
    // Whether the layer's device objects and the run-time objects exist.
    bool IsBuilt() const { return built_; }
    // For a slide that keeps its record, is not built and does not hold its
    // layer and descriptions: reads them from the record, as a build does
    // first, for a tool that looks at what the slide holds or changes it
    // before the build (which then builds what is held).  Nothing for any
    // other slide.
    void ReadLayerAndDescriptions();
    // The steps of Init, now, whether or not the record is kept (the layer
    // and the descriptions read from it first); nothing when already built.
    void Build();
    // For a slide that keeps its record and is built: the picture position
    // last given (SetPicturePosition only notes it while the slide is not
    // built).  Apart from Build, so that a show can build several slides
    // before their positions, in the order of a load.
    void ApplyPicturePosition();
    // Back to the state as kept: the run-time objects, the layer (with its
    // device objects) and any descriptions are deleted; the record stays.
    // Nothing for a slide that keeps no record or is not built.
    void Release();
    DS_CountedPtr<DS_2D_Light> GetMainLight() const { return mainLayer; }
    // The number of captures this frame needs: the objects that read the
    // scene, plus one when the layer itself does.
    int CaptureCount() const;
    void RenderScene();
    void RenderFinish();
    // The layer first, then every object from the first to the last.
    void FrameMove(double time);
    void RestoreDeviceObjects();
    void Resize(int width, int height);
    void SetPicturePosition(int mode);

    MediaParamT<unsigned int> fadeIn;
    MediaParamT<unsigned int> fadeOut;
    MediaParamT<unsigned int> hold;
    MediaParamT<int> reserved;
    MediaParamTB<ds_string> name;
    DS_CountedPtr<DS_2D_Light> mainLayer;
    std::vector<DS_CountedPtr<DS_ABObj>> instances;
    std::list<DS_ABObj_Constructor*> prototypes;  // owned, until Init

private:
    // Deletes the run-time objects, the layer and the descriptions.
    void DropParsed();
    // The fields, the layer and the descriptions from the kept record.
    void ReadRecord();
    // The same from `size` bytes of a slide's whole record.
    void ReadRecord(const BYTE* bytes, size_t size);
    const BYTE* RecordBytes() const { return record_.get() + sizeof(size_t); }
    size_t RecordSize() const;

    // The record as read, for Release, in one block of its exact size: its
    // byte count (a size_t), then its bytes.  Null: none kept.
    std::unique_ptr<BYTE[]> record_;
    int picturePosition_ = -1;  // the mode last given, -1 none
    bool held_ = true;          // the layer and the descriptions are held, not only in the record
    bool built_ = false;
};
