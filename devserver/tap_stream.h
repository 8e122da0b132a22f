#pragma once

#include <gio/gio.h>

#include <functional>
#include <string_view>

#include "utility/c_handles.h"

namespace devserver {

using TapSink = std::function<void(std::string_view bytes)>;

// A stream over a client connection that hands every incoming byte to `sink`, in order, as the
// HTTP server reads it, so requests can be recorded exactly as they were sent. Writes go straight
// to `base`; closing the stream closes `base`.
utility::GObjectPtr<GIOStream> makeTapStream(GIOStream* base, TapSink sink);

}  // namespace devserver
