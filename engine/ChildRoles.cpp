// The game's table of helper roles: one line per role, its name and the function the child runs.
#include "engine/ChildRoles.h"

#include "engine/ImageHelpers.h"
#include "engine/ModelImport.h"
#include "engine/ShaderVetting.h"

const ChildRoleEntry kGameChildRoles[] = {
    {kModelImportRole, RunModelImportChild},
    {kShaderCompileRole, RunShaderCompileChild},
    {kImageDecodeRole, RunImageDecodeChild},
};
const std::size_t kGameChildRoleCount = sizeof kGameChildRoles / sizeof kGameChildRoles[0];
