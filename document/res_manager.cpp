/*
 * Loads and saves a document's resource tables and makes textures, meshes and effects from them,
 * cached by link key. ReadFields reads the picture, frame-value, file and GUID tables in the order
 * Write writes them. While reading, it prices each picture with PixelBudget, then decodes the
 * frames into imageCache. Pictures asked for later through GetImage, LoadDllImageSet and
 * AddImageSequence go through MakeWithinBudget, which reuses a picture already made and otherwise
 * charges textureBytes_ through Charge before loading. Before Write, PrepareLinkForSave and
 * SaveLinkFiles copy entries into the saved tables. SetCurrentDocResManager sets the current
 * manager, the cache holder and the link file store together.
 */
#include "document/res_manager.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <tuple>
#include <utility>

#include "document/guid_text.h"
#include "document/res_module.h"
#include "platform/crt/fnv1a.h"
#include "platform/com/objbase.h"
#include "platform/d3dx9/d3dx9tex.h"
#include "platform/win32/strings.h"

namespace {

// The manager set by SetCurrentDocResManager; the destructor clears it only when it still points
// at the dying manager.
DS_DocResManager* g_currentManager = nullptr;

// The fewest bytes a stored value can take.
constexpr uint64_t kMinString = 4;
// A key is its path string followed by an 8-byte stamp, as ReadKey reads it: 4 + 8 = 12 bytes at
// least.
constexpr uint64_t kMinKey = kMinString + 8;
// The smallest stored file record, 16 bytes, which ReadCount uses to bound a file list's count.
constexpr uint64_t kMinResFile = 4 + kMinString + 4 + kMinString;
// A table entry is a key followed by its list's count: 12 + 4 = 16 bytes.
constexpr uint64_t kMinListEntry = kMinKey + 4;
// The smallest GUID table entry, 4 + 4 + 1 + 4 + 4 = 17 bytes.
constexpr uint64_t kMinGuidEntry = kMinString + kMinString + 1 + 4 + kMinString;

// The class name Write puts in the record header.
const std::u16string kClassName = u"DS_DocResManager";

// Counts what the pictures' frames cost from their file headers (nothing is
// decoded): every frame its objects, and the pixels of those whose header
// reads.
class PixelBudget {
public:
    // A readable header costs DS_PictureFrameBytes of its size; an unreadable one, or a file with
    // no bytes, costs kFrameObjectBytes only. total_ starts at zero, so the throw weighs only what
    // this reader has counted against the budget.
    void Add(const DS_FileData& file, const std::string& name) {
        D3DXIMAGE_INFO info{};
        // Null or empty bytes are never passed to D3DX; they count as not known.
        const bool known = file.GetBytes() && file.GetSize() > 0 &&
                           SUCCEEDED(D3DXGetImageInfoFromFileInMemory(file.GetBytes(), file.GetSize(), &info));
        total_ += known ? DS_PictureFrameBytes(info.Width, info.Height) : kFrameObjectBytes;
        if (total_ > kDocumentTextureBudget)
            throw DS_LoadError("scene document: picture " + name + " (" +
                               (known ? std::to_string(info.Width) + " x " + std::to_string(info.Height)
                                      : std::string("not readable")) +
                               ") takes the document's textures past " + std::to_string(kDocumentTextureBudget >> 20) +
                               " MB (each frame costs " + std::to_string(kFrameObjectBytes) +
                               " bytes besides its pixels)");
    }
    // ReadFields adds this to textureBytes_ once all its tables are read.
    uint64_t Total() const { return total_; }

private:
    uint64_t total_ = 0;
};

std::string GuidText(const GUID& guid) {
    // Forty characters hold the braced 38-character GUID form and its terminator.
    WCHAR text[40] = {};
    StringFromGUID2(guid, text, 40);
    return tessaloom::Utf16ToUtf8(text);
}

std::string KeyText(const DS_LinkKey& key) {
    // The path is quoted and the stamp is printed in decimal, e.g. "a.dll" 7; used in messages and
    // as picture names.
    return "\"" + tessaloom::Utf16ToUtf8(key.path) + "\" " + std::to_string(key.stamp);
}

// A count read from the document must leave room for `count` values of at
// least `minBytes` each, or the document is damaged.  Archives that do not
// know their end are read value by value, each read checking for itself.
UINT ReadCount(DS_IOF_Virtual& archive, uint64_t minBytes, const char* what) {
    UINT count = 0;
    archive.ReadUInt(count);
    if (auto* reader = dynamic_cast<DS_DocumentReader*>(&archive)) {
        // The product is taken in 64 bits so that it cannot wrap: UINT's maximum times 17 still
        // fits. For example, a count of 1000 file-table entries needs 16000 bytes left.
        if (static_cast<uint64_t>(count) * minBytes > reader->Buffer()->Remaining())
            throw DS_LoadError(std::string("scene document: ") + what + " count " + std::to_string(count) +
                               " at offset " + std::to_string(reader->Buffer()->Offset()) +
                               " does not fit in the bytes left");
    }
    return count;
}

DS_LinkKey ReadKey(DS_IOF_Virtual& archive) {
    // Reads the path and then the stamp, the order WriteKey writes them.
    DS_LinkKey key;
    archive.ReadString(key.path);
    archive.ReadInt64(key.stamp);
    return key;
}

void WriteKey(DS_IOF_Virtual& archive, const DS_LinkKey& key) {
    archive.WriteString(key.path);
    archive.WriteInt64(key.stamp);
}

// Reads a table of record lists; a list keeps its first `keep` records (the
// rest are read past).  `onKept` sees each record kept as it is read, of an
// entry whose key is new (a key already present keeps its entry), and
// `onCut` hears of each list that had more than `keep`.
template <typename OnKept, typename OnCut>
void ReadFileTable(DS_IOF_Virtual& archive, std::map<DS_LinkKey, DS_ResFileList>& table, size_t keep,
                   OnKept&& onKept, OnCut&& onCut) {
    UINT count = ReadCount(archive, kMinListEntry, "file table");
    for (UINT i = 0; i < count; ++i) {
        DS_LinkKey key = ReadKey(archive);
        // Freshness is decided before the list is read, so a repeated key's records are still read
        // past, keeping the archive in step, and then dropped.
        const bool fresh = table.count(key) == 0;
        UINT n = ReadCount(archive, kMinResFile, "file list");
        DS_ResFileList records;
        // The reserve is capped at keep, so a large stored count reserves no more than is kept.
        records.reserve(std::min<size_t>(n, keep));
        for (UINT j = 0; j < n; ++j) {
            DS_ResFileData record = DS_ResFileData::Read(archive);
            DS_LoadCheckpoint();
            // Records past keep are read only to advance the archive.
            if (j >= keep) continue;
            if (fresh) onKept(key, record);
            records.push_back(std::move(record));
        }
        // onCut hears the stored count n, not the kept one.
        if (n > keep) onCut(key, n);
        // The key is moved only here, after the callbacks have used it.
        if (fresh) table.emplace(std::move(key), std::move(records));
    }
}

// Keeps every record (SIZE_MAX) and ignores both events.
void ReadFileTable(DS_IOF_Virtual& archive, std::map<DS_LinkKey, DS_ResFileList>& table) {
    ReadFileTable(
        archive, table, SIZE_MAX, [](const DS_LinkKey&, const DS_ResFileData&) {}, [](const DS_LinkKey&, UINT) {});
}

// The values of a picture set's frames, at most one for each frame a set
// may make.
std::vector<float> KeptValues(const std::vector<float>& values) {
    // With a limit of L, a list of L + 3 values keeps its first L; a shorter list is kept whole.
    const size_t n = std::min(values.size(), kMaxPictureSetFrames);
    return std::vector<float>(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(n));
}

// Says on stderr that the picture set `key` stored with `stored` frames is
// made with its first kMaxPictureSetFrames.
void SayFramesCut(const DS_LinkKey& key, size_t stored) {
    // Callers guard this with framesCutSaid_, so one manager says it once.
    std::fprintf(stderr,
                 "tessaloom: the document's picture %s has %zu frames, past the %zu one picture set may make; "
                 "the first %zu are kept\n",
                 KeyText(key).c_str(), stored, kMaxPictureSetFrames, kMaxPictureSetFrames);
}

void WriteFileTable(DS_IOF_Virtual& archive, const std::map<DS_LinkKey, DS_ResFileList>& table) {
    // The layout is the one ReadFileTable reads: the entry count, then for each entry its key,
    // record count and records, in the map's key order.
    archive.WriteUInt(static_cast<UINT>(table.size()));
    for (const auto& [key, records] : table) {
        WriteKey(archive, key);
        archive.WriteUInt(static_cast<UINT>(records.size()));
        for (const DS_ResFileData& record : records) archive.WriteResFile(record);
    }
}

void ReadFrameValueTable(DS_IOF_Virtual& archive, std::map<DS_LinkKey, std::vector<float>>& table) {
    UINT count = ReadCount(archive, kMinListEntry, "frame-value table");
    for (UINT i = 0; i < count; ++i) {
        DS_LinkKey key = ReadKey(archive);
        // Each float takes at least 4 bytes, which bounds the list. A repeated key keeps the
        // values emplaced first.
        UINT n = ReadCount(archive, 4, "frame-value list");
        std::vector<float> values(n);
        for (float& v : values) archive.ReadFloat(v);
        table.emplace(std::move(key), std::move(values));
    }
}

void ReadGuidTable(DS_IOF_Virtual& archive, std::map<GUID, DS_GuidData, DS_GuidLess>& table) {
    UINT count = ReadCount(archive, kMinGuidEntry, "GUID table");
    for (UINT i = 0; i < count; ++i) {
        DS_GuidData data;
        ReadGuid(archive, data.guid);
        archive.ReadString(data.name);
        archive.ReadBool(data.isNew);
        archive.ReadFileData(data.file);
        // The GUID is copied out before data is moved into the map, so the key does not depend on
        // reading the moved value.
        GUID guid = data.guid;
        table.emplace(guid, std::move(data));
    }
}

DS_ResFileData RecordForLink(const DS_FileLink3& link) {
    // Stands in for a link that has no stored files: its path and the resource number taken from
    // its stamp.
    return DS_ResFileData(DS_ResourceNumberFromStamp(link.key.stamp), link.key.path);
}

// Two independent 64-bit hashes over what is fed to them: FNV-1a, and a
// multiply-shift mix with other constants.  Both would have to collide for
// two different pictures to be taken for one.
class PictureHash {
public:
    void Add(const void* data, size_t size) {
        // The same bytes are fed to both hashes, so A and B always describe the same input.
        a_.Add(data, size);
        const BYTE* p = static_cast<const BYTE*>(data);
        for (size_t i = 0; i < size; ++i) {
            b_ = ((b_ + p[i]) * 0x9E3779B97F4A7C15ull);
            b_ ^= b_ >> 29;
        }
    }
    void AddNumber(uint64_t v) { Add(&v, sizeof v); }
    void AddText(const std::u16string& text) {
        // The length goes in first, so path "ab" with module "c" hashes differently from "a" with
        // "bc".
        AddNumber(text.size());
        Add(text.data(), text.size() * sizeof(char16_t));
    }
    void AddRecord(const DS_ResFileData& record) {
        AddText(record.path);
        AddText(record.module);
        AddNumber(static_cast<uint32_t>(record.resourceId));
        // The size is hashed even when there are no bytes.
        AddNumber(record.GetSize());
        if (record.GetBytes()) Add(record.GetBytes(), record.GetSize());
    }
    uint64_t A() const { return a_.Value(); }
    uint64_t B() const { return b_; }

private:
    tessaloom::Fnv1a a_;
    uint64_t b_ = 0x6A09E667F3BCC909ull;
};

// The key of a population's inline frames: the first record's path and a
// stamp worked out from every record kept and the frame values, in
// [2^62, 2^63) so that it meets no file time and no in-memory counter.
DS_LinkKey InlineFramesKey(const std::vector<float>& frameValues, const std::vector<DS_ResFileData>& records,
                           size_t kept) {
    PictureHash hash;
    // The order is: the kept count, each kept record, then the value count and the values.
    hash.AddNumber(kept);
    for (size_t i = 0; i < kept; ++i) hash.AddRecord(records[i]);
    const std::vector<float> values = KeptValues(frameValues);
    hash.AddNumber(values.size());
    if (!values.empty()) hash.Add(values.data(), values.size() * sizeof(float));
    DS_LinkKey key;
    key.path = records.front().path;
    // The top two bits are cleared and bit 62 is set, so the stamp lies in [2^62, 2^63) and stays
    // positive. For example, an A of all ones gives 0x7FFFFFFFFFFFFFFF.
    key.stamp = static_cast<INT64>((hash.A() & 0x3FFFFFFFFFFFFFFFull) | 0x4000000000000000ull);
    return key;
}

// The bytes DS_LoadTexture decodes for `record`: a module's resource when
// the record names one that loads and has it, else the record's own.
std::pair<const BYTE*, UINT> PictureSource(const DS_ResFileData& record, DS_ResCache& cache, bool byModule) {
    if (byModule) {
        HMODULE module = nullptr;
        if (cache.GetModule(record.module, module)) {
            // The module's resource is looked for as a DDS resource under the number taken from
            // the record's resource id.
            DS_ResourceBytes bytes = GetResModules().FindInModule(module, DS_ResourceNumberFromStamp(record.resourceId),
                                                                  DS_ResourceType::DDS);
            if (bytes) return {static_cast<const BYTE*>(bytes.data), bytes.size};
        }
    }
    // This is also taken when the module or its resource is missing, and may be null.
    return {record.GetBytes(), record.GetSize()};
}

}  // namespace

