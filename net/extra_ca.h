#pragma once

#include <openssl/x509.h>

#include <string>
#include <vector>

#include "utility/c_handles.h"

namespace utility {

// Adds the CA certificates of a PEM file to `store`; returns how many were added.
int addCaCertificates(X509_STORE* store, const std::string& path);

// The deployment's extra CA, checked the way a TLS client checks a server: the chain up to one
// of its certificates, the dates, the server-authentication purpose and the host name or address.
class ExtraCa {
  public:
    // False when the file holds no certificate.
    bool load(const std::string& path);
    // Empty when `chain` (the peer's certificate first, then what it sent besides) is a valid
    // server certificate for `host`; otherwise why it is not.
    std::string verify(const std::vector<X509Ptr>& chain, const std::string& host) const;

  private:
    X509StorePtr m_store;
};

}  // namespace utility
