// The resources of one loaded scene document: the bytes of the files it
// carries, the textures, picture sets, meshes and effects made from them, and
// the painted masks named by GUID.  Its section is the last record of the
// document; reading it turns the document's pictures into textures at once,
// while meshes, effects and module pictures are made on first use.
//
// Section (after the class name and the int32 version):
//   1. saved images:  u32 count; count x {string path; int64 stamp; u32 n; n resource-file records}
//   2. frame values:  u32 count; count x {string path; int64 stamp; u32 n; n floats}
//   3. saved files (version != 1): as table 1
//   4. GUID data (version != 1, 2): u32 count; count x {string GUID text; string name;
//      bool flag; file blob}
// Every count is checked against the bytes left before anything is made; an
// entry whose key is already present is dropped (the first read stays).
#pragma once

#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "document/file_link.h"
#include "document/item.h"
#include "document/res_cache.h"
#include "document/res_device.h"
#include "document/res_types.h"

// Texture bytes the pictures one document carries may take together on one
// device (each screen loads its own copy of the document): two of the
// largest pictures a decoder accepts, at four bytes a pixel.  Past it the
// load fails before anything is decoded, so a few small compressed files
// cannot make a screen take gigabytes.  The pictures made later, as slides
// are built (a population's inline frames, a module's picture sets, a
// falling piece's picture), count on top of the saved ones: one past the
// budget is not made, and the first such picture is said on stderr.
constexpr uint64_t kDocumentTextureBudget = uint64_t{512} * 1024 * 1024;
// The most frames one picture set is made with; a set stored with more
// keeps its first ones, and the load says so on stderr.
constexpr size_t kMaxPictureSetFrames = 4096;
// What one frame of a picture set costs beside its pixels, measured on the
// stand-in device over llvmpipe (bench/picture_frames.cpp): the texture and
// its level, the GL texture name and the driver's texture (2,320 bytes),
// the frame's record and its place in the tables (260 bytes).
constexpr uint64_t kFrameObjectBytes = 2560;
// What a frame of `width` x `height` counts against kDocumentTextureBudget:
// kFrameObjectBytes, and its pixels at four bytes each as the driver lays
// them out: rows padded to 64 bytes, the height to 4 rows (a 1 x 1 picture
// takes 256 bytes).
uint64_t DS_PictureFrameBytes(UINT width, UINT height);

struct DS_GuidLess {
    bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
};

using DS_ResFileList = std::vector<DS_ResFileData>;

// Three device objects a painted mask can be drawn through.  No operation of
// this system makes one; the table and its lost/reset handling are kept.
struct DS_GuidRenderEntry {
    DS_TextureRef texture;
    DS_ResRef<IDirect3DSurface9> surface;
    DS_ResRef<IDirect3DSurface9> depth;
};

struct DS_DocResTables {
    std::map<DS_LinkKey, DS_ResFileList> savedFiles;
    std::map<DS_LinkKey, DS_ResFileList> savedImages;
    std::map<DS_LinkKey, std::vector<float>> frameValues;
    std::map<GUID, DS_GuidData, DS_GuidLess> guidData;
    std::map<DS_LinkKey, DS_ImageSet> imageCache;
    std::map<DS_LinkKey, DS_MeshData> meshCache;
    std::map<GUID, DS_GuidRenderEntry, DS_GuidLess> guidRenderEntries;
    std::map<DS_LinkKey, DS_EffectRef> effectCache;
    // Links whose bytes did not make an effect on this manager's device (one
    // manager per screen): they are not built again, nor reported again.
    std::set<DS_LinkKey> failedEffects;
    std::map<DS_LinkKey, DS_ResFileList> allFiles;
    std::map<GUID, DS_TextureRef, DS_GuidLess> guidTextures;
};

class DS_DocResManager final : public DS_IOF_Item, public DS_LinkFileStore {
public:
    static constexpr INT kVersion = 3;

    // Makes its cache and makes it the process-wide cache holder.
    DS_DocResManager();
    // Hands the holder, the current-manager and the link-store pointers back
    // (to null) when they name this manager.
    ~DS_DocResManager() override;
    DS_DocResManager(const DS_DocResManager&) = delete;
    DS_DocResManager& operator=(const DS_DocResManager&) = delete;

    // Reads the section's tables for `version` and makes the pictures.
    bool ReadFields(DS_IOF_Virtual& archive, INT version);
    // The whole section, version 3: class name, version, the four tables.
    void Write(DS_IOF_Virtual& archive) override;

