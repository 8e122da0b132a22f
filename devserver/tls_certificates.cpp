/*
 * Keeps a certificate authority and five leaf certificates as PEM files in the data directory,
 * reusing files that still check out and replacing the rest. prepareCertificates loads or creates
 * the authority first; a new authority forces every leaf to be reissued. Each leaf is checked
 * against its issuer, either the authority or itself, and, unless it is meant to be expired, must
 * stay valid for at least another day. Keys are P-256 and certificates are signed with SHA-256.
 * Files are written to a temporary name and then renamed, and their paths are recorded in the
 * CertificateSet.
 */
#include "devserver/tls_certificates.h"

#include <fcntl.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <array>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>

#include "utility/c_handles.h"

namespace devserver {
namespace {

using utility::BignumPtr;
using utility::BioPtr;
using utility::EvpKeyPtr;
using utility::X509ExtensionPtr;
using utility::X509Ptr;

// Certificate times are offsets in seconds, and ten years is taken as 3650 days.
constexpr long kDay = 24 * 60 * 60;
constexpr long kTenYears = 3650 * kDay;
// Subject alternative names for the loopback host name and the IPv4 and IPv6 loopback addresses.
constexpr const char* kLocalNames = "DNS:localhost,IP:127.0.0.1,IP:::1";

// A negative offset means the past, so validFrom of -kDay backdates the start by one day.
struct CertificateSpec {
    const char* commonName;
    const char* altNames;  // null for the CA
    long validFrom;        // seconds from now
    long validUntil;
    const char* extendedKeyUsage = "serverAuth";
};

struct KeyPair {
    EvpKeyPtr key;
    X509Ptr cert;
};

// `stem` gives the file names "<stem>.pem" and "<stem>-key.pem". `mustBeValid` is false only for
// the expired leaf.
struct LeafEntry {
    const char* stem;
    CertificateSpec spec;
    bool issuedByAuthority;
    bool mustBeValid;
    CertificateFiles CertificateSet::*files;
};

const CertificateSpec kAuthority{"Tarvik devserver CA", nullptr, -kDay, kTenYears};

// The expired leaf ran from 30 days ago to one day ago. The self-signed leaf signs itself, and the
// client-auth leaf carries the clientAuth extended key usage.
const std::array<LeafEntry, 5> kLeaves{{
    {"server", {"localhost", kLocalNames, -kDay, kTenYears}, true, true, &CertificateSet::server},
    {"wrong-host",
     {"wrong-host.invalid", "DNS:wrong-host.invalid", -kDay, kTenYears},
     true,
     true,
     &CertificateSet::wrongHost},
    {"expired",
     {"localhost", kLocalNames, -30 * kDay, -kDay},
     true,
     false,
     &CertificateSet::expired},
    {"self-signed",
     {"localhost", kLocalNames, -kDay, kTenYears},
     false,
     true,
     &CertificateSet::selfSigned},
    {"client-auth",
     {"localhost", kLocalNames, -kDay, kTenYears, "clientAuth"},
     true,
     true,
     &CertificateSet::clientAuth},
}};

// `issuer` supplies the authority key id and `cert` the subject key id. Any failure to build or
// attach the extension returns false.
bool addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509ExtensionPtr extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
    return extension && X509_add_ext(cert, extension.get(), -1) == 1;
}

// The subject key id goes first: the authority key id of a self-issued certificate reads it.
bool addExtensions(X509* cert, X509* issuer, const CertificateSpec& spec) {
    if (!addExtension(cert, issuer, NID_subject_key_identifier, "hash") ||
        !addExtension(cert, issuer, NID_authority_key_identifier, "keyid:always")) {
        return false;
    }
    // A spec without alternative names is the authority, which gets CA:TRUE and may sign
    // certificates.
    if (!spec.altNames) {
        return addExtension(cert, issuer, NID_basic_constraints, "critical,CA:TRUE") &&
               addExtension(cert, issuer, NID_key_usage, "critical,keyCertSign,cRLSign");
    }
    return addExtension(cert, issuer, NID_basic_constraints, "critical,CA:FALSE") &&
           addExtension(cert, issuer, NID_key_usage, "critical,digitalSignature") &&
           addExtension(cert, issuer, NID_ext_key_usage, spec.extendedKeyUsage) &&
           addExtension(cert, issuer, NID_subject_alt_name, spec.altNames);
}

// 63 random bits keep the serial non-negative and within a signed 64-bit value.
bool setSerial(X509* cert) {
    BignumPtr serial(BN_new());
    return serial && BN_rand(serial.get(), 63, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1 &&
           BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert)) != nullptr;
}

bool addNameEntry(X509_NAME* name, const char* field, const char* value) {
    return X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8,
                                      reinterpret_cast<const unsigned char*>(value), -1, -1,
                                      0) == 1;
}

// Both bounds are set relative to the current time.
bool setValidity(X509* cert, const CertificateSpec& spec) {
    return X509_gmtime_adj(X509_getm_notBefore(cert), spec.validFrom) != nullptr &&
           X509_gmtime_adj(X509_getm_notAfter(cert), spec.validUntil) != nullptr;
}