DS_DocResManager::DS_DocResManager() : cacheHolder_(std::make_unique<DS_ResCacheRef>()) {
    // The new manager's cache holder becomes the global one as soon as it is made.
    SetResCacheHolder(cacheHolder_.get());
}

DS_DocResManager::~DS_DocResManager() {
    // Each global is cleared only if it still points at this manager's own object.
    if (g_currentManager == this) g_currentManager = nullptr;
    if (GetResCacheHolder() == cacheHolder_.get()) SetResCacheHolder(nullptr);
    if (GetCurrentLinkFileStore() == this) SetCurrentLinkFileStore(nullptr);
}

uint64_t DS_PictureFrameBytes(UINT width, UINT height) {
    // Four bytes a pixel, each row padded to 64 bytes and the height rounded up to a multiple of
    // 4. For 100 x 30: row = 448, rows = 32, so the cost is 14336 + kFrameObjectBytes.
    const uint64_t row = (uint64_t{width} * 4 + 63) / 64 * 64;
    const uint64_t rows = (uint64_t{height} + 3) / 4 * 4;
    return kFrameObjectBytes + row * rows;
}

void DS_DocResManager::CutFrames(const DS_LinkKey& key, DS_ResFileList& frames) {
    // Trims the list to the first kMaxPictureSetFrames and says so once per manager.
    if (frames.size() <= kMaxPictureSetFrames) return;
    if (!framesCutSaid_) SayFramesCut(key, frames.size());
    framesCutSaid_ = true;
    frames.resize(kMaxPictureSetFrames);
}

