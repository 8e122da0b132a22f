#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/ipc_window.h"

// Any datagram: only one of exactly the message's size decodes, and it encodes back unchanged.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto message = platform::decodeIpcMessage(bytes);
    if (message.has_value() != (size == platform::kIpcMessageSize)) {
        __builtin_trap();
    }
    if (message && platform::encodeIpcMessage(*message) != bytes) {
        __builtin_trap();
    }
    return 0;
}