// Issues a certificate for `key`; a null issuer makes it self-issued.
X509Ptr issueCertificate(const CertificateSpec& spec, EVP_PKEY* key, const KeyPair* issuer) {
    X509Ptr cert(X509_new());
    if (!cert) {
        return nullptr;
    }
    // A self-issued certificate is its own signer and is signed with its own key.
    X509* signer = issuer ? issuer->cert.get() : cert.get();
    EVP_PKEY* signingKey = issuer ? issuer->key.get() : key;
    X509_NAME* subject = X509_get_subject_name(cert.get());
    // Version 2 is X.509 v3. The public key and subject are set first because the issuer name
    // copies the signer's subject and the key-id extensions hash the keys.
    bool issued = X509_set_version(cert.get(), 2) == 1 && setSerial(cert.get()) &&
                  setValidity(cert.get(), spec) && X509_set_pubkey(cert.get(), key) == 1 &&
                  addNameEntry(subject, "O", "Tarvik devserver") &&
                  addNameEntry(subject, "CN", spec.commonName) &&
                  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer)) == 1 &&
                  addExtensions(cert.get(), signer, spec) &&
                  X509_sign(cert.get(), signingKey, EVP_sha256()) > 0;
    // On any failure the partly built certificate is dropped and null is returned.
    return issued ? std::move(cert) : nullptr;
}

KeyPair createPair(const CertificateSpec& spec, const KeyPair* issuer) {
    KeyPair pair;
    pair.key.reset(EVP_EC_gen("P-256"));
    if (pair.key) {
        pair.cert = issueCertificate(spec, pair.key.get(), issuer);
    }
    return pair;
}

template <typename WriteFn>
bool writePem(const std::string& path, mode_t mode, WriteFn write) {
    // Writing under a temporary name means a failed write leaves any earlier file at `path`
    // untouched.
    std::string temporary = path + ".tmp";
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) {
        return false;
    }
    // BIO_CLOSE makes the BIO close the descriptor when it is freed.
    BioPtr bio(BIO_new_fd(fd, BIO_CLOSE));
    bool written = bio && write(bio.get()) == 1 && BIO_flush(bio.get()) == 1;
    // The BIO is freed here, closing the file before the rename.
    bio.reset();
    return written && std::rename(temporary.c_str(), path.c_str()) == 0;
}

// The key is written with mode 0600 and the certificate with 0644, key first.
bool savePair(const KeyPair& pair, const CertificateFiles& files) {
    return writePem(files.key, 0600,
                    [&](BIO* bio) {
                        return PEM_write_bio_PrivateKey(bio, pair.key.get(), nullptr, nullptr, 0,
                                                        nullptr, nullptr);
                    }) &&
           writePem(files.cert, 0644,
                    [&](BIO* bio) { return PEM_write_bio_X509(bio, pair.cert.get()); });
}

// A part whose file is missing or unreadable stays null, and `usable` then rejects the pair.
KeyPair loadPair(const CertificateFiles& files) {
    KeyPair pair;
    if (BioPtr bio{BIO_new_file(files.key.c_str(), "r")}) {
        pair.key.reset(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    }
    if (BioPtr bio{BIO_new_file(files.cert.c_str(), "r")}) {
        pair.cert.reset(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    }
    return pair;
}

// The certificate has to outlive now plus one day, so one that expires within a day is replaced.
bool validForADay(X509* cert) {
    time_t tomorrow = std::time(nullptr) + kDay;
    return X509_cmp_time(X509_get0_notAfter(cert), &tomorrow) > 0;
}

// The key must match the certificate, the issuer relation must hold, and the signature must verify
// with the signer's key.
bool usable(const KeyPair& pair, const KeyPair* issuer, bool mustBeValid) {
    if (!pair.key || !pair.cert || X509_check_private_key(pair.cert.get(), pair.key.get()) != 1) {
        return false;
    }
    // A self-issued leaf may not sign certificates, which X509_check_issued holds against it.
    X509* signer = issuer ? issuer->cert.get() : pair.cert.get();
    return (!issuer || X509_check_issued(signer, pair.cert.get()) == X509_V_OK) &&
           X509_verify(pair.cert.get(), X509_get0_pubkey(signer)) == 1 &&
           (!mustBeValid || validForADay(pair.cert.get()));
}

// `created` reports a new authority, which makes the caller reissue every leaf.
bool prepareAuthority(const CertificateFiles& files, KeyPair& authority, bool& created) {
    authority = loadPair(files);
    created = !usable(authority, nullptr, true);
    if (created) {
        authority = createPair(kAuthority, nullptr);
        return authority.cert && savePair(authority, files);
    }
    return true;
}

}  // namespace

bool prepareCertificates(const std::string& dataDir, CertificateSet& set, std::string& error) {
    std::error_code ignored;
    // Errors are ignored here and surface when the files are written.
    std::filesystem::create_directories(dataDir, ignored);
    CertificateFiles authorityFiles{dataDir + "/ca.pem", dataDir + "/ca-key.pem"};
    set.caFile = authorityFiles.cert;
    KeyPair authority;
    bool newAuthority = false;
    if (!prepareAuthority(authorityFiles, authority, newAuthority)) {
        error = "cannot create the certificate authority in " + dataDir;
        return false;
    }
    for (const LeafEntry& leaf : kLeaves) {
        CertificateFiles& files = set.*leaf.files;
        files = {dataDir + "/" + leaf.stem + ".pem", dataDir + "/" + leaf.stem + "-key.pem"};
        const KeyPair* issuer = leaf.issuedByAuthority ? &authority : nullptr;
        // A leaf is reused only when the authority was kept and the loaded pair passes its checks.
        if (!newAuthority && usable(loadPair(files), issuer, leaf.mustBeValid)) {
            continue;
        }
        KeyPair pair = createPair(leaf.spec, issuer);
        if (!pair.cert || !savePair(pair, files)) {
            // Stops at the first leaf that cannot be created or saved; the leaves already written
            // stay on disk.
            error = "cannot create the certificate " + files.cert;
            return false;
        }
    }
    return true;
}

}  // namespace devserver