bool DS_DocResManager::ReadFields(DS_IOF_Virtual& archive, INT version) {
    // Each picture is counted as it is read: a document past the budget
    // fails before the rest of its records are held.
    PixelBudget budget;
    // Only the first kMaxPictureSetFrames records of each list are kept and priced; a list that is
    // cut is reported once.
    ReadFileTable(
        archive, tables_.savedImages, kMaxPictureSetFrames,
        [&budget](const DS_LinkKey& key, const DS_ResFileData& record) { budget.Add(record, KeyText(key)); },
        [this](const DS_LinkKey& key, UINT n) {
            if (!framesCutSaid_) SayFramesCut(key, n);
            framesCutSaid_ = true;
        });
    ReadFrameValueTable(archive, tables_.frameValues);
    // Each saved set's records move to allFiles, and each frame is decoded there. Frame values are
    // set only for sets of two or more frames; the values are the stored ones, cut to the frame
    // limit, or empty.
    for (auto& [key, records] : tables_.savedImages) {
        DS_ImageSet& set = tables_.imageCache[key];
        DS_ResFileList& all = tables_.allFiles[key];
        // Moved, not copied: the saved-images table is emptied below, and
        // each picture's bytes are then held once.
        all = std::move(records);
        set.ResizeFrames(all.size());
        for (size_t i = 0; i < all.size(); ++i) {
            set.SetFrame(i, DS_LoadTexture(all[i], Cache()));
            DS_LoadCheckpoint();
        }
        if (all.size() >= 2) {
            auto values = tables_.frameValues.find(key);
            set.SetFrameValues(values != tables_.frameValues.end() ? KeptValues(values->second) : std::vector<float>());
        }
    }
    tables_.savedImages.clear();

    // Version 1 stops after pictures and frame values; version 2 adds the saved files; any other
    // version also reads the GUID table.
    if (version != 1) {
        ReadFileTable(archive, tables_.savedFiles);
        // emplace leaves an allFiles entry already filled from the pictures unchanged. The records
        // are copied, so savedFiles keeps its own for the next Write.
        for (const auto& [key, records] : tables_.savedFiles) tables_.allFiles.emplace(key, records);
    }
    if (version != 1 && version != 2) {
        ReadGuidTable(archive, tables_.guidData);
        // Masks are priced against the same budget after the pictures, so a document past it
        // throws before any mask texture is made.
        for (const auto& [guid, data] : tables_.guidData) budget.Add(data.file, "mask " + GuidText(guid));
        for (auto& [guid, data] : tables_.guidData) {
            DS_TextureInfo info = CreateTextureInfoFromMemory(data.file.GetBytes(), data.file.GetSize());
            // Only the texture is kept; guidData is emptied after the loop.
            tables_.guidTextures[guid] = info.texture;
            DS_LoadCheckpoint();
        }
        tables_.guidData.clear();
    }
    // Pictures made later through Charge are added on top of this total.
    textureBytes_ += budget.Total();
    return true;
}

