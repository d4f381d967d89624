/*
 * Declares an incremental SHA-256 hasher that owns its OpenSSL context and cannot be copied. of()
 * hashes one buffer in one call.
 */
#pragma once

#include <array>
#include <cstddef>

struct evp_md_ctx_st;

// SHA-256 through OpenSSL's libcrypto, fed in pieces.
class Sha256
{
public:
    using Digest = std::array<unsigned char, 32>;

    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void add(const void* data, std::size_t size);
    Digest finish();

    static Digest of(const void* data, std::size_t size);

private:
    evp_md_ctx_st* m_context;
};
