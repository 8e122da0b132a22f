#pragma once

#include <curl/curl.h>
#include <glib-object.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <memory>

// Owning pointers for the handles of the C libraries under the transfer layers and the
// devserver, each released through its library's own function. Header-only, so the devserver
// can use it without linking the utility library.
namespace utility {

template <auto Release>
struct CRelease {
    template <typename T>
    void operator()(T* handle) const {
        Release(handle);
    }
};

template <typename T, auto Release>
using CHandle = std::unique_ptr<T, CRelease<Release>>;

// GLib and GObject.
template <typename T>
using GObjectPtr = CHandle<T, g_object_unref>;
using GErrorPtr = CHandle<GError, g_error_free>;
using GCharPtr = CHandle<char, g_free>;
using GMainContextPtr = CHandle<GMainContext, g_main_context_unref>;
using GMainLoopPtr = CHandle<GMainLoop, g_main_loop_unref>;
using GOptionContextPtr = CHandle<GOptionContext, g_option_context_free>;
using GUriPtr = CHandle<GUri, g_uri_unref>;
using GByteArrayPtr = CHandle<GByteArray, g_byte_array_unref>;
using GBytesPtr = CHandle<GBytes, g_bytes_unref>;

// Takes a new reference, for a borrowed object that must outlive its lender.
template <typename T>
GObjectPtr<T> refObject(T* object) {
    return GObjectPtr<T>(static_cast<T*>(g_object_ref(object)));
}

// libcurl.
using CurlEasyPtr = CHandle<CURL, curl_easy_cleanup>;
using CurlSlistPtr = CHandle<curl_slist, curl_slist_free_all>;
using CurlUrlPtr = CHandle<CURLU, curl_url_cleanup>;
using CurlTextPtr = CHandle<char, curl_free>;

// OpenSSL.
using BioPtr = CHandle<BIO, BIO_free_all>;
using X509Ptr = CHandle<X509, X509_free>;
using X509StorePtr = CHandle<X509_STORE, X509_STORE_free>;
using X509StoreCtxPtr = CHandle<X509_STORE_CTX, X509_STORE_CTX_free>;
using X509ExtensionPtr = CHandle<X509_EXTENSION, X509_EXTENSION_free>;
using EvpKeyPtr = CHandle<EVP_PKEY, EVP_PKEY_free>;
using BignumPtr = CHandle<BIGNUM, BN_free>;

// A stack of certificates that owns them.
struct X509StackRelease {
    void operator()(STACK_OF(X509) * stack) const { sk_X509_pop_free(stack, X509_free); }
};
using X509StackPtr = std::unique_ptr<STACK_OF(X509), X509StackRelease>;

}  // namespace utility
