// Tests of the default asset pack generator: every file the game loads is written, in the
// format its extension names, loadable the way the game loads it, and the same on every run.
#include <IL/il.h>
#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

#ifndef ASSETGEN_PATH
// Used when the build names no generator path. The pieces join as adjacent literals, so
// TEST_RUN_DIR has to be a string literal.
#define ASSETGEN_PATH TEST_RUN_DIR "/../tools/assetgen"
#endif

// A file that cannot be opened gives an empty vector instead of an error, so callers check the
// size or emptiness before they trust a comparison.
std::vector<unsigned char> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Collects the files below root by recursion, as paths relative to root, so they compare directly
// with the tables below. Directories are not listed themselves, and one that cannot be opened adds
// nothing. The order is readdir's, so a caller that needs a fixed order must sort.
void ListFiles(const std::string& root, const std::string& rel, std::vector<std::string>& out)
{
    DIR* dir = opendir((root + "/" + rel).c_str());
    if (dir == nullptr)
        return;
    while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        // The top level has an empty rel and must not gain a leading slash: "textures" first, then
        // "textures/torp.jpg" one call deeper.
        std::string child = rel.empty() ? name : rel + "/" + name;
        struct stat st;
        if (stat((root + "/" + child).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            ListFiles(root, child, out);
        else
            out.push_back(child);
    }
    closedir(dir);
}

// rmdir removes empty directories only, so the files go first and then a fixed list of folders,
// children before parents, with "" for root itself. A folder newly made by the generator must be
// added to that list, or it and its parents stay behind in /tmp.
void RemoveTree(const std::string& root)
{
    std::vector<std::string> files;
    ListFiles(root, "", files);
    for (const std::string& f : files)
        std::remove((root + "/" + f).c_str());
    // Directories, deepest first.
    for (const char* d : {"/textures", "/sounds", "/models/enterprise", "/models/asteroid", "/models", ""})
        rmdir((root + d).c_str());
}

// Images the game loads, with the bytes per pixel DevIL must hand to the upload:
// 4 where the game blends with the image's alpha, 3 otherwise.
struct ImageCase {
    // Relative to the pack's root, spelled exactly as ListFiles returns it.
    const char* path;
    int bytesPerPixel;
};

// Read by two tests: one takes the paths as part of the exact file list, the other loads each
// picture. A picture added to the generator therefore has to be added here too.
const ImageCase kImages[] = {
    {"textures/menue_1a.jpg", 3},           {"textures/menue_1b.jpg", 3},
    {"textures/menue_1c.jpg", 3},           {"textures/menue_destroyed.jpg", 3},
    {"textures/menue_finished.jpg", 3},     {"textures/mainmenu.jpg", 3},
    {"textures/button_spielen_enabled.jpg", 3}, {"textures/button_spielen_disabled.jpg", 3},
    {"textures/button_optionen_enabled.jpg", 3}, {"textures/button_optionen_disabled.jpg", 3},
    {"textures/button_hilfe_enabled.jpg", 3}, {"textures/button_hilfe_disabled.jpg", 3},
    {"textures/button_exit_enabled.jpg", 3}, {"textures/button_exit_disabled.jpg", 3},
    {"textures/speed_full.jpg", 3},         {"textures/negativ_speed_full.jpg", 3},
    {"textures/shield_full.jpg", 3},        {"textures/warpcore.jpg", 3},
    {"textures/speed_background.jpg", 3},   {"textures/shield.jpg", 3},
    {"textures/borgLogo.jpg", 3},           {"textures/borgEnergie.jpg", 3},
    {"textures/torp.jpg", 3},               {"textures/HardGlow.bmp", 3},
    {"textures/Halo.bmp", 3},               {"textures/BigGlow.bmp", 3},
    {"textures/Streak.bmp", 3},             {"textures/sky_front.png", 3},
    {"textures/sky_right.png", 3},          {"textures/sky_back.png", 3},
    {"textures/sky_left.png", 3},           {"textures/sky_top.png", 3},
    {"textures/sky_bottom.png", 3},         {"textures/particle.bmp", 3},
    {"textures/explosion.jpg", 3},          {"textures/cube.jpg", 3},
    {"textures/wurmloch.png", 4},           {"textures/target.png", 4},
    {"textures/zusch.jpg", 3},              {"textures/earth-day.jpg", 3},
    {"textures/earth-night.jpg", 3},        {"textures/earth-cloud.jpg", 3},
    {"textures/planet.jpg", 3},             {"textures/planet-cloud.jpg", 3},
    {"textures/nebel.png", 4},              {"textures/buzz1.png", 4},
    {"textures/buzz2.png", 4},              {"textures/buzz3.png", 4},
    {"textures/buzz4.png", 4},              {"textures/blitz1.png", 4},
    {"textures/blitz2.png", 4},             {"textures/blitz3.png", 4},
    {"textures/blitz4.png", 4},             {"textures/display.png", 4},
    {"models/enterprise/enterprise.jpg", 3}, {"models/asteroid/asteroid.jpg", 3},
};

const char* const kWavs[] = {
    "sounds/explo.wav",      "sounds/beep1.wav",        "sounds/beep2.wav",      "sounds/shield.wav",
    "sounds/torpedo.wav",    "sounds/shield_low.wav",   "sounds/collapse.wav",   "sounds/borgvoice.wav",
    "sounds/borgvoice2.wav", "sounds/shieldhit2.wav",   "sounds/torpedo_borg.wav", "sounds/zusch.wav",
    "sounds/alert.wav",      "sounds/rhumble.wav",      "sounds/buzz.wav",
};

const char* const kMp3s[] = {"sounds/bridge.mp3", "sounds/backgroundmusic.mp3", "sounds/showdown.mp3"};

const char* const kModels[] = {"models/enterprise/enterprise.fbx", "models/asteroid/asteroid.fbx"};

// Runs the generator twice for the whole suite, each time into a fresh directory, since a run per
// test would repeat the same work. The tests only read the results: the content checks look at the
// first pack, and the second is there to be compared with it.
class AssetGenTest : public ::testing::Test {
protected:
    // Static because SetUpTestSuite fills them before the first fixture object exists.
    static std::string first, second;
    static int firstStatus, secondStatus;

    static void SetUpTestSuite()
    {
        // mkdtemp writes the chosen name over the X's, so these must be writable arrays and not
        // pointers to literals.
        char a[] = "/tmp/assetgen-a-XXXXXX", b[] = "/tmp/assetgen-b-XXXXXX";
        first = mkdtemp(a);
        second = mkdtemp(b);
        // The quotes keep a path with spaces together as one shell word.
        const std::string tool = std::string("'") + ASSETGEN_PATH + "' ";
        // system returns the wait status, which is 0 only if the tool ran and exited with 0. Only
        // standard output is dropped, so the tool's error messages still show in the test log.
        firstStatus = std::system((tool + first + " >/dev/null").c_str());
        secondStatus = std::system((tool + second + " >/dev/null").c_str());
        // DevIL has to be initialised before the tests generate or load an image.
        ilInit();
    }
    static void TearDownTestSuite()
    {
        RemoveTree(first);
        RemoveTree(second);
    }
    static std::string In(const std::string& rel) { return first + "/" + rel; }
};

std::string AssetGenTest::first, AssetGenTest::second;
// -1 until the tool has run, so that a run that never took place cannot pass for the 0 of success.
int AssetGenTest::firstStatus = -1, AssetGenTest::secondStatus = -1;

// v & (v - 1) clears the lowest set bit, which leaves 0 if it was the only one: 64 & 63 is 0, but
// 96 & 95 is 64. Zero, negative sizes and 1 are turned away by the first test.
bool IsPowerOfTwo(int v) { return v >= 2 && (v & (v - 1)) == 0; }

// Compares the whole list, so a file the generator forgets and a file no table names both fail
// here.
TEST_F(AssetGenTest, GeneratorSucceedsAndWritesExactlyThePack)
{
    ASSERT_EQ(firstStatus, 0);
    ASSERT_EQ(secondStatus, 0);
    std::vector<std::string> expected;
    for (const ImageCase& c : kImages)
        expected.push_back(c.path);
    for (const char* p : kWavs)
        expected.push_back(p);
    for (const char* p : kMp3s)
        expected.push_back(p);
    for (const char* p : kModels)
        expected.push_back(p);
    std::vector<std::string> written;
    ListFiles(first, "", written);
    // Both lists are sorted because the directory gives its entries in no set order.
    std::sort(expected.begin(), expected.end());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, expected);
}

