/*
 * Loads PEM CA certificates into a store of its own and verifies a peer chain against that store
 * alone. verify sets the server purpose and a host or address check on the verification
 * parameters, and returns an empty string on success or OpenSSL's reason text otherwise.
 */
#include "net/extra_ca.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

namespace utility {

int addCaCertificates(X509_STORE* store, const std::string& path) {
    int added = 0;
    if (BioPtr bio{BIO_new_file(path.c_str(), "r")}) {
        // Reads until PEM_read_bio_X509 returns null; a certificate the store does not accept is
        // not counted.
        while (X509Ptr cert{PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)}) {
            added += X509_STORE_add_cert(store, cert.get()) == 1 ? 1 : 0;
        }
    }
    // The end of the file leaves an error queued; a TLS handshake must not read it as its own.
    ERR_clear_error();
    return added;
}

bool ExtraCa::load(const std::string& path) {
    m_store.reset(X509_STORE_new());
    // Fails both when the store cannot be made and when the file adds no certificate.
    return m_store && addCaCertificates(m_store.get(), path) > 0;
}

std::string ExtraCa::verify(const std::vector<X509Ptr>& chain, const std::string& host) const {
    X509StoreCtxPtr context(X509_STORE_CTX_new());
    X509StackPtr untrusted(sk_X509_new_null());
    if (chain.empty() || !context || !untrusted) {
        return "no certificate";
    }
    // Each certificate after the first gets its own reference before it is pushed onto the
    // untrusted stack; when the push fails, that reference is released again.
    for (size_t i = 1; i < chain.size(); ++i) {
        if (X509_up_ref(chain[i].get()) == 1 &&
            sk_X509_push(untrusted.get(), chain[i].get()) == 0) {
            X509_free(chain[i].get());
        }
    }
    // The first certificate is the one verified; only m_store's certificates serve as anchors.
    if (X509_STORE_CTX_init(context.get(), m_store.get(), chain.front().get(), untrusted.get()) !=
        1) {
        return "verification set-up failed";
    }
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(context.get());
    X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    // A host that parses as an IP address is matched against the certificate's addresses; any
    // other host is matched as a DNS name, without partial wildcards.
    if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1) {
        X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
    }
    const bool valid = X509_verify_cert(context.get()) == 1;
    const int error = X509_STORE_CTX_get_error(context.get());
    ERR_clear_error();
    return valid ? std::string() : X509_verify_cert_error_string(error);
}

}  // namespace utility