void DS_DocResManager::Write(DS_IOF_Virtual& archive) {
    // The layout follows what ReadFields reads for the newest version: pictures, frame values,
    // saved files, GUIDs.
    WriteRecordHeader(archive, kClassName, kVersion);
    WriteFileTable(archive, tables_.savedImages);
    archive.WriteUInt(static_cast<UINT>(tables_.frameValues.size()));
    for (const auto& [key, values] : tables_.frameValues) {
        WriteKey(archive, key);
        archive.WriteUInt(static_cast<UINT>(values.size()));
        for (const float& v : values) archive.WriteFloat(v);
    }
    WriteFileTable(archive, tables_.savedFiles);
    archive.WriteUInt(static_cast<UINT>(tables_.guidData.size()));
    for (auto& [guid, data] : tables_.guidData) {
        // When this manager is the current one, the entry's file bytes are replaced with its
        // texture saved as DDS just before they are written. The GUID is already present, so no
        // entry is added during the loop.
        if (DS_DocResManager* current = GetCurrentDocResManager()) current->RefreshGuidData(guid);
        WriteGuid(archive, guid);
        archive.WriteString(data.name);
        archive.WriteBool(data.isNew);
        archive.WriteFileData(data.file);
    }
}

void DS_DocResManager::OnLostDevice() {
    // Effects are told of the lost device, and each render entry drops its texture, surface and
    // depth.
    for (auto& [key, effect] : tables_.effectCache)
        if (effect.Get()) GetResDevice().EffectLostDevice(effect.Get());
    for (auto& [guid, entry] : tables_.guidRenderEntries) {
        entry.texture.Reset();
        entry.surface.Reset();
        entry.depth.Reset();
    }
}

