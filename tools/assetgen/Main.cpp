// assetgen: writes the game's default asset pack (textures, sounds, models) into a run
// directory. Usage: assetgen [run-dir]   (default: the working directory)
#include "tools/assetgen/AssetGen.h"

#include <IL/il.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    std::string root = argc > 1 ? argv[1] : ".";
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    if (!assetgen::MakeDirs(root)) {
        std::fprintf(stderr, "assetgen: cannot create %s\n", root.c_str());
        return 1;
    }

    ilInit();
    ilEnable(IL_FILE_OVERWRITE);
    ilSetInteger(IL_JPG_QUALITY, 88);

    int failures = 0;
    failures += assetgen::WriteImages(root);
    failures += assetgen::WriteSounds(root);
    failures += assetgen::WriteModels(root);
    if (failures > 0) {
        std::fprintf(stderr, "assetgen: %d file(s) could not be written under %s\n", failures, root.c_str());
        return 1;
    }
    std::printf("assetgen: default asset pack written to %s\n", root.c_str());
    return 0;
}
