// Loads a plug-in library and calls its `main`; true when it returned 0.
#pragma once

namespace sonomark::test {

bool loadPluginMain(const char* path);

}  // namespace sonomark::test
