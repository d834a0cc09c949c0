// SHA-1 digests (FIPS 180-1) of data fed in pieces, computed by OpenSSL's libcrypto.
#pragma once

#include <cstddef>
#include <cstdint>

struct evp_md_ctx_st;

class CSHA1
{
public:
    static constexpr size_t kDigestSize = 20;

    CSHA1();
    virtual ~CSHA1();
    CSHA1(const CSHA1&) = delete;
    CSHA1& operator=(const CSHA1&) = delete;

    // Starts a new digest.
    void Reset();
    void Update(const void* bytes, size_t count);
    // Produces the digest and wipes the running state; the next Update starts a new digest.
    void Final();
    // The digest of the last Final (20 zero bytes before the first).
    void GetDigest(unsigned char out[kDigestSize]) const;

private:
    void Begin();

    evp_md_ctx_st* m_context;
    bool m_running = false;
    unsigned char m_digest[kDigestSize] = {};
};
