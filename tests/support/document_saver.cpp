// The saver program with the scene document taken from a file: the process
// tests write hostile documents and run the whole saver on them.  Everything
// else is the saver's own: its resource table (with DDS 107 replaced), its
// scene backend and its program entry's steps.
//
// Usage: document_saver <document file> <saver arguments...>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "host/scene_saver.h"
#include "platform/win32/kernel.h"
#include "platform/win32/resources_hooks.h"
#include "tests/support/saver_resources.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: document_saver <document> [saver arguments]\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<BYTE> document((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (document.empty()) {
        std::fprintf(stderr, "document_saver: cannot read %s\n", argv[1]);
        return 2;
    }
    std::vector<tessaloom::ResourceTableEntry> entries;
    for (const auto& e : tessaloom::testing::SaverResourceEntries())
        if (!(e.typeName && std::u16string(e.typeName) == u"DDS" && e.id == 107)) entries.push_back(e);
    entries.push_back({u"DDS", 0, nullptr, 107, document.data(), static_cast<DWORD>(document.size())});
    tessaloom::testing::ScopedExecutableResources table(entries);

    // The saver's own entry, with the program name first and the document's
    // path left out of the command line.
    argv[1] = argv[0];
    tessaloom::MapLargeBlocksFromTheSystem();
    tessaloom::SetCommandLineFromArgv(argc - 1, argv + 1);
    DocumentSceneBackend scenes;
    SetSceneBackend(&scenes);
    int result = 0;
    {
        CSceneSaver saver;
        saver.Create(GetModuleHandleW(nullptr));
        result = saver.Run();
    }
    SetSceneBackend(nullptr);
    return result;
}