TEST_F(AssetGenTest, ImagesLoadAsEightBitTexturesWithTheRightChannels)
{
    for (const ImageCase& c : kImages) {
        SCOPED_TRACE(c.path);
        ILuint image = 0;
        ilGenImages(1, &image);
        ilBindImage(image);
        ASSERT_TRUE(ilLoadImage(In(c.path).c_str()));
        // Checked besides the result, as DevIL keeps errors in a queue of its own.
        EXPECT_EQ(ilGetError(), static_cast<ILenum>(IL_NO_ERROR));
        EXPECT_EQ(ilGetInteger(IL_IMAGE_BYTES_PER_PIXEL), c.bytesPerPixel);
        // Counts bytes per channel, so 1 stands for 8-bit channels.
        EXPECT_EQ(ilGetInteger(IL_IMAGE_BPC), 1);
        // A palette picture would hand the upload indices instead of colours.
        EXPECT_NE(ilGetInteger(IL_IMAGE_FORMAT), IL_COLOUR_INDEX);
        EXPECT_TRUE(IsPowerOfTwo(ilGetInteger(IL_IMAGE_WIDTH)));
        EXPECT_TRUE(IsPowerOfTwo(ilGetInteger(IL_IMAGE_HEIGHT)));
        // A picture, not a blank: its pixels must differ.
        const ILubyte* data = ilGetData();
        int n = ilGetInteger(IL_IMAGE_WIDTH) * ilGetInteger(IL_IMAGE_HEIGHT) * c.bytesPerPixel;
        // The bounds start crossed, so the first byte sets both. They run over the bytes of all
        // channels together, alpha included.
        int lo = 255, hi = 0;
        for (int i = 0; i < n; ++i) {
            lo = std::min(lo, static_cast<int>(data[i]));
            hi = std::max(hi, static_cast<int>(data[i]));
        }
        EXPECT_GT(hi - lo, 100);
        ilDeleteImages(1, &image);
    }
}

