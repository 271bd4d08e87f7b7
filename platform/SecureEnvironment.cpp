#include "platform/SecureEnvironment.h"

#include <sys/auxv.h>

#include <cstdlib>

namespace murmel {

namespace {

// Variables whose value chooses code to load: our own driver override, Qt's plugin lookup, and
// the modules that input methods and desktop themes pull in.
constexpr const char* kLibraryPathVariables[] = {
    "MURMEL_PCAP_LIBRARY",
    "QT_PLUGIN_PATH",
    "QT_QPA_PLATFORM_PLUGIN_PATH",
    "QT_QPA_PLATFORMTHEME",
    "QT_QPA_GENERIC_PLUGINS",
    "QT_STYLE_OVERRIDE",
    "QT_IM_MODULE",
    "QT_IM_MODULES",
    "QT_XCB_GL_INTEGRATION",
    "QT_WAYLAND_SHELL_INTEGRATION",
    "QT_WAYLAND_CLIENT_BUFFER_INTEGRATION",
    "QT_WAYLAND_DECORATION",
    "GTK_MODULES",
    "GTK3_MODULES",
    "GTK_PATH",
    "GIO_EXTRA_MODULES",
    "GIO_MODULE_DIR",
};

} // namespace

bool SecureExecution() {
    return getauxval(AT_SECURE) != 0;
}

void DropLibraryPathsWhenPrivileged() {
    if (!SecureExecution())
        return;
    for (const char* name : kLibraryPathVariables)
        unsetenv(name);
}

} // namespace murmel
