// The model files of the game, named once for the objects that load them and for the start-up,
// which has them imported ahead of need. One object each: the model cache finds a model by the
// address of its name.
#pragma once

inline constexpr char kAsteroidModelFile[] = "./models/asteroid/asteroid.fbx";
inline constexpr char kEnterpriseModelFile[] = "./models/enterprise/enterprise.fbx";

// Every model: the ship's first (loaded during start-up), then the asteroid's (loaded in play).
inline constexpr const char* kGameModelFiles[] = {kEnterpriseModelFile, kAsteroidModelFile};
