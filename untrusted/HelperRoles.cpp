// The game's table of helper roles: one line per role, its name and the function the child runs.
#include "untrusted/HelperRoles.h"

#include "untrusted/ImageHelpers.h"
#include "untrusted/ModelImport.h"
#include "untrusted/ShaderVetting.h"

const ChildRoleEntry kGameChildRoles[] = {
    {kModelImportRole, RunModelImportChild},
    {kShaderCompileRole, RunShaderCompileChild},
    {kImageDecodeRole, RunImageDecodeChild},
};
const std::size_t kGameChildRoleCount = sizeof kGameChildRoles / sizeof kGameChildRoles[0];
