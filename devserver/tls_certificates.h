#pragma once

#include <string>

namespace devserver {

struct CertificateFiles {
    std::string cert;  // PEM
    std::string key;   // PEM, PKCS#8
};

// The server's TLS material in its data folder. Clients trust `caFile`; every other certificate
// is a way for a connection to fail verification, except `server`.
struct CertificateSet {
    std::string caFile;
    CertificateFiles server;      // localhost, 127.0.0.1 and ::1, issued by the CA
    CertificateFiles wrongHost;   // issued by the CA to another host name
    CertificateFiles expired;     // localhost, issued by the CA, validity over
    CertificateFiles selfSigned;  // localhost, issued by itself
    CertificateFiles clientAuth;  // localhost, issued by the CA for client authentication only
};

// Loads the set from `dataDir`, creating the folder and whatever is missing or no longer usable.
// A new CA means new certificates for everything.
bool prepareCertificates(const std::string& dataDir, CertificateSet& set, std::string& error);

}  // namespace devserver
