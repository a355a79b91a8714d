// DS_SlideShow_Light: the root of a scene: the slides shown one after
// another with a fade through black, and the document's sound items.  The
// host drives it with four operations, one frame at a time, per screen.
//
// Slides read from a document are built when needed: the current slide and
// the one shown after it.  The first frame builds the first two; each switch
// to the next slide (at black) lets go of the slide that left and builds the
// one after the new slide, so at most two slides of a show are built at a
// time and a slide that comes up has been built a whole cycle before.  When
// the change built a slide, the new slide's cycle starts with the frame
// after it, so that the time the build took passes at black.  Only
// the current slide is ever drawn: the fade goes through black.
#pragma once

#include <memory>
#include <vector>

#include "document/counted_ptr.h"
#include "document/item.h"
#include "scene/slide.h"

// Sound items are read by the document side's reader of "DS_AudioFile"
// records, installed here; without one, a document that carries sounds
// cannot be read (the load fails) rather than being misread.
using DS_AudioFileReader = DS_IOF_Item* (*)(DS_IOF_Virtual& archive);
void SetAudioFileReader(DS_AudioFileReader reader);

class DS_SlideShow_Light : public DS_IOF_Item {
public:
    DS_SlideShow_Light() = default;
    DS_SlideShow_Light(const DS_SlideShow_Light&) = delete;
    DS_SlideShow_Light& operator=(const DS_SlideShow_Light&) = delete;
    ~DS_SlideShow_Light() override;

    // "DS_SlideShow_Light", version 1: slides, then sounds.
    void Write(DS_IOF_Virtual& archive) override;
    // The current slide, its objects and the fade quad.  With no slide at
    // all the target is cleared to black.
    virtual int Render();
    virtual int InvalidateDeviceObjects();
    // The current slide's layer; the fade quad's corners follow the back
    // buffer (its size may have changed in a windowed reset).
    virtual int RestoreDeviceObjects();
    // `time`: the host's application time in seconds.
    virtual int FrameMove(double time);

    void WriteSlides(DS_IOF_Virtual& archive);
    void WriteAudioFiles(DS_IOF_Virtual& archive);
    // Each reads an int32 count and that many records.
    void ReadSlides(DS_IOF_Virtual& archive);
    void ReadAudioFiles(DS_IOF_Virtual& archive);
    // Header (ignored), slides, sounds: a whole root record.
    static DS_SlideShow_Light* ReadNew(DS_IOF_Virtual& archive);

    void SetPicturePosition(int mode);
    void ApplyCurrentSlide();
    // The slide at `index` (the first past the end): the one shown after the
    // current one when given the next index; null with fewer than two slides.
    DS_SlideContainer* SlideAt(unsigned int index) const;
    // Builds those of `current` and `next` (either may be null) not built
    // yet; whether it built any.
    bool BuildSlides(DS_SlideContainer* current, DS_SlideContainer* next);
    // FrameMove's choice of the slide and its fade, with the builds they need.
    void MoveShow(double time);

    // The fade's darkness at t seconds into a slide's cycle: 1 black, 0 clear.
    static float FadeAlpha(float t, float fadeIn, float hold, float fadeOut);

    DS_CountedPtr<DS_SlideContainer> currentSlide;
    std::vector<DS_CountedPtr<DS_SlideContainer>> slides;
    std::vector<DS_CountedPtr<DS_IOF_Item>> sounds;
    double startTime = 0.0;  // application time the current slide started at
    unsigned int nextIndex = 1;
    std::unique_ptr<DS_SimpleMesh<DX_V::TPC>> fadeQuad;
    float fadeAlpha = 0.0f;  // the alpha last given to the fade quad
    bool restartCycle = false;  // a slide was built at the last change: its cycle starts at the next frame
};