// Reads little-endian: 44 AC 00 00 gives 0xAC44, or 44100. The top byte is widened before the
// shift because it would otherwise be a signed int, which 0x80 << 24 overflows. The caller must
// make sure that four bytes are there.
uint32_t U32(const std::vector<unsigned char>& b, size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint16_t U16(const std::vector<unsigned char>& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

// Reads the header at fixed offsets, so the generator must write a 16-byte format chunk with the
// data chunk right behind it. Another chunk in between would move "data" away from byte 36 and
// fail the test.
TEST_F(AssetGenTest, EffectsAreAudible16BitPcmWaves)
{
    for (const char* path : kWavs) {
        SCOPED_TRACE(path);
        std::vector<unsigned char> b = ReadAll(In(path));
        ASSERT_GE(b.size(), 44u);
        EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
        // The RIFF size leaves out the tag and the size field itself, 8 bytes in all.
        EXPECT_EQ(U32(b, 4), b.size() - 8);
        EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
        EXPECT_EQ(U16(b, 20), 1);   // PCM
        EXPECT_EQ(U16(b, 22), 1);   // mono
        EXPECT_EQ(U16(b, 34), 16);  // bits per sample
        uint32_t rate = U32(b, 24);
        ASSERT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
        uint32_t bytes = U32(b, 40);
        // The samples must fill the rest of the file exactly; the duration and the peak below both
        // rely on that.
        ASSERT_EQ(bytes, b.size() - 44);
        // Two bytes a sample and one channel: 44100 bytes at 22050 Hz play for one second.
        float seconds = bytes / 2.0f / rate;
        EXPECT_GT(seconds, 0.05f);
        EXPECT_LT(seconds, 5.0f);
        int peak = 0;
        // The cast to int16_t brings back the sign, and the one to int lets abs turn -32768 into
        // 32768, which 16 bits cannot hold.
        for (size_t i = 44; i + 1 < b.size(); i += 2)
            peak = std::max(peak, std::abs(static_cast<int>(static_cast<int16_t>(U16(b, i)))));
        // Roughly half of full scale, 32767, so a file of silence or faint noise fails.
        EXPECT_GT(peak, 16000);
    }
}

// Walks the MPEG audio frames from the start of the file to its end; returns the playing
// time in seconds, or -1 when a frame header is broken.
double Mp3Seconds(const std::vector<unsigned char>& b, int& sampleRate)
{
    // Kilobits per second by the header's 4-bit index. Entries 0 and 15 are placeholders: those
    // indices are refused before the lookup. MPEG 2 and 2.5 share the second table.
    static const int kBitrateV1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    static const int kBitrateV2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
    // One row each for MPEG 1, 2 and 2.5. The header's two bits can also say 3, for which there is
    // no column, so that value must be refused first.
    static const int kRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
    size_t at = 0;
    double seconds = 0.0;
    int frames = 0;
    while (at + 4 <= b.size()) {
        // A frame starts with eleven set bits. A tag before, between or behind the frames has no
        // such start and makes the result -1.
        if (b[at] != 0xFF || (b[at + 1] & 0xE0) != 0xE0)
            return -1.0;
        int version = (b[at + 1] >> 3) & 3;  // 3 = MPEG 1, 2 = MPEG 2, 0 = MPEG 2.5
        int layer = (b[at + 1] >> 1) & 3;    // 1 = layer III
        int bitrateIndex = b[at + 2] >> 4, rateIndex = (b[at + 2] >> 2) & 3, padding = (b[at + 2] >> 1) & 1;
        // Refuses the reserved version, other layers, the reserved rate, and bitrate indices 0 and
        // 15, from which no frame length can be worked out. This must stay ahead of the table
        // lookups below.
        if (version == 1 || layer != 1 || rateIndex == 3 || bitrateIndex == 0 || bitrateIndex == 15)
            return -1.0;
        bool v1 = version == 3;
        sampleRate = kRates[v1 ? 0 : (version == 2 ? 1 : 2)][rateIndex];
        int kbps = v1 ? kBitrateV1[bitrateIndex] : kBitrateV2[bitrateIndex];
        // Samples per frame over 8, times the bitrate, over the sample rate: 144 is 1152 / 8 and
        // 72 is 576 / 8. At 64 kbit/s and 22050 Hz this is 4608000 / 22050, cut to 208, plus the
        // padding byte if the header sets it.
        int length = (v1 ? 144 : 72) * kbps * 1000 / sampleRate + padding;
        // At 22050 Hz a frame plays 576 / 22050, about 0.026 seconds, so 15 seconds take 575
        // frames.
        seconds += (v1 ? 1152.0 : 576.0) / sampleRate;
        at += length;
        ++frames;
    }
    // The last frame has to end exactly at the file's end. One that is cut short carries the
    // position past it, and one to three stray bytes leave it before; an empty file has no frames.
    return (at == b.size() && frames > 0) ? seconds : -1.0;
}

TEST_F(AssetGenTest, MusicIsLayerThreeMp3OfSomeSeconds)
{
    for (const char* path : kMp3s) {
        SCOPED_TRACE(path);
        std::vector<unsigned char> b = ReadAll(In(path));
        // Stays 0 if the first header is already broken; otherwise it ends up as the rate of the
        // last frame walked.
        int rate = 0;
        double seconds = Mp3Seconds(b, rate);
        EXPECT_EQ(rate, 22050);
        EXPECT_GE(seconds, 15.0);
        EXPECT_LE(seconds, 40.0);
        EXPECT_LT(b.size(), 400000u);
    }
}

// The model loader's view: the meshes are the direct children of the scene root's first
// child, each with indexed vertices, one texture coordinate per vertex, triangles, and a
// diffuse texture that lies in the model's folder.
struct ModelCase {
    const char* path;
    // Put before the texture name stored in the model, which is relative to this folder, and ends
    // in a slash for that reason.
    const char* folder;
    // The exact number of children expected below the group node, one mesh each.
    size_t meshes;
    float minExtent, maxExtent;  // largest side of the bounding box in model units
};

const ModelCase kModelCases[] = {
    {"models/enterprise/enterprise.fbx", "models/enterprise/", 7, 100.0f, 180.0f},
    {"models/asteroid/asteroid.fbx", "models/asteroid/", 1, 15.0f, 40.0f},
};

TEST_F(AssetGenTest, ModelsKeepTheirTexturedMeshesUnderTheFirstTopLevelNode)
{
    for (const ModelCase& c : kModelCases) {
        SCOPED_TRACE(c.path);
        Assimp::Importer importer;
        // Joining vertices gives the indexed form described above. The importer owns the scene, so
        // the node and mesh pointers below are valid only while it lives.
        const aiScene* scene = importer.ReadFile(In(c.path), aiProcess_JoinIdenticalVertices);
        ASSERT_NE(scene, nullptr) << importer.GetErrorString();
        ASSERT_GE(scene->mRootNode->mNumChildren, 1u);
        const aiNode* group = scene->mRootNode->mChildren[0];
        EXPECT_EQ(group->mNumMeshes, 0u);
        ASSERT_EQ(group->mNumChildren, c.meshes);
        // One box over all meshes of the model, started inside out so that the first vertex sets
        // every side.
        float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
        for (unsigned i = 0; i < group->mNumChildren; ++i) {
            const aiNode* node = group->mChildren[i];
            SCOPED_TRACE(node->mName.C_Str());
            ASSERT_EQ(node->mNumMeshes, 1u);
            // With no transformation on the node, raw vertex positions of different meshes can
            // share one bounding box.
            EXPECT_TRUE(node->mTransformation.IsIdentity());
            const aiMesh* mesh = scene->mMeshes[node->mMeshes[0]];
            EXPECT_GT(mesh->mNumVertices, 8u);
            ASSERT_TRUE(mesh->HasTextureCoords(0));
            ASSERT_TRUE(mesh->HasNormals());
            // No triangulation was asked of the importer, so the file itself must hold triangles.
            for (unsigned f = 0; f < mesh->mNumFaces; ++f)
                ASSERT_EQ(mesh->mFaces[f].mNumIndices, 3u);
            for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
                const aiVector3D& p = mesh->mVertices[v];
                float xyz[3] = {p.x, p.y, p.z};
                for (int k = 0; k < 3; ++k) {
                    lo[k] = std::min(lo[k], xyz[k]);
                    hi[k] = std::max(hi[k], xyz[k]);
                }
            }
            aiString texture;
            ASSERT_EQ(scene->mMaterials[mesh->mMaterialIndex]->GetTexture(aiTextureType_DIFFUSE, 0, &texture),
                      AI_SUCCESS);
            std::string file = In(std::string(c.folder) + texture.C_Str());
            ILuint image = 0;
            ilGenImages(1, &image);
            ilBindImage(image);
            EXPECT_TRUE(ilLoadImage(file.c_str())) << file;
            ilDeleteImages(1, &image);
        }
        // The longest side alone is tested, which catches a model exported in the wrong unit
        // whichever way it points.
        float extent = std::max(hi[0] - lo[0], std::max(hi[1] - lo[1], hi[2] - lo[2]));
        EXPECT_GE(extent, c.minExtent);
        EXPECT_LE(extent, c.maxExtent);
    }
}

TEST_F(AssetGenTest, ShipPointsItsNoseAlongXWithZUp)
{
    // The ship turns its model so that +x flies ahead and +z is up: the saucer sits in front
    // of and above the engineering hull, the nacelles to both sides.
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(In("models/enterprise/enterprise.fbx"), 0);
    ASSERT_NE(scene, nullptr);
    // Mean vertex position of each part, by node name. Reading a missing name through [] would
    // insert a zero vector, hence the count checks for the saucer and the hull. A missing nacelle
    // needs none: its y of 0 fails both the 10 and the -10 bound.
    std::map<std::string, aiVector3D> centre;
    const aiNode* group = scene->mRootNode->mChildren[0];
    for (unsigned i = 0; i < group->mNumChildren; ++i) {
        const aiMesh* mesh = scene->mMeshes[group->mChildren[i]->mMeshes[0]];
        aiVector3D sum(0, 0, 0);
        for (unsigned v = 0; v < mesh->mNumVertices; ++v)
            sum += mesh->mVertices[v];
        // An average of vertices, not of volume, so closely meshed areas pull it towards them; the
        // margins below are wide.
        centre[group->mChildren[i]->mName.C_Str()] = sum / static_cast<float>(mesh->mNumVertices);
    }
    ASSERT_EQ(centre.count("Saucer"), 1u);
    ASSERT_EQ(centre.count("Hull"), 1u);
    EXPECT_GT(centre["Saucer"].x, centre["Hull"].x + 20.0f);
    EXPECT_GT(centre["Saucer"].z, centre["Hull"].z + 10.0f);
    EXPECT_GT(centre["NacellePort"].y, 10.0f);
    EXPECT_LT(centre["NacelleStarboard"].y, -10.0f);
}

TEST_F(AssetGenTest, ModelFacesWindCounterClockwiseSeenFromOutside)
{
    // Drawn with back faces culled: every part (convex, or star-shaped for the rock) must
    // turn its triangles' front sides away from its own centre.
    for (const ModelCase& c : kModelCases) {
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFile(In(c.path), 0);
        ASSERT_NE(scene, nullptr);
        for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
            const aiMesh* mesh = scene->mMeshes[m];
            SCOPED_TRACE(std::string(c.path) + " " + mesh->mName.C_Str());
            aiVector3D centre(0, 0, 0);
            for (unsigned v = 0; v < mesh->mNumVertices; ++v)
                centre += mesh->mVertices[v];
            centre /= static_cast<float>(mesh->mNumVertices);
            unsigned outward = 0;
            for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
                const unsigned* i = mesh->mFaces[f].mIndices;
                aiVector3D a = mesh->mVertices[i[0]], b = mesh->mVertices[i[1]], d = mesh->mVertices[i[2]];
                // For these vectors ^ is the cross product and * the dot product. With corners
                // (1,0,0), (0,1,0), (0,0,1) around the origin, n is (1,1,1); its product with the
                // triangle's middle is 1, so the face looks outward. Swapping two corners flips
                // the sign.
                aiVector3D n = (b - a) ^ (d - a);
                if (n * ((a + b + d) / 3.0f - centre) > 0.0f)
                    ++outward;
            }
            // Integer arithmetic: of 240 faces 228 must look outward. The slack leaves room for
            // triangles without area, whose normal is zero and which never count as outward.
            EXPECT_GE(outward, mesh->mNumFaces * 95 / 100);
        }
    }
}

TEST_F(AssetGenTest, TwoRunsWriteTheSameBytes)
{
    std::vector<std::string> files;
    ListFiles(first, "", files);
    ASSERT_FALSE(files.empty());
    for (const std::string& f : files) {
        SCOPED_TRACE(f);
        // A file the second run did not write reads as empty and so differs from the first copy.
        std::vector<unsigned char> a = ReadAll(first + "/" + f), b = ReadAll(second + "/" + f);
        // Without this, two files that are empty or cannot be read would count as equal.
        EXPECT_FALSE(a.empty());
        // Compared as a plain truth value, which keeps the files' bytes out of a failure message.
        EXPECT_TRUE(a == b);
    }
}

}  // namespace
