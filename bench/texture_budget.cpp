// The pictures slides make as they are built, past the document's texture
// budget, on a real device (llvmpipe in CI): what the process's peak
// resident size comes to when every ask makes a texture of its own (the
// `own` runs: one DS_LoadTexture per frame, per link, per object, per
// build), and through the resource manager, which shares the same picture
// and keeps what fits the budget (the `manager` runs).
//
// BM_InlineFrames/<frames>/<side>/<manager>: one population's inline
//     frames of side x side, each a picture of its own.
// BM_ModuleSets/<stamps>/<frames>/<side>/<manager>: one module picture set
//     linked under that many stamps whose low 16 bits are its number.
// BM_PiecePictures/<objects>/<side>/<manager>: falling-piece groups with the
//     same picture.
// BM_Rebuilds/<frames>/<side>/<rounds>/<manager>: a population's inline
//     frames handed over again at each build of its slide.
// Counters: peak_MB (resident peak during the run), before_MB (resident
// before it), textures (made), and for the rebuilds first_MB and last_MB,
// the resident size after the first and the last build.
//
// The `own` runs grow with their sizes: run them under a limit
// (prlimit --as=...) and at the sizes given here.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/process_memory.h"
#include "bench/support/res_device.h"
#include "document/archive_writer.h"
#include "document/res_manager.h"
#include "platform/d3d9/d3d9.h"
#include "tests/support/offscreen_device.h"
#include "tests/support/res_fixture.h"

using tessaloom::bench::ResetPeak;
using tessaloom::bench::StatusMB;

using tessaloom::bench::ResDevice;