// Effects are reset. Each render entry takes back its GUID's texture, or an empty one; its surface
// and depth stay empty.
void DS_DocResManager::OnResetDevice() {
    for (auto& [key, effect] : tables_.effectCache)
        if (effect.Get()) GetResDevice().EffectResetDevice(effect.Get());
    for (auto& [guid, entry] : tables_.guidRenderEntries) {
        auto texture = tables_.guidTextures.find(guid);
        entry.texture = texture != tables_.guidTextures.end() ? texture->second : DS_TextureRef();
    }
}

DS_ImageSet& DS_DocResManager::GetImage(const DS_FileLink3& link) {
    // operator[] makes an empty set for a new key. Only links ending in .dll are loaded; any other
    // link gets an empty set.
    DS_ImageSet& set = tables_.imageCache[link.key];
    if (set.HasFrame()) return set;
    if (link.GetExtension() == u".dll") LoadDllImage(set, link);
    return set;
}

bool DS_DocResManager::LoadDllImage(DS_ImageSet& set, const DS_FileLink3& link) {
    DS_ResFileList& all = tables_.allFiles[link.key];
    // With no stored records, a record made from the link is used.
    if (all.empty()) all.push_back(RecordForLink(link));
    // A picture over the budget leaves the set with an empty texture.
    set.SetSingle(MakePicture(all.front(), "picture " + KeyText(link.key)));
    return true;
}