    void OnLostDevice();
    void OnResetDevice();

    // The texture slot of a painted mask; an unknown GUID gets an empty slot.
    DS_TextureRef& GetGuidTexture(const GUID& guid) { return tables_.guidTextures[guid]; }

    // Picture sets, meshes and effects by link.  Sets and meshes stay owned by
    // the manager; an effect comes with a reference the caller releases
    // (through GetResDevice().ReleaseEffect), or null.
    DS_ImageSet& GetImage(const DS_FileLink3& link);
    bool LoadDllImage(DS_ImageSet& set, const DS_FileLink3& link);
    DS_ImageSet& LoadDllImageSet(const DS_FileLink3& link);
    DS_MeshData& GetMesh(const DS_FileLink3& link, UINT vertexSize);
    ID3DXEffect* GetEffect(const DS_FileLink3& link);

    // In-memory links for files a record carries.  A record of a module
    // keeps the module's key; any other gets the first record's path and a
    // stamp worked out from the frames and their values (in
    // [2^62, 2^63), above any file time and in-memory counter), so the same
    // frames give the same link however often a slide is built, and their
    // pictures are made once.  A set keeps its first frames that fit the
    // texture budget.  An empty list gives an empty link.
    DS_ImageFileLink AddImageFile(const DS_ResFileData& record);
    DS_ImageFileLink AddImageSequence(const std::vector<float>& frameValues, const std::vector<DS_ResFileData>& records);

    // The texture of one stored file's picture (as DS_LoadTexture makes it)
    // for what a slide builds: the same picture asked for again gives the
    // texture made the first time, and a new one is counted against
    // kDocumentTextureBudget from its header before it is decoded.  Past
    // the budget no texture is made; the first refusal of this manager is
    // said on stderr, naming `name`.
    DS_TextureInfo MakePicture(const DS_ResFileData& record, const std::string& name);
    // What the manager's textures count against kDocumentTextureBudget: the
    // saved pictures and masks read, and every picture MakePicture made.
    uint64_t TextureBytes() const { return textureBytes_; }

    // Before a picture link is written: its frame values and records go into
    // the tables that are written.
    bool PrepareLinkForSave(const DS_FileLink3& link);
    // Before a mask is written: its texture as a DDS file into its entry.
    bool RefreshGuidData(const GUID& guid);
    // Before any link is written: its all-files records travel as saved files.
    void SaveLinkFiles(const DS_LinkKey& key) override;

    DS_DocResTables& Tables() { return tables_; }
    const DS_DocResTables& Tables() const { return tables_; }
    DS_ResCacheRef& CacheHolder() { return *cacheHolder_; }
    DS_ResCache& Cache() { return cacheHolder_->Cache(); }

private:
    // The first `kMaxPictureSetFrames` of `frames` (the rest dropped), said
    // on stderr for the first set of this manager that had more.
    void CutFrames(const DS_LinkKey& key, DS_ResFileList& frames);

    // What makes one picture's texture: a module's resource by module name
    // and number, or the bytes a record carries (two independent 64-bit
    // hashes and the size), with whether the record has a path (a record
    // without one that fails to decode keeps a preset size).
    struct PictureKey {
        bool byModule = false;
        bool hasPath = false;
        std::u16string module;
        WORD number = 0;
        uint64_t size = 0;
        uint64_t hashA = 0;
        uint64_t hashB = 0;
        bool operator<(const PictureKey& o) const;
    };

    // Charges one picture of `width` x `height` (`known` false: its header
    // did not read) to the budget; false, and the first refusal said, when
    // it does not fit.
    bool Charge(bool known, UINT width, UINT height, const std::string& name);
    // MakePicture's work: false, and no texture, when the budget refused it.
    bool MakeWithinBudget(const DS_ResFileData& record, const std::string& name, DS_TextureInfo& out);

    std::unique_ptr<DS_ResCacheRef> cacheHolder_;
    DS_DocResTables tables_;
    std::map<PictureKey, DS_TextureInfo> madePictures_;
    uint64_t textureBytes_ = 0;
    bool framesCutSaid_ = false;
    bool budgetSaid_ = false;
};

// The current manager: the one of the document read last, switched by the
// host per screen.  Switching it switches the process-wide cache holder and
// the store that writing links use.
DS_DocResManager* GetCurrentDocResManager();
void SetCurrentDocResManager(DS_DocResManager* manager);
