// The files of this build that Windows tests run: the plugin and the scriptable host, as
// Windows paths on Wine's drive Z:.
#pragma once

#include <string>

namespace ew::test {

std::string PluginPath();
std::string SpxhostPath();

}  // namespace ew::test