DS_ImageSet& DS_DocResManager::LoadDllImageSet(const DS_FileLink3& link) {
    // The set is the module's resource: every stamp whose number names it
    // shares one copy.
    const DS_LinkKey key{link.key.path, DS_ResourceNumberFromStamp(link.key.stamp)};
    DS_ImageSet& set = tables_.imageCache[key];
    if (set.HasFrame()) return set;
    HMODULE module = nullptr;
    if (!Cache().GetModule(key.path, module)) return set;
    // The key's stamp already holds the resource number, so it fits a WORD.
    DS_ResourceBytes bytes = GetResModules().FindInModule(module, static_cast<WORD>(key.stamp), DS_ResourceType::DDS);
    if (!bytes) return set;
    DS_PictureSetResource resource;
    try {
        resource = ReadPictureSetResource(bytes);
    } catch (const DS_LoadError&) {
        return set;  // a damaged picture set counts as a missing one
    }
    // The frames are cut before they are kept.
    CutFrames(key, resource.frames);
    DS_ResFileList& all = tables_.allFiles[key];
    // Records already in allFiles, e.g. from a read document, are used in preference to the
    // module's frames.
    if (all.empty())
        for (DS_ResFileData& record : resource.frames) all.push_back(std::move(record));
    set.SetFrameValues(KeptValues(resource.frameValues));
    // The frames that fit the texture budget, from the first on.
    for (const DS_ResFileData& record : all) {
        DS_TextureInfo made;
        // Stops at the first frame over the budget, so the set keeps a leading run of frames.
        if (!MakeWithinBudget(record, "picture set " + KeyText(key), made)) break;
        set.AddFrame(made);
    }
    return set;
}

DS_MeshData& DS_DocResManager::GetMesh(const DS_FileLink3& link, UINT vertexSize) {
    DS_MeshData& mesh = tables_.meshCache[link.key];
    // A mesh with zero vertices counts as not made and is loaded again on the next call.
    if (mesh.vertexCount != 0) return mesh;
    DS_ResFileList& all = tables_.allFiles[link.key];
    if (all.empty()) {
        all.push_back(RecordForLink(link));
        all.back().LoadFromModule();
    }
    // Always the first record, whether stored or taken from the module.
    mesh = LoadMeshFromMemory(all.front().GetBytes(), all.front().GetSize(), vertexSize);
    return mesh;
}

ID3DXEffect* DS_DocResManager::GetEffect(const DS_FileLink3& link) {
    DS_EffectRef& entry = tables_.effectCache[link.key];
    // The caller gets its own reference in every case.
    if (entry.Get()) return entry.AddRefed();
    // A key that failed once is never built again.
    if (tables_.failedEffects.count(link.key)) return nullptr;
    DS_ResFileList& all = tables_.allFiles[link.key];
    if (all.empty()) {
        all.push_back(RecordForLink(link));
        HMODULE module = nullptr;
        if (Cache().GetModule(link.key.path, module)) {
            DS_ResourceBytes bytes = GetResModules().FindInModule(
                module, DS_ResourceNumberFromStamp(link.key.stamp), DS_ResourceType::RCData);
            if (bytes) all.back().SetBytes(bytes.size, bytes.data);
        }
    }
    // The last record of the list.
    const DS_ResFileData& record = all.back();
    ID3DXEffect* effect = nullptr;
    const std::string name =
        tessaloom::Utf16ToUtf8(link.key.path) + " #" + std::to_string(DS_ResourceNumberFromStamp(link.key.stamp));
    // A record with no bytes makes no effect and is not marked failed, so a later call tries
    // again.
    if (record.GetBytes() &&
        FAILED(GetResDevice().CreateNamedEffect(record.GetBytes(), record.GetSize(), name, &effect))) {
        if (effect) GetResDevice().ReleaseEffect(effect);
        effect = nullptr;  // stored as it is: callers cope with a null effect
        tables_.failedEffects.insert(link.key);
        std::fprintf(stderr, "resource manager: the effect %s could not be made: what uses it is drawn without it\n",
                     name.c_str());
    }
    entry = DS_EffectRef::Adopt(effect);
    return entry.AddRefed();
}

