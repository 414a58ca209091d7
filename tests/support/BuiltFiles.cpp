/*
 * Hands tests the two built programs' paths with backslashes for separators.
 */
#include "BuiltFiles.h"

#include "ChildProcess.h"

namespace ew::test {

std::string PluginPath() { return WindowsPath(EW_PLUGIN_PATH); }
std::string SpxhostPath() { return WindowsPath(EW_SPXHOST_PATH); }

}  // namespace ew::test
