// OpenSSL 3, opened when TLS is first used instead of linked.
//
// A linked libssl and libcrypto cost every start of every program a few
// milliseconds of relocations and library set-up, and most runs never speak
// TLS. So the TLS stream opens libssl.so.3 (which brings libcrypto.so.3)
// with dlopen on its first handshake and calls through a table of function
// pointers; the headers still give the types, constants and macros. A
// library once opened stays open for the life of the process.
#pragma once

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <string>

namespace aurivo {

// The soname of OpenSSL 3's TLS library.
inline constexpr const char* kOpenSslLibrary = "libssl.so.3";

// Every function the TLS stream calls, the crypto ones included (they
// resolve through libssl's own dependency on libcrypto), and those the
// headers' macros expand to: SSL_ctrl, SSL_CTX_ctrl, BIO_ctrl, BIO_int_ctrl,
// BIO_set_flags and BIO_clear_flags.
#define AURIVO_OPENSSL_FUNCTIONS(X)   \
  X(TLS_client_method)                \
  X(SSL_CTX_new)                      \
  X(SSL_CTX_free)                     \
  X(SSL_CTX_ctrl)                     \
  X(SSL_CTX_set_default_verify_paths) \
  X(SSL_CTX_set_verify)               \
  X(SSL_CTX_set_options)              \
  X(SSL_new)                          \
  X(SSL_free)                         \
  X(SSL_ctrl)                         \
  X(SSL_set_hostflags)                \
  X(SSL_set1_host)                    \
  X(SSL_get0_param)                   \
  X(SSL_set_bio)                      \
  X(SSL_connect)                      \
  X(SSL_get_error)                    \
  X(SSL_get_verify_result)            \
  X(SSL_get_version)                  \
  X(SSL_is_init_finished)             \
  X(SSL_read_ex)                      \
  X(SSL_write_ex)                     \
  X(SSL_shutdown)                     \
  X(X509_VERIFY_PARAM_set1_ip_asc)    \
  X(X509_verify_cert_error_string)    \
  X(ERR_peek_error)                   \
  X(ERR_error_string_n)               \
  X(ERR_reason_error_string)          \
  X(ERR_clear_error)                  \
  X(BIO_new)                          \
  X(BIO_ctrl)                         \
  X(BIO_int_ctrl)                     \
  X(BIO_set_flags)                    \
  X(BIO_clear_flags)                  \
  X(BIO_s_socket)                     \
  X(BIO_get_new_index)                \
  X(BIO_meth_new)                     \
  X(BIO_meth_set_write)               \
  X(BIO_meth_set_read)                \
  X(BIO_meth_set_puts)                \
  X(BIO_meth_set_ctrl)                \
  X(BIO_meth_get_ctrl)                \
  X(BIO_meth_set_create)              \
  X(BIO_meth_get_create)              \
  X(BIO_meth_set_destroy)             \
  X(BIO_meth_get_destroy)

// One pointer per function, typed as the header declares it.
struct OpenSslApi {
#define AURIVO_OPENSSL_POINTER(name) decltype(&::name) name = nullptr;
  AURIVO_OPENSSL_FUNCTIONS(AURIVO_OPENSSL_POINTER)
#undef AURIVO_OPENSSL_POINTER
};

// What opening a library gave: `loaded` with every pointer of `api` set, or
// the reason in one line ("the TLS library (libssl.so.3) cannot be loaded:
// " and the loader's own words).
struct OpenSslLoad {
  bool loaded = false;
  OpenSslApi api;
  std::string error;
};

// Opens `library` and resolves every function from it. On success the
// library is never closed; on failure it is closed again. Each call opens
// afresh: the program's own goes through OpenSsl().
[[nodiscard]] OpenSslLoad LoadOpenSsl(const char* library);

// The process's OpenSSL (kOpenSslLibrary), opened by the first call from
// any thread; that outcome, success or failure, holds for the rest of the
// process.
[[nodiscard]] const OpenSslLoad& OpenSsl();

// Tests: the library OpenSsl() opens instead of kOpenSslLibrary, for
// instance one that does not exist. `library` must outlive the process's
// first TLS use (a literal). Only before OpenSsl() was first called; false
// (and no change) afterwards.
bool UseOpenSslLibraryForTest(const char* library);

}  // namespace aurivo
