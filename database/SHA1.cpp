// SHA-1 through libcrypto's EVP interface.
#include "database/SHA1.h"

#include <cstring>
#include <new>
#include <openssl/evp.h>

namespace
{
// Fetched once: an implicit fetch on every start costs more than hashing a small file.
const EVP_MD* Sha1Method()
{
    static const EVP_MD* method = []
    {
        const EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA1", nullptr);
        return fetched ? fetched : EVP_sha1();
    }();
    return method;
}
} // namespace

CSHA1::CSHA1() : m_context(EVP_MD_CTX_new())
{
    if (!m_context)
        throw std::bad_alloc();
    Reset();
}

CSHA1::~CSHA1()
{
    EVP_MD_CTX_free(m_context);
}

void CSHA1::Begin()
{
    if (EVP_DigestInit_ex(m_context, Sha1Method(), nullptr) != 1)
        throw std::bad_alloc();
    m_running = true;
}

void CSHA1::Reset()
{
    Begin();
}

void CSHA1::Update(const void* bytes, size_t count)
{
    if (!m_running)
        Begin();
    if (count)
        EVP_DigestUpdate(m_context, bytes, count);
}

void CSHA1::Final()
{
    if (!m_running)
        Begin();
    unsigned int size = 0;
    EVP_DigestFinal_ex(m_context, m_digest, &size);
    // Frees the running state; libcrypto clears it before it lets it go.
    EVP_MD_CTX_reset(m_context);
    m_running = false;
}

void CSHA1::GetDigest(unsigned char out[kDigestSize]) const
{
    std::memcpy(out, m_digest, kDigestSize);
}