DS_ImageFileLink DS_DocResManager::AddImageFile(const DS_ResFileData& record) {
    // One picture is a sequence of one frame with no values.
    return AddImageSequence({}, {record});
}

DS_ImageFileLink DS_DocResManager::AddImageSequence(const std::vector<float>& frameValues,
                                                    const std::vector<DS_ResFileData>& records) {
    DS_ImageFileLink link;
    if (records.empty()) return link;
    const size_t n = std::min(records.size(), kMaxPictureSetFrames);
    // A first record with a resource number gets its link from that record; inline pictures get a
    // key from their content, so identical ones share a cache entry.
    if (records.front().resourceId != 0)
        link.ConstructFromFileData(records.front());
    else
        link.key = InlineFramesKey(frameValues, records, n);
    DS_ImageSet& set = tables_.imageCache[link.key];
    // A set already made is returned as it is, with the same link.
    if (set.HasFrame()) return link;
    if (n < records.size()) {
        if (!framesCutSaid_) SayFramesCut(link.key, records.size());
        framesCutSaid_ = true;
    }
    DS_ResFileList& all = tables_.allFiles[link.key];
    // The frames that fit the texture budget, from the first on; a single
    // picture takes its size even when it is left out.
    for (size_t i = 0; i < n; ++i) {
        DS_TextureInfo made;
        if (!MakeWithinBudget(records[i], "picture " + KeyText(link.key), made)) break;
        set.AddFrame(made);
        // allFiles grows only to hold the frames made; entries already there are kept.
        if (all.size() <= i) all.push_back(records[i]);
    }
    set.SetFrameValues(KeptValues(frameValues));
    return link;
}

bool DS_DocResManager::PictureKey::operator<(const PictureKey& o) const {
    // The keys are ordered by all fields in turn; the fields that one kind of key does not use
    // stay at their defaults.
    return std::tie(byModule, hasPath, module, number, size, hashA, hashB) <
           std::tie(o.byModule, o.hasPath, o.module, o.number, o.size, o.hashA, o.hashB);
}

bool DS_DocResManager::Charge(bool known, UINT width, UINT height, const std::string& name) {
    const uint64_t cost = known ? DS_PictureFrameBytes(width, height) : kFrameObjectBytes;
    // For example, with textureBytes_ 1 KB below the budget, a 2 KB picture is refused and nothing
    // is added.
    if (textureBytes_ + cost <= kDocumentTextureBudget) {
        textureBytes_ += cost;
        return true;
    }
    // Said once per manager; later refusals are silent.
    if (!budgetSaid_)
        std::fprintf(stderr,
                     "tessaloom: the document's %s (%s) takes its textures past %llu MB; it and the pictures "
                     "past the budget after it are left out\n",
                     name.c_str(),
                     known ? (std::to_string(width) + " x " + std::to_string(height)).c_str() : "not readable",
                     static_cast<unsigned long long>(kDocumentTextureBudget >> 20));
    budgetSaid_ = true;
    return false;
}

DS_TextureInfo DS_DocResManager::MakePicture(const DS_ResFileData& record, const std::string& name) {
    DS_TextureInfo made;
    // A picture over the budget gives the empty DS_TextureInfo set at the start of
    // MakeWithinBudget.
    MakeWithinBudget(record, name, made);
    return made;
}

