// Loaded 3D models: a Model reads an FBX file (through Assimp) into Meshes with scaled vertex,
// texture-coordinate, normal and index arrays and buffer objects; DrawModelMeshes draws them.
#pragma once

#include <GL/glew.h>

#include <map>
#include <string>

struct ImportedMesh;

// One mesh of a model; complete when constructed and never changed afterwards.
class Mesh {
 public:
  // imported: the mesh as the importer handed it back (null: an empty mesh); directory: the
  // model's folder ending in "/" (or ""); scale: factor for every vertex position. Loads arrays
  // and texture, then makes the buffers.
  Mesh(const ImportedMesh* imported, const char* directory, float scale);
  ~Mesh();
  Mesh(const Mesh&) = delete;
  Mesh& operator=(const Mesh&) = delete;

  void Load(const ImportedMesh& imported, const char* directory);
  // Makes the three buffer objects (needs a GL context; without one hasVBO stays false).
  void CreateVBOs();

  float* vertices = nullptr;  // 3 floats per control point, already multiplied by scale
  int vertexCount = 0;
  float* uvs = nullptr;       // 2 floats (s, t) per control point
  int uvCount = 0;
  int* indices = nullptr;     // control-point index per polygon vertex
  int indexCount = 0;
  float* normals = nullptr;   // 3 floats per control point, when the file has normals
  int normalCount = 0;
  GLuint texture = static_cast<GLuint>(-1);  // from the TextureManager; -1 when none
  float scale = 1.0f;
  bool hasVBO = false;
  bool isTriangleMesh = true;  // triangles when set, quads otherwise
  GLuint vboVertices = static_cast<GLuint>(-1);
  GLuint vboUVs = static_cast<GLuint>(-1);
  GLuint vboIndices = static_cast<GLuint>(-1);
};

class Model {
 public:
  Model();
  ~Model();  // destroys the meshes and their name copies
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;

  // Reads path into one Mesh per mesh node directly under the scene's first top-level node; the
  // importer runs in a child process (untrusted/ModelImport.h). Returns false when the file cannot
  // be read, fails the pre-import checks (untrusted/FbxCheck.h) or cannot be imported (refused,
  // crashed, out of time or memory): the model stays without meshes and one line on standard
  // output, "Model <path> refused: <reason>", says why.
  bool Load(const char* path, float scale);

  // Keyed by the address of each mesh's own heap copy of its node name (so equal names
  // are separate entries); the order is stable but carries no meaning.
  std::map<const char*, Mesh*> meshes;
  float scale = 1.0f;
  // How far the model reaches from its own origin (FarthestVertexDistance), set by Load: what
  // off-screen culling must allow for where the bounding sphere misses a corner.
  float reach = 0.0f;
};

// The largest distance of any mesh vertex from the model's origin, in model units (the model's
// scale applied); 0 for a null model or one without vertices.
float FarthestVertexDistance(const Model* model);

// The file name a texture reference stands for: only its last part, so that a model can name
// no file outside its own folder ("../x.jpg", "/etc/x.jpg", "C:\\x\\y.jpg" become "x.jpg",
// "x.jpg", "y.jpg"); "" when nothing is left or the last part is "." or "..".
std::string TextureFileName(const char* stored);

// Draws every mesh of model with the current transform: textures and vertex/texture-coordinate
// arrays on, each mesh from its buffer objects when it has them and useVBO (the drawing
// object's WorldObject::useVBO) is set, else from its client arrays; then arrays and texturing
// off. A null model or a model without meshes draws nothing.
void DrawModelMeshes(const Model* model, bool useVBO);
