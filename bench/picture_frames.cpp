// What a picture's frames really cost on the device, and a document that
// asks for a great many of them.
//
// BM_TextureCost/<side>: 20,000 managed textures of side x side pixels made
// as the resource manager makes a document's pictures (from a TGA file in
// memory, one level), on a real device (llvmpipe in CI).  Counters:
//   bytes_per_texture  what the process's heap grew by, per texture
//                      (the texture and level objects, the GL texture name,
//                      the driver's texture and its pixel storage)
//   pixel_bytes        width x height x 4: all the budget used to count
// BM_FrameCost: the same through a whole load, per frame of five picture
// sets of 4,000 frames of 1 x 1: the texture, the frame's record and its
// place in the tables (bytes_per_frame).
// BM_LoadManyFrames/<frames>/<sets>: a document of that many picture sets
// of that many frames of 1 x 1 each (1,000,000 in one set, or 250 sets of
// 4,000: a document of about 50 MB), loaded on the device:
//   load_ms   the load, the device's textures made
//   peak_MB   the process's peak resident size during the load
//   before_MB the resident size before it (the process, the driver, the
//             document's bytes)
//   frames    the frames the first set was made with (0: the load failed,
//             as it does when the frames' cost is past the document's
//             texture budget)
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/process_memory.h"
#include "bench/support/res_device.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/d3dx9tex.h"
#include "tests/support/doc_fixture.h"
#include "tests/support/offscreen_device.h"

using tessaloom::bench::ResetPeak;
using tessaloom::bench::StatusBytes;

using tessaloom::bench::ResDevice;

namespace {

// The bytes the process's heap hands out now (small blocks and mapped
// ones): unlike the resident size, not hidden by blocks freed before.
double HeapBytes() {
    const struct mallinfo2 m = mallinfo2();
    return static_cast<double>(m.uordblks) + static_cast<double>(m.hblkhd);
}

constexpr int kTextures = 20000;

void BM_TextureCost(benchmark::State& state) {
    const auto side = static_cast<uint16_t>(state.range(0));
    const std::vector<BYTE> tga = resfix::MakeTga(side, side, 0x40);
    ResDevice device;
    if (!device.get()) {
        state.SkipWithError("no Direct3D device");
        return;
    }
    double perTexture = 0;
    for (auto _ : state) {
        std::vector<IDirect3DTexture9*> textures(kTextures, nullptr);
        const double before = HeapBytes();
        for (IDirect3DTexture9*& t : textures) {
            D3DXIMAGE_INFO info{};
            if (FAILED(GetResDevice().CreateTexture(tga.data(), static_cast<UINT>(tga.size()), &t, &info))) {
                state.SkipWithError("no texture made");
                break;
            }
        }
        perTexture = (HeapBytes() - before) / kTextures;
        for (IDirect3DTexture9* t : textures)
            if (t) t->Release();
    }
    state.counters["bytes_per_texture"] = perTexture;
    state.counters["pixel_bytes"] = 4.0 * side * side;
}
BENCHMARK(BM_TextureCost)->Arg(1)->Arg(8)->Arg(32)->Arg(64)->Arg(128)->Iterations(1)->Unit(benchmark::kMillisecond);

// A document of `sets` picture sets of `frames` frames of 1 x 1 each.
std::vector<BYTE> FramesDocument(size_t frames, size_t sets = 1) {
    DS_IOF_W w;
    w.WriteString(u"KVL v 4.0.0");
    docfix::TestRoot root;
    root.title = u"frames";
    root.Write(w);
    w.WriteString(u"DS_DocResManager");
    w.WriteInt(3);
    w.WriteUInt(static_cast<UINT>(sets));
    const std::vector<BYTE> pixel = resfix::MakeTga(1, 1, 0x40);
    for (size_t s = 0; s < sets; ++s) {
        w.WriteString(u"frames.tga");
        w.WriteInt64(static_cast<INT64>(7 + s));
        w.WriteUInt(static_cast<UINT>(frames));
        for (size_t i = 0; i < frames; ++i) w.WriteResFile(resfix::Record(7, u"", u"frames.tga", pixel));
    }
    w.WriteUInt(0);
    w.WriteUInt(0);
    w.WriteUInt(0);
    return w.TakeBytes();
}

// Loads `document` on the device; the frames its set was made with.
size_t Load(const std::vector<BYTE>& document) {
    DS_SceneRootReader previous = SetSceneRootReader(&docfix::TestRootReader::Read);
    std::unique_ptr<DS_IOF_Item> root;
    try {
        root.reset(LoadSceneDocumentFromMemory(document.data(), document.size()));
    } catch (const DS_LoadError&) {
    }
    SetSceneRootReader(previous);
    std::unique_ptr<DS_DocResManager> manager(root ? GetCurrentDocResManager() : nullptr);
    size_t frames = 0;
    if (manager && !manager->Tables().imageCache.empty()) frames = manager->Tables().imageCache.begin()->second.FrameCount();
    SetCurrentDocResManager(nullptr);
    return frames;
}

void BM_FrameCost(benchmark::State& state) {
    const std::vector<BYTE> document = FramesDocument(kTextures / 5, 5);
    ResDevice device;
    if (!device.get()) {
        state.SkipWithError("no Direct3D device");
        return;
    }
    resfix::FakeModules modules;
    double perFrame = 0;
    for (auto _ : state) {
        DS_SceneRootReader previous = SetSceneRootReader(&docfix::TestRootReader::Read);
        const double before = HeapBytes();
        std::unique_ptr<DS_IOF_Item> root(LoadSceneDocumentFromMemory(document.data(), document.size()));
        std::unique_ptr<DS_DocResManager> manager(GetCurrentDocResManager());
        size_t frames = 0;
        for (const auto& [key, set] : manager->Tables().imageCache) frames += set.FrameCount();
        perFrame = (HeapBytes() - before) / static_cast<double>(frames ? frames : 1);
        state.counters["frames"] = static_cast<double>(frames);
        SetCurrentDocResManager(nullptr);
        SetSceneRootReader(previous);
    }
    state.counters["bytes_per_frame"] = perFrame;
}
BENCHMARK(BM_FrameCost)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_LoadManyFrames(benchmark::State& state) {
    const std::vector<BYTE> document =
        FramesDocument(static_cast<size_t>(state.range(0)), static_cast<size_t>(state.range(1)));
    ResDevice device;
    if (!device.get()) {
        state.SkipWithError("no Direct3D device");
        return;
    }
    resfix::FakeModules modules;
    double seconds = 0, peak = 0, before = 0;
    size_t frames = 0;
    for (auto _ : state) {
        before = StatusBytes("VmRSS");
        ResetPeak();
        const auto start = std::chrono::steady_clock::now();
        frames = Load(document);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        peak = StatusBytes("VmHWM");
        state.SetIterationTime(seconds);
    }
    state.counters["load_ms"] = seconds * 1e3;
    state.counters["before_MB"] = before / (1 << 20);
    state.counters["peak_MB"] = peak / (1 << 20);
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["document_MB"] = static_cast<double>(document.size()) / (1 << 20);
}
BENCHMARK(BM_LoadManyFrames)->Args({1000000, 1})->Args({4000, 250})->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
