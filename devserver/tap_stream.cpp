/*
 * Registers two GObject types by hand. The first is a pass-through GConverter that copies input to
 * output unchanged and hands each copied span to a TapSink. The second is a GIOStream whose input
 * is a GConverterInputStream over the base input using that converter, and whose output and close
 * go straight to the base. makeTapStream builds both. The converter owns the sink and frees it at
 * finalize, and the tap stream holds references to the base and to its input, releasing them at
 * finalize. Bytes reach the sink when they are read through the stream, not when they arrive on
 * the socket.
 */
#include "devserver/tap_stream.h"

#include <algorithm>
#include <cstring>
#include <memory>

// Two small GObject types, registered by hand so the C type macros stay out of this file.
namespace devserver {
namespace {

// `sink` is heap-allocated in makeTapStream and deleted in finalizeTapConverter.
struct TapConverter {
    GObject parent;
    TapSink* sink;
};

struct TapConverterClass {
    GObjectClass parent;
};

// `base` and `input` are owned references, released in finalizeTapStream.
struct TapStream {
    GIOStream parent;
    GIOStream* base;
    GInputStream* input;
};

struct TapStreamClass {
    GIOStreamClass parent;
};

// Parent classes are saved at class init so the finalizers can chain up.
gpointer g_converterParentClass = nullptr;
gpointer g_streamParentClass = nullptr;

TapConverter* asTapConverter(gpointer object) {
    return static_cast<TapConverter*>(object);
}

TapStream* asTapStream(gpointer object) {
    return static_cast<TapStream*>(object);
}

GConverterResult convertTap(GConverter* converter, const void* in, gsize inSize, void* out,
                            gsize outSize, GConverterFlags flags, gsize* bytesRead,
                            gsize* bytesWritten, GError** error) {
    // Copies as much as fits. With 100 bytes in and 64 of room, 64 are copied and reported read,
    // and the other 36 are offered again later, so the sink sees each byte once and in order.
    gsize count = std::min(inSize, outSize);
    if (count > 0) {
        std::memcpy(out, in, count);
        (*asTapConverter(converter)->sink)(std::string_view(static_cast<const char*>(in), count));
    }
    *bytesRead = count;
    *bytesWritten = count;
    // Finished or flushed is reported only when all of the input was consumed.
    if (count == inSize && (flags & G_CONVERTER_INPUT_AT_END)) {
        return G_CONVERTER_FINISHED;
    }
    if (count == inSize && (flags & G_CONVERTER_FLUSH)) {
        return G_CONVERTER_FLUSHED;
    }
    // Following the GConverter contract, zero progress with no input asks for more input, and zero
    // progress with input asks for more output room.
    if (count == 0) {
        g_set_error_literal(error, G_IO_ERROR,
                            inSize == 0 ? G_IO_ERROR_PARTIAL_INPUT : G_IO_ERROR_NO_SPACE,
                            "tap needs more input or room");
        return G_CONVERTER_ERROR;
    }
    return G_CONVERTER_CONVERTED;
}

// The converter keeps no state between calls, so there is nothing to reset.
void resetTap(GConverter*) {}

void initConverterInterface(gpointer iface, gpointer) {
    auto* converter = static_cast<GConverterIface*>(iface);
    converter->convert = convertTap;
    converter->reset = resetTap;
}

void finalizeTapConverter(GObject* object) {
    // Ownership of the sink is taken here, so it is deleted once this function returns.
    std::unique_ptr<TapSink> sink(asTapConverter(object)->sink);
    static_cast<GObjectClass*>(g_converterParentClass)->finalize(object);
}

void initConverterClass(gpointer klass, gpointer) {
    g_converterParentClass = g_type_class_peek_parent(klass);
    static_cast<GObjectClass*>(klass)->finalize = finalizeTapConverter;
}

GType tapConverterType() {
    // The type is registered once. The interface is added in the same initializer, so the type is
    // never visible without GConverter.
    static const GType type = [] {
        GType registered = g_type_register_static_simple(
            G_TYPE_OBJECT, "DevserverTapConverter", sizeof(TapConverterClass), initConverterClass,
            sizeof(TapConverter), nullptr, GTypeFlags{});
        static const GInterfaceInfo converterInfo{initConverterInterface, nullptr, nullptr};
        g_type_add_interface_static(registered, G_TYPE_CONVERTER, &converterInfo);
        return registered;
    }();
    return type;
}

GInputStream* tapInput(GIOStream* stream) {
    return asTapStream(stream)->input;
}

// Writes bypass the tap and go directly to the base output.
GOutputStream* tapOutput(GIOStream* stream) {
    return g_io_stream_get_output_stream(asTapStream(stream)->base);
}

// Closing affects only the base stream.
gboolean closeTap(GIOStream* stream, GCancellable* cancellable, GError** error) {
    return g_io_stream_close(asTapStream(stream)->base, cancellable, error);
}

void onBaseClosed(GObject* base, GAsyncResult* result, gpointer data) {
    GTask* task = static_cast<GTask*>(data);
    GError* error = nullptr;
    if (g_io_stream_close_finish(reinterpret_cast<GIOStream*>(base), result, &error)) {
        g_task_return_boolean(task, TRUE);
    } else {
        g_task_return_error(task, error);
    }
    // Releases the task reference created in closeTapAsync once the result has been handed over.
    g_object_unref(task);
}

// Closed without a worker thread: a TLS close may wait for the peer, and must not block.
void closeTapAsync(GIOStream* stream, int priority, GCancellable* cancellable,
                   GAsyncReadyCallback callback, gpointer data) {
    // The task carries the caller's callback and is completed by onBaseClosed.
    GTask* task = g_task_new(stream, cancellable, callback, data);
    g_io_stream_close_async(asTapStream(stream)->base, priority, cancellable, onBaseClosed, task);
}

gboolean finishCloseTap(GIOStream*, GAsyncResult* result, GError** error) {
    return g_task_propagate_boolean(reinterpret_cast<GTask*>(result), error);
}

void finalizeTapStream(GObject* object) {
    TapStream* self = asTapStream(object);
    // Releases the two references taken in makeTapStream before chaining to the parent finalizer.
    g_object_unref(self->input);
    g_object_unref(self->base);
    static_cast<GObjectClass*>(g_streamParentClass)->finalize(object);
}

void initStreamClass(gpointer klass, gpointer) {
    g_streamParentClass = g_type_class_peek_parent(klass);
    static_cast<GObjectClass*>(klass)->finalize = finalizeTapStream;
    auto* streamClass = static_cast<GIOStreamClass*>(klass);
    streamClass->get_input_stream = tapInput;
    streamClass->get_output_stream = tapOutput;
    streamClass->close_fn = closeTap;
    streamClass->close_async = closeTapAsync;
    streamClass->close_finish = finishCloseTap;
}

GType tapStreamType() {
    // With no interfaces to add, a plain one-time registration is enough.
    static const GType type = g_type_register_static_simple(
        G_TYPE_IO_STREAM, "DevserverTapStream", sizeof(TapStreamClass), initStreamClass,
        sizeof(TapStream), nullptr, GTypeFlags{});
    return type;
}

}  // namespace

utility::GObjectPtr<GIOStream> makeTapStream(GIOStream* base, TapSink sink) {
    utility::GObjectPtr<GObject> converter(
        static_cast<GObject*>(g_object_new(tapConverterType(), nullptr)));
    // The converter takes the sink as a raw pointer, and finalizeTapConverter frees it.
    asTapConverter(converter.get())->sink = std::make_unique<TapSink>(std::move(sink)).release();
    auto* stream = static_cast<GIOStream*>(g_object_new(tapStreamType(), nullptr));
    asTapStream(stream)->base = static_cast<GIOStream*>(g_object_ref(base));
    // The converter input stream keeps its own reference to the converter, so the local one can go
    // when this returns.
    asTapStream(stream)->input = g_converter_input_stream_new(
        g_io_stream_get_input_stream(base), reinterpret_cast<GConverter*>(converter.get()));
    // The caller receives the only reference made by g_object_new.
    return utility::GObjectPtr<GIOStream>(stream);
}

}  // namespace devserver
