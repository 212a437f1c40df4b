#pragma once

// The layer shell's generated client header. One of its requests has an argument named
// "namespace", a word C++ reserves: it is renamed while the header is read.
#include <wayland-client.h>

#define namespace layer_namespace
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace
