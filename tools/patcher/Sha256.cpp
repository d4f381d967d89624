/*
 * Wraps an OpenSSL EVP digest context for SHA-256. Every libcrypto failure aborts the process, so
 * callers either get a digest or the program ends.
 */
#include "Sha256.h"

#include <cstdlib>
#include <openssl/evp.h>

Sha256::Sha256()
    : m_context(EVP_MD_CTX_new())
{
    if (!m_context || EVP_DigestInit_ex(m_context, EVP_sha256(), nullptr) != 1)
        std::abort();
}

Sha256::~Sha256()
{
    EVP_MD_CTX_free(m_context);
}

void Sha256::add(const void* data, std::size_t size)
{
    // A zero-length piece never reaches EVP_DigestUpdate, so a null pointer with size 0 is
    // accepted.
    if (size > 0 && EVP_DigestUpdate(m_context, data, size) != 1)
        std::abort();
}

Sha256::Digest Sha256::finish()
{
    Digest digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(m_context, digest.data(), &length) != 1 || length != digest.size())
        std::abort();
    return digest;
}

Sha256::Digest Sha256::of(const void* data, std::size_t size)
{
    Sha256 hash;
    hash.add(data, size);
    return hash.finish();
}
