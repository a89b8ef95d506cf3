// The default models: the player's starship (saucer, neck, hull, two pylons, two nacelles)
// and a lumpy asteroid, each with its texture in the model's folder, written as ASCII FBX.
#include "tools/assetgen/AssetGen.h"

#include <assimp/Exporter.hpp>
#include <assimp/material.h>
#include <assimp/scene.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace assetgen {
namespace {

const float kPi = 3.14159265358979f;

struct V3 {
    float x, y, z;
};
V3 operator+(V3 a, V3 b) { return V3{a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return V3{a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, float k) { return V3{a.x * k, a.y * k, a.z * k}; }
float Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Cross(V3 a, V3 b) { return V3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// A zero vector comes back unchanged instead of being divided by zero. ToAiMesh relies on this for
// vertices that no triangle uses, whose summed normal is zero.
V3 Unit(V3 a)
{
    float l = std::sqrt(Dot(a, a));
    return l > 0.0f ? a * (1.0f / l) : a;
}

// One triangle mesh being built: positions, texture coordinates, triangles.
struct Part {
    std::string name;
    // Vertex i owns pos[i], uv[2 * i] and uv[2 * i + 1]. Adding points through Vertex keeps the
    // two arrays in step, which ToAiMesh assumes when it reads them.
    std::vector<V3> pos;
    std::vector<float> uv;  // s, t per vertex
    // Three indices into pos per triangle, so the size stays a multiple of 3.
    std::vector<unsigned> tri;
    V3 centre{0, 0, 0};  // a point inside the (convex) part: faces are wound to look away from it

    // Equal positions are not merged: each call makes a new vertex. Callers use that to place two
    // texture coordinates, or two separate normals, at the same point in space.
    unsigned Vertex(V3 p, float s, float t)
    {
        pos.push_back(p);
        uv.push_back(s);
        uv.push_back(t);
        return static_cast<unsigned>(pos.size() - 1);
    }
    // Takes corners in either order and settles the winding itself, so builders and mirrored
    // shapes need not care about handedness. The test uses centre as it stands at the time of the
    // call, so centre has to be set before the first triangle is added.
    void Triangle(unsigned a, unsigned b, unsigned c)
    {
        V3 n = Cross(pos[b] - pos[a], pos[c] - pos[a]);
        // n is twice the triangle's area in length, so the limit on its square drops triangles
        // whose cross product is shorter than 1e-6. Their direction would be meaningless for the
        // winding test below.
        if (Dot(n, n) < 1e-12f)
            return;  // degenerate (a lathe's pole)
        V3 mid = (pos[a] + pos[b] + pos[c]) * (1.0f / 3.0f);
        // A normal that points back towards centre means the corners run the wrong way round;
        // swapping two of them reverses it.
        if (Dot(n, mid - centre) < 0.0f)
            std::swap(b, c);
        tri.insert(tri.end(), {a, b, c});
    }
};

// Surface of revolution: profile rings (distance along the axis, radius) turned around
// the axis through origin; uvOf gets (ring, angle fraction 0..1, along, radius).
void Lathe(Part& part, V3 origin, V3 axis, V3 across, const std::vector<std::pair<float, float>>& profile,
           int segments, const std::function<std::pair<float, float>(int, float, float, float)>& uvOf)
{
    // u and w span the plane of the rings: angle 0 points along u, a quarter turn along w. With
    // axis Z and across X, w is +y; with axis X and across Z, w is -y. The axis itself is not
    // normalised, so it must have unit length for the profile distances to hold, and across must
    // be perpendicular to it.
    V3 u = Unit(across), w = Unit(Cross(axis, across));
    std::vector<std::vector<unsigned>> rings;
    for (size_t i = 0; i < profile.size(); ++i) {
        std::vector<unsigned> ring;
        // One vertex more than there are segments: the last lies where the first does but gets
        // fraction 1 instead of 0. Sharing a single vertex would squeeze the whole texture
        // backwards into the final segment.
        for (int j = 0; j <= segments; ++j) {
            float f = static_cast<float>(j) / segments;
            float a = f * 2.0f * kPi;
            float along = profile[i].first, r = profile[i].second;
            V3 p = origin + axis * along + u * (r * std::cos(a)) + w * (r * std::sin(a));
            auto st = uvOf(static_cast<int>(i), f, along, r);
            ring.push_back(part.Vertex(p, st.first, st.second));
        }
        rings.push_back(ring);
    }
    // Neighbouring rings are joined by two triangles per segment. No end caps are added, so a
    // profile closes only where its radius reaches 0; there one triangle of each pair collapses
    // and Part::Triangle drops it.
    for (size_t i = 0; i + 1 < rings.size(); ++i)
        for (int j = 0; j < segments; ++j) {
            part.Triangle(rings[i][j], rings[i + 1][j], rings[i + 1][j + 1]);
            part.Triangle(rings[i][j], rings[i + 1][j + 1], rings[i][j + 1]);
        }
}

// A straight beam of rectangular section from p0 to p1; each face gets its own corners
// and the texture rectangle (s0, t0)..(s1, t1).
void Beam(Part& part, V3 p0, V3 p1, V3 widthAxis, float halfWidth, float halfThick, float s0, float t0, float s1,
          float t1)
{
    // widthAxis need not be perpendicular to the beam: the two cross products keep only its part
    // at right angles to dir. It must not be parallel to dir, or n and w become zero and the
    // section shrinks to a point.
    V3 dir = Unit(p1 - p0);
    V3 n = Unit(Cross(dir, widthAxis));
    V3 w = Unit(Cross(n, dir));
    V3 corner[2][4];
    for (int e = 0; e < 2; ++e) {
        V3 c = e == 0 ? p0 : p1;
        // The corners go round the section in order, so k and k + 1 share an edge. The loops below
        // depend on this.
        corner[e][0] = c + w * halfWidth + n * halfThick;
        corner[e][1] = c - w * halfWidth + n * halfThick;
        corner[e][2] = c - w * halfWidth - n * halfThick;
        corner[e][3] = c + w * halfWidth - n * halfThick;
    }
    // The four long sides, with s running from p0 to p1. k2 wraps from corner 3 back to 0 to close
    // the last side.
    for (int k = 0; k < 4; ++k) {
        int k2 = (k + 1) % 4;
        unsigned a = part.Vertex(corner[0][k], s0, t0), b = part.Vertex(corner[1][k], s1, t0);
        unsigned c = part.Vertex(corner[1][k2], s1, t1), d = part.Vertex(corner[0][k2], s0, t1);
        part.Triangle(a, b, c);
        part.Triangle(a, c, d);
    }
    // The two end faces. With the sides this makes 6 faces of 4 vertices, 24 in all; because no
    // corner is shared between faces, ToAiMesh gives each face one flat normal and the edges stay
    // sharp.
    for (int e = 0; e < 2; ++e) {
        unsigned a = part.Vertex(corner[e][0], s0, t0), b = part.Vertex(corner[e][1], s1, t0);
        unsigned c = part.Vertex(corner[e][2], s1, t1), d = part.Vertex(corner[e][3], s0, t1);
        part.Triangle(a, b, c);
        part.Triangle(a, c, d);
    }
}

// Copies the part into newly allocated Assimp arrays. The caller owns the mesh; once it is in a
// scene's mMeshes, the aiScene destructor frees it together with its arrays.
aiMesh* ToAiMesh(const Part& part)
{
    auto* mesh = new aiMesh();
    mesh->mName = aiString(part.name);
    mesh->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
    mesh->mMaterialIndex = 0;
    mesh->mNumVertices = static_cast<unsigned>(part.pos.size());
    mesh->mVertices = new aiVector3D[mesh->mNumVertices];
    mesh->mNormals = new aiVector3D[mesh->mNumVertices];
    mesh->mTextureCoords[0] = new aiVector3D[mesh->mNumVertices];
    // Only s and t count; the third component written below is filler for the 3D vector type.
    mesh->mNumUVComponents[0] = 2;
    std::vector<V3> normals(part.pos.size(), V3{0, 0, 0});
    for (size_t f = 0; f < part.tri.size(); f += 3) {
        unsigned a = part.tri[f], b = part.tri[f + 1], c = part.tri[f + 2];
        // Left unnormalised on purpose of the sum: its length grows with the triangle's area, so
        // large faces weigh more in the shared vertex normal than slivers do.
        V3 n = Cross(part.pos[b] - part.pos[a], part.pos[c] - part.pos[a]);
        for (unsigned k : {a, b, c})
            normals[k] = normals[k] + n;
    }
    for (unsigned i = 0; i < mesh->mNumVertices; ++i) {
        mesh->mVertices[i] = aiVector3D(part.pos[i].x, part.pos[i].y, part.pos[i].z);
        // Vertices left unused at a lathe's pole have a zero sum and keep a zero normal here,
        // rather than turning into NaN.
        V3 n = Unit(normals[i]);
        mesh->mNormals[i] = aiVector3D(n.x, n.y, n.z);
        mesh->mTextureCoords[0][i] = aiVector3D(part.uv[2 * i], part.uv[2 * i + 1], 0.0f);
    }
    mesh->mNumFaces = static_cast<unsigned>(part.tri.size() / 3);
    mesh->mFaces = new aiFace[mesh->mNumFaces];
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
        mesh->mFaces[f].mNumIndices = 3;
        mesh->mFaces[f].mIndices = new unsigned[3]{part.tri[3 * f], part.tri[3 * f + 1], part.tri[3 * f + 2]};
    }
    return mesh;
}

// The exporter stamps the wall-clock time into the file; a fixed stamp keeps the pack
// byte-for-byte reproducible.
std::string FixTimestamps(std::string text)
{
    // Each group captures the text leading up to a number and leaves the digits outside, so they
    // can be replaced alone. [^}] keeps the match inside one block, and the fields must appear in
    // the order given; text that does not match passes through unchanged.
    static const std::regex stampBlock(
        "(CreationTimeStamp:\\s*\\{[^}]*?Year:\\s*)\\d+([^}]*?Month:\\s*)\\d+([^}]*?Day:\\s*)\\d+"
        "([^}]*?Hour:\\s*)\\d+([^}]*?Minute:\\s*)\\d+([^}]*?Second:\\s*)\\d+([^}]*?Millisecond:\\s*)\\d+");
    // Group numbers are written with two digits because more digits follow them: $0412 is group 4
    // and then 12, whereas $412 could be read as group 41.
    text = std::regex_replace(text, stampBlock, "$012026$021$031$0412$050$060$070");
    static const std::regex creationTime("CreationTime: \"[^\"]*\"");
    text = std::regex_replace(text, creationTime, "CreationTime: \"2026-01-01 12:00:00:000\"");
    return text;
}

// Writes parts as meshes under one group node (the file's first top-level model) with one
// material whose diffuse texture is textureName (relative to the model's folder).
bool ExportModel(const std::string& path, const std::string& groupName, const std::vector<Part>& parts,
                 const std::string& textureName)
{
    // The scene owns the materials, meshes and nodes hung on it below, so each return path
    // releases them through this pointer.
    std::unique_ptr<aiScene> scene(new aiScene());
    scene->mNumMaterials = 1;
    scene->mMaterials = new aiMaterial*[1];
    auto* material = new aiMaterial();
    aiString materialName(groupName + "Material");
    material->AddProperty(&materialName, AI_MATKEY_NAME);
    aiString texture(textureName);
    material->AddProperty(&texture, AI_MATKEY_TEXTURE_DIFFUSE(0));
    aiColor3D white(1.0f, 1.0f, 1.0f);
    material->AddProperty(&white, 1, AI_MATKEY_COLOR_DIFFUSE);
    // Index 0 is the mMaterialIndex that ToAiMesh sets on each mesh.
    scene->mMaterials[0] = material;

    scene->mNumMeshes = static_cast<unsigned>(parts.size());
    scene->mMeshes = new aiMesh*[parts.size()];
    for (size_t i = 0; i < parts.size(); ++i)
        scene->mMeshes[i] = ToAiMesh(parts[i]);

    scene->mRootNode = new aiNode("RootNode");
    auto* group = new aiNode(groupName);
    group->mParent = scene->mRootNode;
    scene->mRootNode->mNumChildren = 1;
    scene->mRootNode->mChildren = new aiNode*[1]{group};
    group->mNumChildren = static_cast<unsigned>(parts.size());
    group->mChildren = new aiNode*[parts.size()];
    // One node per part, bearing the part's name. Node i refers to its mesh by index, so this loop
    // and the one that fills mMeshes must follow the same order.
    for (size_t i = 0; i < parts.size(); ++i) {
        auto* node = new aiNode(parts[i].name);
        node->mParent = group;
        node->mNumMeshes = 1;
        node->mMeshes = new unsigned[1]{static_cast<unsigned>(i)};
        group->mChildren[i] = node;
    }

    Assimp::Exporter exporter;
    // "fbxa" is Assimp's id for ASCII FBX, and text is what FixTimestamps needs to work on. The
    // blob belongs to the exporter, so it is copied into a string while the exporter is still
    // alive.
    const aiExportDataBlob* blob = exporter.ExportToBlob(scene.get(), "fbxa");
    if (blob == nullptr) {
        std::fprintf(stderr, "assetgen: FBX export failed: %s\n", exporter.GetErrorString());
        return false;
    }
    std::string text = FixTimestamps(std::string(static_cast<const char*>(blob->data), blob->size));
    // Binary mode stops Windows from turning line feeds into CR LF, which would make the bytes
    // differ between platforms.
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose comes first in the expression so that the file is closed even after a short write.
    // Its result matters too, since buffered data may fail to reach the disk only at this point.
    return std::fclose(f) == 0 && ok;
}

// ---- the starship -----------------------------------------------------------------
// Model axes: +x is the nose, y runs across the ship, +z is up. Length about 134 units.

std::vector<Part> BuildShip()
{
    // The parts are placed in one shared coordinate system and overlap rather than join. The
    // length runs from the saucer's front rim at x = 30 + 32 = 62 to the nacelles' rear at x = -40
    // - 32 = -72.
    std::vector<Part> parts;
    const V3 X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1};

    // Saucer: a flat lens with a bridge dome, planar top-down mapping into the atlas's
    // upper-left quarter.
    {
        Part p;
        p.name = "Saucer";
        V3 origin{30, 0, 12};
        p.centre = origin;
        const float R = 32.0f;
        // Pairs of height and radius from the top of the dome, over the rim at height 0, to the
        // bottom. Both ends have radius 0, which closes the lens.
        std::vector<std::pair<float, float>> profile = {
            {6.0f, 0.0f},  {5.7f, 2.5f}, {4.6f, 4.5f}, {4.0f, 7.0f},  {3.4f, 14.0f}, {2.4f, 22.0f}, {1.2f, 29.0f},
            {0.0f, 32.0f}, {-1.2f, 30.0f}, {-2.6f, 24.0f}, {-3.8f, 14.0f}, {-4.4f, 6.0f}, {-4.6f, 0.0f}};
        // The mapping ignores height, so top and underside show the same disc. At the nose (a = 0,
        // r = 32) it gives (0.25, 0.015); at the port rim, a quarter turn on, (0.015, 0.25). 0.235
        // of 512 pixels is about 120, the saucer radius that ShipTexture draws to.
        Lathe(p, origin, Z, X, profile, 48, [R](int, float f, float, float r) {
            float a = f * 2.0f * kPi;
            // The texture's "up" (t = 0) lies towards the nose.
            return std::make_pair(0.25f - 0.235f * (r / R) * std::sin(a), 0.25f - 0.235f * (r / R) * std::cos(a));
        });
        parts.push_back(p);
    }
    // Neck between the saucer and the engineering hull.
    {
        Part p;
        p.name = "Neck";
        // Both end points lie inside the neighbouring bodies: the upper one just above the
        // saucer's underside, the lower one 5 units above the hull's axis, where the hull's radius
        // is about 7.
        V3 a{24, 0, 8}, b{2, 0, -3};
        p.centre = (a + b) * 0.5f;
        // The rectangle lies in the atlas's lower-left quarter, rows 394 to 502 of 512, a little
        // inside its edges. The pylons use the same one.
        Beam(p, a, b, Y, 3.5f, 3.0f, 0.02f, 0.77f, 0.48f, 0.98f);
        parts.push_back(p);
    }
    // Engineering hull: a long body along x mapped cylindrically into the upper-right quarter.
    {
        Part p;
        p.name = "Hull";
        V3 origin{-15, 0, -8};
        p.centre = origin;
        // The first two rings share one position and so form the flat rear disc. The front is left
        // open at radius 4 for the dish to close.
        std::vector<std::pair<float, float>> body = {{-32.0f, 0.0f}, {-32.0f, 5.5f}, {-28.0f, 7.5f}, {8.0f, 8.0f},
                                                     {22.0f, 7.0f},  {29.0f, 5.2f},  {31.0f, 4.0f}};
        // The body spans -32 to 31, hence the 63: s runs from 0.5 at the rear to 0.99 at the
        // front. Angle 0 is the top, so the texture seam lies along the hull's spine.
        Lathe(p, origin, X, Z, body, 32, [](int, float f, float along, float) {
            return std::make_pair(0.5f + 0.49f * (along + 32.0f) / 63.0f, 0.01f + 0.48f * f);
        });
        // The glowing deflector dish at the front end.
        std::vector<std::pair<float, float>> dish = {{31.0f, 4.0f}, {31.8f, 3.0f}, {32.0f, 0.0f}};
        // Added to the same part, starting from a ring that coincides with the body's last one.
        // The repeated ring lets the texture jump to the dish picture: radius 4 maps to 0.11 *
        // 512, about 56 pixels, round pixel (384, 448).
        Lathe(p, origin, X, Z, dish, 32, [](int, float f, float, float r) {
            float a = f * 2.0f * kPi;
            return std::make_pair(0.75f + 0.11f * (r / 4.0f) * std::cos(a), 0.875f + 0.11f * (r / 4.0f) * std::sin(a));
        });
        parts.push_back(p);
    }
    // Pylons and nacelles, port (+y) and starboard (-y).
    for (int side = 0; side < 2; ++side) {
        // Mirrors the y coordinates only. The winding test in Part::Triangle keeps the faces of
        // both sides turned outwards.
        float sy = side == 0 ? 1.0f : -1.0f;
        const char* sideName = side == 0 ? "Port" : "Starboard";
        {
            Part p;
            p.name = std::string("Pylon") + sideName;
            // The inner end sits inside the hull and the outer end 3 units below the nacelle's
            // axis, within its radius of 4.5, so neither end face shows a gap.
            V3 a{-30, 3.0f * sy, -4}, b{-40, 22.0f * sy, 7};
            p.centre = (a + b) * 0.5f;
            Beam(p, a, b, X, 3.5f, 1.0f, 0.02f, 0.77f, 0.48f, 0.98f);
            parts.push_back(p);
        }
        {
            Part p;
            p.name = std::string("Nacelle") + sideName;
            V3 origin{-40, 22.0f * sy, 10};
            p.centre = origin;
            std::vector<std::pair<float, float>> profile = {{-32.0f, 0.0f}, {-32.0f, 3.0f}, {-30.0f, 4.5f},
                                                            {22.0f, 4.5f},  {26.0f, 4.2f},  {29.0f, 3.0f},
                                                            {30.5f, 1.5f},  {31.0f, 0.0f}};
            // s covers nearly the full width of the atlas from rear to front, and t goes once
            // round within rows 261 to 379, inside the nacelle band. Both nacelles show the same
            // strip.
            Lathe(p, origin, X, Z, profile, 24, [](int, float f, float along, float) {
                return std::make_pair(0.01f + 0.98f * (along + 32.0f) / 63.0f, 0.51f + 0.23f * f);
            });
            parts.push_back(p);
        }
    }
    return parts;
}

// ---- the asteroid -----------------------------------------------------------------

std::vector<Part> BuildAsteroid()
{
    // Icosahedron subdivided three times, pushed in and out by noise.
    const float t = (1.0f + std::sqrt(5.0f)) / 2.0f;
    std::vector<V3> verts = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t},
                             {0, -1, -t}, {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
    for (V3& v : verts)
        v = Unit(v);
    std::vector<unsigned> faces = {0, 11, 5, 0, 5,  1, 0, 1, 7, 0, 7,  10, 0, 10, 11, 1, 5, 9, 5, 11,
                                   4, 11, 10, 2, 10, 7, 6, 7, 1, 8, 3, 9,  4, 3,  4,  2, 3, 2, 6, 3,
                                   6, 8,  3, 8, 9, 4, 9, 5, 2, 4, 11, 6, 2,  10, 8,  6, 7, 9, 8, 1};
    // Each level splits a triangle into four: 20 faces become 80, 320 and then 1280, while the 12
    // vertices grow to 42, 162 and 642.
    for (int level = 0; level < 3; ++level) {
        std::vector<unsigned> next;
        // Maps an edge to its midpoint vertex for this level, so the two triangles beside an edge
        // share one vertex and the normals come out smooth across it. The search is linear, with
        // at most 480 edges on the last level; further levels would slow it quickly.
        std::vector<std::pair<std::pair<unsigned, unsigned>, unsigned>> cache;
        auto midpoint = [&](unsigned a, unsigned b) {
            // Neighbouring triangles walk their common edge in opposite directions, so the ends
            // are sorted to give both the same key.
            auto key = std::make_pair(std::min(a, b), std::max(a, b));
            for (auto& e : cache)
                if (e.first == key)
                    return e.second;
            // Unit pushes the midpoint out to the sphere; without it, subdividing would only
            // divide the flat faces.
            verts.push_back(Unit((verts[a] + verts[b]) * 0.5f));
            unsigned idx = static_cast<unsigned>(verts.size() - 1);
            cache.push_back({key, idx});
            return idx;
        };
        for (size_t f = 0; f < faces.size(); f += 3) {
            unsigned a = faces[f], b = faces[f + 1], c = faces[f + 2];
            unsigned ab = midpoint(a, b), bc = midpoint(b, c), ca = midpoint(c, a);
            // Three corner triangles and the middle one, all with the winding of the original.
            next.insert(next.end(), {a, ab, ca, b, bc, ab, c, ca, bc, ab, bc, ca});
        }
        faces = next;
    }
    Part p;
    p.name = "Rock";
    const float radius = 12.0f;
    for (const V3& d : verts) {
        // Noise is sampled in 3D by direction, so the surface has no seam. The offset keeps the
        // coordinates positive, between 3.7 and 6.3.
        float lump = Fbm3(d.x * 1.3f + 5.0f, d.y * 1.3f + 5.0f, d.z * 1.3f + 5.0f, 77u, 4);
        // A lump of 0.5 gives exactly the nominal radius: 12 * (0.55 + 0.45) = 12.
        float r = radius * (0.55f + 0.9f * lump);
        // Flatten it a little so it tumbles visibly.
        V3 pos{d.x * r * 1.15f, d.y * r, d.z * r * 0.85f};
        // A flat projection along tilted directions instead of a wrap, so no vertices need
        // doubling at a seam. (0.8, 0.6) has length 1, which keeps s within 0.05 to 0.95; tt stays
        // inside 0 to 1 as well.
        float s = 0.5f + 0.45f * (d.x * 0.8f + d.z * 0.6f);
        float tt = 0.5f + 0.45f * (d.y * 0.9f + d.z * 0.3f);
        p.Vertex(pos, s, tt);
    }
    // All displaced points surround the origin, so the part's default centre serves for the
    // winding test.
    for (size_t f = 0; f < faces.size(); f += 3)
        p.Triangle(faces[f], faces[f + 1], faces[f + 2]);
    return {p};
}

// ---- textures ---------------------------------------------------------------------

Canvas ShipTexture()
{
    Canvas c(512, 512, Rgb(0.62f, 0.64f, 0.68f));
    Rng rng(1701u);
    // Fine plating noise everywhere.
    ParallelRows(512, [&](int y) {
        // Touches row y alone, so the result does not depend on the order in which rows are
        // processed.
        for (int x = 0; x < 512; ++x) {
            float n = Fbm3(x / 24.0f, y / 24.0f, 0.5f, 11u, 3);
            Color p = c.Get(x, y);
            // Noise of 0.5 leaves the base colour as it is; lower values darken and higher ones
            // brighten. This has to run before the drawing below, or it would tint the lines and
            // windows too.
            float k = 0.85f + 0.3f * n;
            c.Set(x, y, Rgb(p.r * k, p.g * k, p.b * k));
        }
    });
    // Saucer (upper-left quarter, centre 128,128, radius 120): rings, panel spokes, windows.
    const Color line = Rgb(0.42f, 0.44f, 0.48f), window = Rgb(1.0f, 0.92f, 0.6f);
    for (float r : {20.0f, 42.0f, 70.0f, 95.0f, 116.0f})
        c.Ring(128, 128, r, 1.6f, line);
    // A spoke every 15 degrees, from the second ring out to the last.
    for (int k = 0; k < 24; ++k) {
        float a = k * 2.0f * kPi / 24.0f;
        c.Line(128 + 42 * std::cos(a), 128 + 42 * std::sin(a), 128 + 116 * std::cos(a), 128 + 116 * std::sin(a), 1.2f,
               line);
    }
    // Windows every 5 degrees in two circles, each a square of 2.4 pixels that stays upright
    // instead of turning with the angle.
    for (int k = 0; k < 72; ++k) {
        float a = k * 2.0f * kPi / 72.0f;
        for (float r : {82.0f, 106.0f})
            c.FillRect(128 + r * std::cos(a) - 1.2f, 128 + r * std::sin(a) - 1.2f, 128 + r * std::cos(a) + 1.2f,
                       128 + r * std::sin(a) + 1.2f, window);
    }
    // 16 pixels correspond to a radius of about 4.3 units on the saucer, so this disc covers the
    // bridge dome, whose edge is at 4.5.
    c.FillCircle(128, 128, 16, Rgb(0.75f, 0.77f, 0.82f));
    c.Glow(128, 128, 10, Rgb(0.5f, 0.7f, 1.0f, 0.6f));
    c.TextCentered(128, 52, "VR-7", 3.0f, Rgb(0.2f, 0.22f, 0.28f));
    c.FillRect(60, 166, 196, 172, Rgb(0.75f, 0.2f, 0.15f));
    // Hull (upper-right quarter): panel seams and rows of windows along its length.
    for (int x = 256; x < 512; x += 32)
        c.FillRect(x, 0, x + 1.5f, 256, line);
    for (int y = 0; y < 256; y += 43)
        c.FillRect(256, y, 512, y + 1.5f, line);
    // Canvas rows turn into angles round the hull. Row 30 gives (30 / 512 - 0.01) / 0.48, about
    // 0.1 of a turn from the top; the others land near 0.33, 0.59 and 0.85.
    for (int row : {30, 86, 150, 214})
        for (int x = 270; x < 490; x += 9)
            c.FillRect(x, row, x + 3, row + 3, window);
    // Column 470 maps to about 21.7 along the hull, where it begins to taper to the front. Drawn
    // after the seams and windows, this lies over those that reach past it.
    c.FillRect(470, 0, 512, 256, Rgb(0.55f, 0.57f, 0.6f));
    // Nacelles (band 256..384): grey with a glowing blue stripe and a red collector at the front.
    c.FillRect(0, 256, 512, 384, Rgb(0.58f, 0.6f, 0.64f));
    for (int x = 0; x < 512; x += 40)
        c.FillRect(x, 256, x + 1.5f, 384, line);
    // Two gradients meet at row 290 with their bright colours, forming one stripe that fades both
    // ways; the next pair does the same at row 354. Round the nacelle these rows are about 0.25
    // and 0.79 of a turn from the top, so a stripe glows on either side.
    c.VerticalGradient(30, 270, 440, 290, Rgb(0.3f, 0.6f, 1.0f), Rgb(0.7f, 0.9f, 1.0f));
    c.VerticalGradient(30, 290, 440, 310, Rgb(0.7f, 0.9f, 1.0f), Rgb(0.3f, 0.6f, 1.0f));
    c.VerticalGradient(30, 334, 440, 354, Rgb(0.3f, 0.6f, 1.0f), Rgb(0.7f, 0.9f, 1.0f));
    c.VerticalGradient(30, 354, 440, 374, Rgb(0.7f, 0.9f, 1.0f), Rgb(0.3f, 0.6f, 1.0f));
    // The red fades in from column 455 to full strength at 490, roughly 24.5 to 29 along the
    // nacelle, where it narrows to its tip. The sine varies green between 0.05 and 0.45, making
    // streaks about 21 rows apart.
    for (int y = 256; y < 384; ++y)
        for (int x = 455; x < 512; ++x) {
            float k = SmoothStep(455, 490, x);
            c.Blend(x, y, Rgb(1.0f, 0.25f + 0.2f * std::sin(y * 0.3f), 0.1f), k);
        }
    // Pylon and neck plating (lower-left quarter).
    c.FillRect(0, 384, 256, 512, Rgb(0.6f, 0.62f, 0.66f));
    for (int x = 0; x < 256; x += 28)
        c.FillRect(x, 384, x + 1.5f, 512, line);
    // Deflector dish (lower-right quarter, centre 384,448).
    c.FillRect(256, 384, 512, 512, Rgb(0.5f, 0.4f, 0.3f));
    // The radius matches the 56 pixels that BuildShip maps to the dish's outer edge; change both
    // together.
    c.FillCircle(384, 448, 56, Rgb(0.9f, 0.55f, 0.2f));
    c.Glow(384, 448, 56, Rgb(1.0f, 0.9f, 0.6f, 1.0f), 1.5f);
    for (float r : {18.0f, 34.0f, 50.0f})
        c.Ring(384, 448, r, 1.5f, Rgb(0.7f, 0.35f, 0.1f));
    (void)rng;
    return c;
}

Canvas RockTexture()
{
    Canvas c(256, 256);
    ParallelRows(256, [&](int y) {
        for (int x = 0; x < 256; ++x) {
            // The last argument equals the canvas width in noise units, 256 / 32 = 8 here and 256
            // / 8 = 32 on the next line.
            float n = Fbm3(x / 32.0f, y / 32.0f, 0.0f, 501u, 5, 8);
            float g = Fbm3(x / 8.0f, y / 8.0f, 3.0f, 502u, 2, 32);
            // Broad shapes dominate and the fine grain shifts the value by a small share: n and g
            // of 0.5 give v = 0.5, which the next line tints towards brown.
            float v = 0.25f + 0.5f * n + 0.12f * (g - 0.5f);
            c.Set(x, y, Rgb(v * 1.05f, v * 0.92f, v * 0.8f));
        }
    });
    // A fixed seed repeats the same craters on each run. The order of the draws (cx, cy, r) is
    // part of that, so an extra draw changes every later crater.
    Rng rng(4242u);
    for (int k = 0; k < 40; ++k) {
        float cx = rng.Range(0, 256), cy = rng.Range(0, 256), r = rng.Range(3, 14);
        c.Ring(cx, cy, r, r * 0.35f, Rgb(0.72f, 0.66f, 0.58f, 0.5f));
        // The dark floor is shifted by 0.15 r towards larger x and y, so the pale rim stays wider
        // on the opposite side and the crater looks lit from there.
        c.FillCircle(cx + r * 0.15f, cy + r * 0.15f, r * 0.8f, Rgb(0.12f, 0.1f, 0.09f, 0.55f));
    }
    return c;
}

}  // namespace

int WriteModels(const std::string& root)
{
    int failures = 0;
    const std::string shipDir = root + "/models/enterprise", rockDir = root + "/models/asteroid";
    // Without both folders nothing is attempted, and all four files count as failed.
    if (!MakeDirs(shipDir) || !MakeDirs(rockDir))
        return 4;
    // Each file is tried even if an earlier one failed, so the sum is the number of files not
    // written. The models name their textures without a path, so each JPEG must keep the name
    // passed to ExportModel and stay beside its model.
    failures += ShipTexture().Save(shipDir + "/enterprise.jpg", false) ? 0 : 1;
    failures += ExportModel(shipDir + "/enterprise.fbx", "Enterprise", BuildShip(), "enterprise.jpg") ? 0 : 1;
    failures += RockTexture().Save(rockDir + "/asteroid.jpg", false) ? 0 : 1;
    failures += ExportModel(rockDir + "/asteroid.fbx", "Asteroid", BuildAsteroid(), "asteroid.jpg") ? 0 : 1;
    return failures;
}

}  // namespace assetgen