bool DS_DocResManager::MakeWithinBudget(const DS_ResFileData& record, const std::string& name, DS_TextureInfo& out) {
    out = DS_TextureInfo();
    // A path with no bytes names a file of the authoring machine, which is
    // never opened: nothing is made and nothing counted.
    if (!record.path.empty() && !record.GetBytes()) return true;
    PictureKey key;
    key.hasPath = !record.path.empty();
    key.number = DS_ResourceNumberFromStamp(record.resourceId);
    // A record with no path counts as a module picture when it names a module or has a nonzero
    // number; it is keyed by module name and number. Any other record is keyed by its size and
    // both content hashes.
    key.byModule = !key.hasPath && (!record.module.empty() || key.number != 0);
    if (key.byModule) {
        key.module = record.module;
    } else {
        PictureHash hash;
        if (record.GetBytes()) hash.Add(record.GetBytes(), record.GetSize());
        key.size = record.GetSize();
        key.hashA = hash.A();
        key.hashB = hash.B();
    }
    auto found = madePictures_.find(key);
    // A picture this manager already made is reused, and is not charged again.
    if (found != madePictures_.end()) {
        out = found->second;
        return true;
    }
    // A module's picture the document's saved pictures already made (and
    // counted) is taken as it is.
    if (key.byModule) {
        HMODULE module = nullptr;
        if (Cache().GetModule(record.module, module)) {
            // modulePictures is looked up by the module's handle and the picture's number.
            auto made = Cache().modulePictures.find({module, key.number});
            if (made != Cache().modulePictures.end() && made->second.texture) {
                out = made->second;
                madePictures_.emplace(std::move(key), out);
                return true;
            }
        }
    }
    const auto [bytes, size] = PictureSource(record, Cache(), key.byModule);
    D3DXIMAGE_INFO info{};
    const bool known = bytes && size > 0 && SUCCEEDED(D3DXGetImageInfoFromFileInMemory(bytes, size, &info));
    // The charge comes before the load. An unreadable header still costs kFrameObjectBytes; a
    // refusal is not cached, so the same picture is priced again next time.
    if (!Charge(known, info.Width, info.Height, name)) return false;
    out = DS_LoadTexture(record, Cache());
    madePictures_.emplace(std::move(key), out);
    return true;
}

bool DS_DocResManager::PrepareLinkForSave(const DS_FileLink3& link) {
    // A link with no path has nothing to save.
    if (link.key.path.empty()) return true;
    DS_LinkKey made = link.key;
    auto set = tables_.imageCache.find(made);
    // When the link's own key has no frames and the link ends in .dll, the set is looked for under
    // the resource number taken from its stamp.
    if ((set == tables_.imageCache.end() || !set->second.HasFrame()) && link.GetExtension() == u".dll") {
        // A module's picture set is kept under its resource number.
        made.stamp = DS_ResourceNumberFromStamp(link.key.stamp);
        set = tables_.imageCache.find(made);
    }
    if (set != tables_.imageCache.end() && set->second.HasFrame()) {
        // The values and records are saved under the link's own key, even when they were found
        // under the resource number.
        tables_.frameValues[link.key] = set->second.FrameValues();
        tables_.savedImages[link.key] = tables_.allFiles[made];
    }
    return true;
}

bool DS_DocResManager::RefreshGuidData(const GUID& guid) {
    auto texture = tables_.guidTextures.find(guid);
    // A GUID with no texture, or a failed DDS save, leaves the stored bytes as they are; the
    // result is true in every case.
    if (texture == tables_.guidTextures.end() || !texture->second) return true;
    std::vector<BYTE> bytes;
    if (FAILED(GetResDevice().SaveTextureAsDDS(texture->second.Get(), bytes))) return true;
    auto entry = tables_.guidData.find(guid);
    if (entry == tables_.guidData.end()) {
        DS_GuidData data;
        data.guid = guid;
        entry = tables_.guidData.emplace(guid, std::move(data)).first;
    }
    // A GUID missing from guidData gets a new entry holding only its GUID and these bytes.
    entry->second.file.SetBytes(static_cast<DWORD>(bytes.size()), bytes.data());
    return true;
}

// operator[] makes an empty allFiles entry for an unknown key, so an empty list is saved for it.
void DS_DocResManager::SaveLinkFiles(const DS_LinkKey& key) { tables_.savedFiles[key] = tables_.allFiles[key]; }

DS_DocResManager* GetCurrentDocResManager() { return g_currentManager; }

void SetCurrentDocResManager(DS_DocResManager* manager) {
    // All three globals change together; null clears each of them.
    g_currentManager = manager;
    SetResCacheHolder(manager ? &manager->CacheHolder() : nullptr);
    SetCurrentLinkFileStore(manager);
}
