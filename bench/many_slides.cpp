// Resident memory of documents with many slides, loaded as the saver loads
// them (the document loader with the resource module's pictures, every
// slide's Init, the picture position) on a 1280 x 800 device, then shown
// through ten slide changes.  Three documents of 2,000 slides each, written
// field by field in the document's own layout: glyph rain at the smallest
// cell size, water rings with the largest grid factors, and one population
// of 16,384 sparkles per slide.  Goal: under 1 GiB resident however many
// slides, with the show still changing slides.  A fourth document holds
// 300,000 plain slides (a layer and no objects, SLIDES_PLAIN=n: n): a slide
// that is not built should cost about the bytes of its record.
//
// Counters (MB are 2^20 bytes, of the whole process):
//   doc_MB        the document's size
//   load_MB       resident after the load and every slide's Init
//   shown_MB      resident after ten slide changes (SLIDES_CHANGES=n: n)
//   peak_MB       the peak resident size from before the load to the end
//   per_slide_KB  (load_MB - before) / slides: what a slide costs at the load
//   record_B      the bytes of one slide's record
//   changes       slide changes seen (goal: all that were asked for)
// and, for the first slide once built, the parts that dominate it:
//   quads_KB      the glyph quads (vertices kept by the batch and the driver)
//   grid_KB       the glyph or water grid (cells, and the water's vertices
//                 and indices, kept and in the driver)
//   sprites_KB    the sprite records and their vertices
//
// SLIDES_WRITE=<folder> also writes the three documents there as
// glyph.dds, rings.dds and sprites.dds (the scene document of a saver build,
// TESSALOOM_SCENE_DOCUMENT).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/process_memory.h"
#include "bench/support/frame_bench.h"
#include "bench/support/showcase_bench.h"
#include "document/archive_writer.h"
#include "document/doc_loader.h"
#include "layers/matrix_code_light.h"
#include "layers/ripple_mesh.h"
#include "layers/water_ring_light.h"
#include "platform/win32/resources_hooks.h"
#include "scene/sprites/sprite_array_obj.h"
#include "tests/support/d3d_harness.h"

using tessaloom::bench::ResetPeak;
using tessaloom::bench::StatusMB;