namespace {

// A run-length TGA of side x side grey pixels whose first pixel is `mark`
// (each picture of its own), a few bytes a row as a compressed file is.
std::vector<BYTE> MarkedTga(uint16_t side, uint32_t mark) {
    std::vector<BYTE> f(18, 0);
    f[2] = 10;  // true-colour, run-length
    f[12] = static_cast<BYTE>(side);
    f[13] = static_cast<BYTE>(side >> 8);
    f[14] = f[12];
    f[15] = f[13];
    f[16] = 24;
    f[17] = 0x20;
    const uint64_t pixels = uint64_t{side} * side;
    auto packet = [&f](BYTE head, BYTE b, BYTE g, BYTE r) {
        f.push_back(head);
        f.push_back(b);
        f.push_back(g);
        f.push_back(r);
    };
    // The first pixel as a raw packet of one: the mark.
    packet(0x00, static_cast<BYTE>(mark), static_cast<BYTE>(mark >> 8), static_cast<BYTE>(mark >> 16));
    for (uint64_t left = pixels - 1; left > 0;) {
        const uint64_t run = std::min<uint64_t>(left, 128);
        packet(static_cast<BYTE>(0x80 | (run - 1)), 0x40, 0x40, 0x40);
        left -= run;
    }
    return f;
}

std::vector<DS_ResFileData> Frames(size_t n, uint16_t side) {
    std::vector<DS_ResFileData> frames;
    for (size_t i = 0; i < n; ++i)
        frames.push_back(resfix::Record(0, u"", u"C:\\frames.tga", MarkedTga(side, static_cast<uint32_t>(i))));
    return frames;
}

// Measures `run` from the resident size before it to its peak.
template <class Run>
void Measure(benchmark::State& state, Run&& run) {
    ResDevice device;
    if (!device.get()) {
        state.SkipWithError("no Direct3D device");
        return;
    }
    resfix::FakeModules modules;
    for (auto _ : state) {
        auto manager = std::make_unique<DS_DocResManager>();
        SetCurrentDocResManager(manager.get());
        state.counters["before_MB"] = StatusMB("VmRSS");
        ResetPeak();
        std::vector<DS_TextureInfo> own;  // what the `own` runs hold
        state.counters["textures"] = static_cast<double>(run(*manager, modules, own));
        state.counters["peak_MB"] = StatusMB("VmHWM");
        own.clear();
        SetCurrentDocResManager(nullptr);
    }
}

size_t Held(const std::vector<DS_TextureInfo>& own) {
    size_t n = 0;
    for (const DS_TextureInfo& t : own) n += t.texture ? 1 : 0;
    return n;
}

void BM_InlineFrames(benchmark::State& state) {
    const auto n = static_cast<size_t>(state.range(0));
    const auto side = static_cast<uint16_t>(state.range(1));
    const bool manager = state.range(2) != 0;
    const std::vector<DS_ResFileData> frames = Frames(n, side);
    Measure(state, [&](DS_DocResManager& m, resfix::FakeModules&, std::vector<DS_TextureInfo>& own) -> size_t {
        if (manager) {
            const DS_ImageFileLink link = m.AddImageSequence(std::vector<float>(n, 0.1f), frames);
            return m.Tables().imageCache.at(link.key).FrameCount();
        }
        std::vector<DS_ResFileData> kept;
        for (const DS_ResFileData& f : frames) {
            own.push_back(DS_LoadTexture(f, m.Cache()));
            kept.push_back(f);
        }
        return Held(own);
    });
}
BENCHMARK(BM_InlineFrames)->Args({4096, 256, 0})->Args({4096, 256, 1})->Iterations(1)->Unit(benchmark::kMillisecond);

std::vector<BYTE> PictureSet(const std::vector<DS_ResFileData>& frames) {
    DS_IOF_W w;
    w.WriteInt(0);
    w.WriteInt(static_cast<INT>(frames.size()));
    for (const auto& f : frames) w.WriteResFile(f);
    return w.TakeBytes();
}

void BM_ModuleSets(benchmark::State& state) {
    const auto stamps = state.range(0);
    const auto n = static_cast<size_t>(state.range(1));
    const auto side = static_cast<uint16_t>(state.range(2));
    const bool manager = state.range(3) != 0;
    const std::vector<DS_ResFileData> frames = Frames(n, side);
    Measure(state, [&](DS_DocResManager& m, resfix::FakeModules& modules, std::vector<DS_TextureInfo>& own) -> size_t {
        modules.Add(u"stock.dll", 7, DS_ResourceType::DDS, PictureSet(frames));
        size_t made = 0;
        for (INT64 k = 0; k < stamps; ++k) {
            if (manager) {
                const DS_ImageSet& set = m.LoadDllImageSet(DS_FileLink3(DS_LinkKey{u"stock.dll", 7 + k * 65536}));
                made = set.FrameCount();
                continue;
            }
            for (const DS_ResFileData& f : frames) own.push_back(DS_LoadTexture(f, m.Cache()));
            made = Held(own);
        }
        return made;
    });
}
BENCHMARK(BM_ModuleSets)->Args({2000, 8, 128, 0})->Args({5000, 8, 128, 1})->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PiecePictures(benchmark::State& state) {
    const auto objects = state.range(0);
    const auto side = static_cast<uint16_t>(state.range(1));
    const bool manager = state.range(2) != 0;
    const DS_ResFileData picture = resfix::Record(0, u"", u"C:\\leaf.tga", MarkedTga(side, 1));
    Measure(state, [&](DS_DocResManager& m, resfix::FakeModules&, std::vector<DS_TextureInfo>& own) -> size_t {
        for (int64_t i = 0; i < objects; ++i)
            own.push_back(manager ? m.MakePicture(picture, "falling piece picture") : DS_LoadTexture(picture, m.Cache()));
        return manager ? m.TextureBytes() / DS_PictureFrameBytes(side, side) : Held(own);
    });
}
BENCHMARK(BM_PiecePictures)->Args({60, 2048, 0})->Args({120, 4096, 1})->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Rebuilds(benchmark::State& state) {
    const auto n = static_cast<size_t>(state.range(0));
    const auto side = static_cast<uint16_t>(state.range(1));
    const auto rounds = state.range(2);
    const bool manager = state.range(3) != 0;
    const std::vector<DS_ResFileData> frames = Frames(n, side);
    Measure(state, [&](DS_DocResManager& m, resfix::FakeModules&, std::vector<DS_TextureInfo>& own) -> size_t {
        std::vector<std::vector<DS_ResFileData>> kept;
        for (int64_t round = 0; round < rounds; ++round) {
            // The record read again: a copy of the frames.
            const std::vector<DS_ResFileData> read = frames;
            if (manager) {
                m.AddImageSequence(std::vector<float>(n, 0.1f), read);
            } else {
                for (const DS_ResFileData& f : read) own.push_back(DS_LoadTexture(f, m.Cache()));
                kept.push_back(read);
            }
            if (round == 0) state.counters["first_MB"] = StatusMB("VmRSS");
        }
        state.counters["last_MB"] = StatusMB("VmRSS");
        size_t made = Held(own);
        for (const auto& [key, set] : m.Tables().imageCache) made += set.FrameCount();
        return made;
    });
}
BENCHMARK(BM_Rebuilds)->Args({4096, 32, 20, 0})->Args({4096, 32, 20, 1})->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
