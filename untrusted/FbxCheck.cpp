// Pre-import checks of FBX files: the scan of the file's bytes (untrusted/FbxAsciiScan.cpp,
// untrusted/FbxBinaryScan.cpp), the version, and the node chains that its connections build.
#include "untrusted/FbxCheck.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "untrusted/FbxScan.h"

namespace {

using namespace fbxscan;

// The importer builds its node tree from the root (id 0) downwards along the connections whose
// child is a Model, one node per path, recursing per level. Refuses loops, chains deeper than
// kFbxMaxChainDepth and more than kFbxMaxSceneNodes nodes. Iterative, memory linear in the links.
bool CheckNodeChains(Findings& f, std::string* reason) {
  std::vector<std::uint64_t>& models = f.models;
  std::sort(models.begin(), models.end());
  models.erase(std::unique(models.begin(), models.end()), models.end());
  if (!models.empty() && models.front() == 0) models.erase(models.begin());  // 0 is the root
  auto indexOf = [&](std::uint64_t id) -> long {
    auto it = std::lower_bound(models.begin(), models.end(), id);
    return it != models.end() && *it == id ? it - models.begin() : -1;
  };
  // Links by child index; only Model children take part.
  std::vector<std::pair<long, std::uint64_t>> links;
  for (const auto& link : f.links) {
    long child = indexOf(link.first);
    if (child >= 0) links.emplace_back(child, link.second);
  }
  std::sort(links.begin(), links.end());
  auto firstLink = [&](long node) {
    return std::lower_bound(links.begin(), links.end(), std::make_pair(node, std::uint64_t{0})) -
           links.begin();
  };

  const std::size_t n = models.size();
  std::vector<unsigned char> state(n, 0);  // 0 not seen, 1 on the walk, 2 done
  std::vector<int> depth(n, 1);            // levels from this model up to its farthest top
  std::vector<std::uint64_t> paths(n, 0);  // paths from this model up to the root
  std::uint64_t nodes = 0;
  struct Step {
    long node;
    std::size_t link;
  };
  std::vector<Step> walk;
  for (std::size_t start = 0; start < n; ++start) {
    if (state[start] != 0) continue;
    state[start] = 1;
    walk.push_back({static_cast<long>(start), static_cast<std::size_t>(firstLink(start))});
    while (!walk.empty()) {
      Step& top = walk.back();
      if (top.link < links.size() && links[top.link].first == top.node) {
        const std::uint64_t parentId = links[top.link++].second;
        const long parent = indexOf(parentId);
        if (parent < 0) {
          if (parentId == 0) paths[top.node] = SaturatingAdd(paths[top.node], 1);
          continue;
        }
        if (state[parent] == 1) return Fail(reason, "its connections form a loop");
        if (state[parent] == 0) {
          state[parent] = 1;
          walk.push_back({parent, static_cast<std::size_t>(firstLink(parent))});
          continue;
        }
        depth[top.node] = std::max(depth[top.node], depth[parent] + 1);
        paths[top.node] = SaturatingAdd(paths[top.node], paths[parent]);
        continue;
      }
      // Every parent of this model is done: fold it into the model that reached it.
      const long done = top.node;
      walk.pop_back();
      state[done] = 2;
      if (depth[done] > kFbxMaxChainDepth) {
        return Fail(reason, "its nodes hang more than " + std::to_string(kFbxMaxChainDepth) +
                                " levels deep");
      }
      nodes = SaturatingAdd(nodes, paths[done]);
      if (nodes > kFbxMaxSceneNodes) {
        return Fail(reason, "it makes more than " + std::to_string(kFbxMaxSceneNodes) + " nodes");
      }
      if (!walk.empty()) {
        const long child = walk.back().node;
        depth[child] = std::max(depth[child], depth[done] + 1);
        paths[child] = SaturatingAdd(paths[child], paths[done]);
      }
    }
  }
  return true;
}

}  // namespace

bool CheckFbx(const unsigned char* data, std::size_t size, std::string* reason) {
  if (data == nullptr || size == 0) return Fail(reason, "the file is empty");
  if (size > kFbxMaxFileBytes) return Fail(reason, "file too large");
  Findings findings;
  const bool binary = size >= sizeof(kBinaryMagic) - 1 &&
                      std::memcmp(data, kBinaryMagic, sizeof(kBinaryMagic) - 1) == 0;
  if (binary) {
    if (size < kBinaryHeaderBytes) return Fail(reason, "the file is truncated");
    if (!ScanBinary(data, size, &findings, reason)) return false;
  } else if (!ScanAscii(data, size, &findings, reason)) {
    return false;
  }
  if (findings.version != 0 && findings.version < kFbxMinVersion) {
    return Fail(reason,
                "FBX version " + std::to_string(findings.version) + " is not read (7.1 or later)");
  }
  return CheckNodeChains(findings, reason);
}