namespace {

constexpr UINT kWidth = 1280, kHeight = 800;
constexpr int kSlides = 2000;
// Slide changes shown: 10, or SLIDES_CHANGES.
int Changes() {
    const char* n = std::getenv("SLIDES_CHANGES");
    return n && std::atoi(n) > 0 ? std::atoi(n) : 10;
}

enum Kind { kGlyph, kRings, kSprites, kPlain };

int Slides(Kind kind) {
    if (kind != kPlain) return kSlides;
    const char* n = std::getenv("SLIDES_PLAIN");
    return n && std::atoi(n) > 0 ? std::atoi(n) : 300000;
}

void WriteLink(DS_IOF_W& w, const std::u16string& path, INT64 stamp) {
    w.WriteString(path);
    w.WriteInt64(stamp);
}

void WriteLayerBase(DS_IOF_W& w) {
    WriteRecordHeader(w, u"DS_2D_Light", 3);
    WriteLink(w, u"common_res.dll", 5);
    WriteRecordHeader(w, u"DSM_Camera", 1);
    w.WriteLong(1);
    w.WriteUInt(120);
    w.WriteUInt(30);
}

void WriteSlide(DS_IOF_W& w, Kind kind) {
    WriteRecordHeader(w, u"DS_SlideContainer", 1);
    for (UINT t : {1u, 1u, 1u}) w.WriteUInt(t);  // fade-in, fade-out, hold
    w.WriteInt(0);
    w.WriteString(u"slide");
    if (kind == kGlyph) {
        WriteRecordHeader(w, u"DS_MatrixCodeLight", 2);
        w.WriteUInt(0);             // cell size: raised to fit the cell cap
        w.WriteUInt(100);           // density
        w.WriteUInt(0x7FFFFFFFu);   // change count
        w.WriteLong(1);             // flicker
        w.WriteLong(1);             // background: the picture's luminance
        w.WriteLong(2);             // mode
        w.WriteInt(0x0000FF00);
        w.WriteInt(0x00FFFFFF);
        w.WriteUInt(0);
        WriteLink(w, u"common_res.dll", 40);
        WriteLayerBase(w);
    } else if (kind == kRings) {
        WriteRecordHeader(w, u"DS_WaterRingLight", 2);
        for (UINT raw : {10u, 0xFFFFFFFFu, 0xFFFFFFFFu, 40u, 60u, 70u}) w.WriteUInt(raw);
        w.WriteUInt(60);
        w.WriteUInt(50);
        w.WriteUInt(100);
        w.WriteLong(1);  // capture mode
        WriteLayerBase(w);
    } else {
        WriteLayerBase(w);
    }
    w.WriteInt(kind == kSprites ? 1 : 0);
    if (kind != kSprites) return;
    WriteRecordHeader(w, u"DS_SparkleConstructor", 1);
    WriteRecordHeader(w, u"DS_BaseSpriteProp", 6);
    WriteRecordHeader(w, u"DS_ViewObjCtrl", 2);
    for (INT v : {0, 1280, 0, 800, 640, 400}) w.WriteInt(v);
    for (float f : {0.0f, 1.0f, 0.0f, 1.0f}) w.WriteFloat(f);
    w.WriteBool(true);
    w.WriteUInt(50);
    WriteRecordHeader(w, u"DS_ABObj_Constructor", 1);
    w.WriteString(u"sparkles");
    w.WriteUInt(16384);  // count
    w.WriteUInt(4);      // size
    w.WriteUInt(0);
    w.WriteInt(1);
    w.WriteInt(0x00FFFFFF);
    for (float f : {0.0f, 0.0f, 1.0f, 1.0f, 1.0f}) w.WriteFloat(f);
    WriteLink(w, u"", 0);
    WriteLink(w, u"", 0);
    w.WriteUInt(1);
    w.WriteFloat(0.0f);
    w.WriteUInt(1);
    w.WriteFloat(0.0f);
    w.WriteBool(false);
    for (int i = 0; i < 4; ++i) w.WriteInt(0);
}

std::vector<BYTE> Document(Kind kind) {
    DS_IOF_W w;
    w.WriteString(u"KVL v 4.0.0");
    WriteRecordHeader(w, u"DS_SlideShow_Light", 1);
    w.WriteInt(Slides(kind));
    for (int i = 0; i < Slides(kind); ++i) WriteSlide(w, kind);
    w.WriteInt(0);  // sounds
    w.WriteString(u"DS_DocResManager");
    w.WriteInt(3);
    for (int table = 0; table < 4; ++table) w.WriteUInt(0);
    return w.TakeBytes();
}

// The parts of a built slide, in KB.
void Parts(benchmark::State& state, DS_SlideContainer& slide) {
    double quads = 0, grid = 0, sprites = 0;
    DS_2D_Light* layer = slide.mainLayer.Get();
    if (auto* rain = dynamic_cast<DS_MatrixCodeLight*>(layer)) {
        // Each quad's four vertices in the batch's copy and in the driver.
        quads = 2.0 * rain->quads.quadCount * 4 * sizeof(DX_V::TPCT);
        if (rain->cursor && rain->cursor->grid)
            grid = rain->cursor->grid->cells.size() * sizeof(uint32_t) +
                   rain->cursor->grid->columnStates.size() * sizeof(ColumnState);
    }
    if (auto* rings = dynamic_cast<DS_WaterRingLight*>(layer))
        if (rings->ripples)
            grid = rings->ripples->grid.size() * sizeof(DS_RippleMesh::Cell) +
                   2.0 * (rings->ripples->vertexCount * sizeof(DS_RippleMesh::Vertex) +
                          rings->ripples->indexCount * sizeof(WORD));
    for (const auto& instance : slide.instances)
        if (auto* s = dynamic_cast<DS_SpriteArrayObj*>(instance.Get()))
            sprites += s->records.size() * (sizeof(DS_SpriteRecord) + sizeof(void*) + 2.0 * 4 * sizeof(DX_V::TPCT));
    state.counters["quads_KB"] = quads / 1024.0;
    state.counters["grid_KB"] = grid / 1024.0;
    state.counters["sprites_KB"] = sprites / 1024.0;
}

void ManySlides(benchmark::State& state, Kind kind) {
    const std::vector<BYTE> doc = Document(kind);
    tessaloom::bench::BenchDevice bench(true, kWidth, kHeight);
    if (!bench.Ready(state)) return;
    SetLayerResources(nullptr);  // the module's pictures, through the document's manager
    tessaloom::testing::SetModuleFolder(TESSALOOM_BINARY_DIR);
    const DS_SceneRootReader previous =
        SetSceneRootReader([](DS_IOF_Virtual& a) -> DS_IOF_Item* { return DS_SlideShow_Light::ReadNew(a); });
    for (auto _ : state) {
        ResetPeak();
        const double before = StatusMB("VmRSS");
        std::unique_ptr<DS_IOF_Item> item(LoadSceneDocumentFromMemory(doc.data(), doc.size()));
        std::unique_ptr<DS_DocResManager> manager(GetCurrentDocResManager());
        auto* root = dynamic_cast<DS_SlideShow_Light*>(item.get());
        if (!root) {
            state.SkipWithError("the document did not load");
            break;
        }
        for (auto& slide : root->slides) slide->Init();
        root->SetPicturePosition(2);
        const double load = StatusMB("VmRSS");
        double time = 0.0;
        int changes = 0;
        DS_SlideContainer* last = nullptr;
        while (changes < Changes() && time < 100000.0) {
            time += 0.1;
            root->FrameMove(time);
            bench.device->BeginScene();
            root->Render();
            bench.device->EndScene();
            bench.device->Present(nullptr, nullptr, nullptr, nullptr);
            if (last && root->currentSlide.Get() != last) ++changes;
            if (!last) Parts(state, *root->slides[0]);
            last = root->currentSlide.Get();
        }
        state.counters["doc_MB"] = static_cast<double>(doc.size()) / (1 << 20);
        state.counters["load_MB"] = load;
        state.counters["shown_MB"] = StatusMB("VmRSS");
        state.counters["peak_MB"] = StatusMB("VmHWM");
        state.counters["per_slide_KB"] = (load - before) * 1024.0 / Slides(kind);
        DS_IOF_W one;
        WriteSlide(one, kind);
        state.counters["record_B"] = static_cast<double>(one.TakeBytes().size());
        state.counters["changes"] = changes;
        item.reset();
        SetCurrentDocResManager(bench.manager.get());
        manager.reset();
    }
    SetSceneRootReader(previous);
}

void WriteDocuments() {
    const char* folder = std::getenv("SLIDES_WRITE");
    if (!folder || !*folder) return;
    const std::pair<Kind, const char*> files[] = {{kGlyph, "glyph.dds"}, {kRings, "rings.dds"}, {kSprites, "sprites.dds"}};
    for (const auto& [kind, name] : files) {
        const std::vector<BYTE> doc = Document(kind);
        std::ofstream out(std::string(folder) + "/" + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(doc.data()), static_cast<std::streamsize>(doc.size()));
    }
}

// The showcase's seven slides as the saver shows them at 1280 x 800, frames
// every 0.1 s from the start to the second slide's hold: the frame time
// through the first change (the first slide fades out from 12 s to 14 s,
// the second, built at the first frame, fades in from 14 s to 16 s), and
// with SLIDES_WRITE, the frames at 13 s (mid fade-out), 14.1 s (the first
// frame of the second slide), 15 s (mid fade-in) and 17 s (its hold) as
// fade-*.png.
void ShowcaseFade(benchmark::State& state) {
    tessaloom::testing::D3DHarness harness(kWidth, kHeight, D3DFMT_X8R8G8B8, true);
    if (!harness.ok()) {
        state.SkipWithError("no device");
        return;
    }
    static IDirect3DDevice9* device = nullptr;
    device = harness.device;
    CurrentDevice = device;
    SetResCurrentDeviceGetter([] { return device; });
    DS_ViewState view;
    DS_SetCurrentViewState(&view);
    SetLayerResources(nullptr);
    tessaloom::testing::SetModuleFolder(TESSALOOM_BINARY_DIR);
    const std::vector<uint8_t>& doc = tessaloom::bench::ShowcaseDocument();
    const DS_SceneRootReader previous =
        SetSceneRootReader([](DS_IOF_Virtual& a) -> DS_IOF_Item* { return DS_SlideShow_Light::ReadNew(a); });
    const char* folder = std::getenv("SLIDES_WRITE");
    for (auto _ : state) {
        std::unique_ptr<DS_IOF_Item> item(LoadSceneDocumentFromMemory(doc.data(), doc.size()));
        std::unique_ptr<DS_DocResManager> manager(GetCurrentDocResManager());
        auto* root = dynamic_cast<DS_SlideShow_Light*>(item.get());
        if (!root) {
            state.SkipWithError("the showcase did not load");
            break;
        }
        for (auto& slide : root->slides) slide->Init();
        root->SetPicturePosition(2);
        double slowest = 0.0, changeFrame = 0.0;
        for (int step = 0; step <= 170; ++step) {
            const double t = 0.1 * step;
            const auto start = std::chrono::steady_clock::now();
            root->FrameMove(t);
            device->BeginScene();
            root->Render();
            device->EndScene();
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            slowest = std::max(slowest, ms);
            if (step == 141) changeFrame = ms;
            if (folder && *folder && (step == 130 || step == 141 || step == 150 || step == 170))
                harness.ReadBackBuffer().WritePng(std::string(folder) + "/fade-" + std::to_string(step) + ".png");
            device->Present(nullptr, nullptr, nullptr, nullptr);
        }
        state.counters["slowest_ms"] = slowest;
        state.counters["change_ms"] = changeFrame;
        item.reset();
        SetCurrentDocResManager(nullptr);
        manager.reset();
    }
    SetSceneRootReader(previous);
    view.view.Teardown();
    DS_SetCurrentViewState(nullptr);
    SetResCurrentDeviceGetter(nullptr);
    CurrentDevice = nullptr;
}

}  // namespace

BENCHMARK(ShowcaseFade)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(ManySlides, glyph_rain, kGlyph)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(ManySlides, water_rings, kRings)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(ManySlides, sprites_16384, kSprites)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(ManySlides, plain_300000, kPlain)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
    WriteDocuments();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
