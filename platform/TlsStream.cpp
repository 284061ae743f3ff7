/*
 * A client TLS stream laid over an already connected LSocket, with every OpenSSL call made through
 * a function table loaded at run time. Handshake builds a fresh context and session and binds the
 * expected host, either as an address or as a name that is also sent as SNI. It attaches a socket
 * BIO that sends with MSG_NOSIGNAL, then repeats SSL_connect, waiting on the socket whenever
 * OpenSSL wants to read or write. Send and ReceiveSome need a finished handshake and share WaitFor
 * to turn those wants into readiness waits. Close frees the session and forgets the socket.
 */
#include "platform/TlsStream.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/OpenSslApi.h"

// From here on OpenSSL's names, and the headers' macros built on them, call
// through the table (OpenSslApi.h has why). A call missed here fails to
// link: the program does not link libssl.
#define TLS_client_method (Api().TLS_client_method)
#define SSL_CTX_new (Api().SSL_CTX_new)
#define SSL_CTX_free (Api().SSL_CTX_free)
// The ctrl entries are needed because header macros used below, such as
// SSL_CTX_set_min_proto_version, SSL_CTX_set_mode, SSL_set_tlsext_host_name, BIO_set_fd and
// BIO_get_fd, expand to these ctrl functions.
#define SSL_CTX_ctrl (Api().SSL_CTX_ctrl)
#define SSL_CTX_set_default_verify_paths (Api().SSL_CTX_set_default_verify_paths)
#define SSL_CTX_set_verify (Api().SSL_CTX_set_verify)
#define SSL_CTX_set_options (Api().SSL_CTX_set_options)
#define SSL_new (Api().SSL_new)
#define SSL_free (Api().SSL_free)
#define SSL_ctrl (Api().SSL_ctrl)
#define SSL_set_hostflags (Api().SSL_set_hostflags)
#define SSL_set1_host (Api().SSL_set1_host)
#define SSL_get0_param (Api().SSL_get0_param)
#define SSL_set_bio (Api().SSL_set_bio)
#define SSL_connect (Api().SSL_connect)
#define SSL_get_error (Api().SSL_get_error)
#define SSL_get_verify_result (Api().SSL_get_verify_result)
#define SSL_get_version (Api().SSL_get_version)
#define SSL_is_init_finished (Api().SSL_is_init_finished)
#define SSL_read_ex (Api().SSL_read_ex)
#define SSL_write_ex (Api().SSL_write_ex)
#define SSL_shutdown (Api().SSL_shutdown)
#define X509_VERIFY_PARAM_set1_ip_asc (Api().X509_VERIFY_PARAM_set1_ip_asc)
#define X509_verify_cert_error_string (Api().X509_verify_cert_error_string)
#define ERR_peek_error (Api().ERR_peek_error)
#define ERR_error_string_n (Api().ERR_error_string_n)
#define ERR_reason_error_string (Api().ERR_reason_error_string)
#define ERR_clear_error (Api().ERR_clear_error)
#define BIO_new (Api().BIO_new)
#define BIO_ctrl (Api().BIO_ctrl)
#define BIO_int_ctrl (Api().BIO_int_ctrl)
#define BIO_set_flags (Api().BIO_set_flags)
#define BIO_clear_flags (Api().BIO_clear_flags)
#define BIO_s_socket (Api().BIO_s_socket)
#define BIO_get_new_index (Api().BIO_get_new_index)
#define BIO_meth_new (Api().BIO_meth_new)
#define BIO_meth_set_write (Api().BIO_meth_set_write)
#define BIO_meth_set_read (Api().BIO_meth_set_read)
#define BIO_meth_set_puts (Api().BIO_meth_set_puts)
#define BIO_meth_set_ctrl (Api().BIO_meth_set_ctrl)
#define BIO_meth_get_ctrl (Api().BIO_meth_get_ctrl)
#define BIO_meth_set_create (Api().BIO_meth_set_create)
#define BIO_meth_get_create (Api().BIO_meth_get_create)
#define BIO_meth_set_destroy (Api().BIO_meth_set_destroy)
#define BIO_meth_get_destroy (Api().BIO_meth_get_destroy)

namespace aurivo {
namespace {

// Reached only once the handshake has found the library loaded: every call
// after that works on a session, which exists only from then on.
const OpenSslApi& Api() { return OpenSsl().api; }

using Clock = std::chrono::steady_clock;

SSL* AsSsl(void* ssl) { return static_cast<SSL*>(ssl); }

// A negative ms passes -1 (no limit) straight to the wait; otherwise the time left is rounded up,
// so 1500.2 ms left gives 1501 and a passed deadline gives 0.
int32_t Remaining(int32_t ms, Clock::time_point deadline) {
  if (ms < 0) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int32_t>(left) : 0;
}

// A negative ms only yields a usable time point here; Remaining never reads the deadline in that
// case.
Clock::time_point DeadlineAfter(int32_t ms) { return Clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms); }

// Sixteen bytes holds an IPv6 address. The answer chooses between address matching and name
// matching plus SNI.
bool IsAddressLiteral(const std::string& host) {
  unsigned char bytes[16];
  return inet_pton(AF_INET, host.c_str(), bytes) == 1 || inet_pton(AF_INET6, host.c_str(), bytes) == 1;
}

// The first queued OpenSSL error as text, or `fallback`; the queue is left empty.
std::string TakeErrorText(const char* fallback) {
  const unsigned long code = ERR_peek_error();
  std::string text = fallback;
  if (code != 0) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    const char* reason = ERR_reason_error_string(code);
    // The short reason string is preferred; the full formatted code is used only when OpenSSL has
    // no reason text.
    text = reason ? reason : buffer;
  }
  ERR_clear_error();
  return text;
}

// A context made afresh for each connection, so the trust store follows
// SSL_CERT_FILE and SSL_CERT_DIR as they are now; loading them costs far
// less than the handshake it serves.
SSL_CTX* NewClientContext() {
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  if (!context) return nullptr;
  // Both a TLS 1.2 minimum and the default trust locations must be accepted, or the context is
  // freed and no session can be made.
  const bool ready = SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) == 1 &&
                     SSL_CTX_set_default_verify_paths(context) == 1;
  if (!ready) {
    SSL_CTX_free(context);
    return nullptr;
  }
  // With no callback, a chain that fails verification fails the handshake; Handshake then reads
  // the stored verify result to report why.
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
  // A peer that closes without the closing alert ends the stream like one
  // that sends it; HTTP bodies without a length end that way.
  SSL_CTX_set_options(context, SSL_OP_IGNORE_UNEXPECTED_EOF | SSL_OP_NO_COMPRESSION);
  // A read that only consumed a non-application record retries inside OpenSSL instead of returning
  // a want-read at once.
  SSL_CTX_set_mode(context, SSL_MODE_AUTO_RETRY);
  return context;
}

// OpenSSL's own socket BIO writes with write(), which raises SIGPIPE when
// the peer is gone; this one sends with MSG_NOSIGNAL instead.
int BioWrite(BIO* bio, const char* data, int length) {
  // Stale retry flags are cleared first so that a hard error is not taken as "try again".
  BIO_clear_retry_flags(bio);
  ssize_t n;
  do {
    n = ::send(static_cast<int>(BIO_get_fd(bio, nullptr)), data, static_cast<size_t>(length), MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  // Only EAGAIN sets the retry flag, so SSL_get_error reports WANT_WRITE and WaitFor waits; any
  // other error leaves it clear and surfaces as SSL_ERROR_SYSCALL.
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) BIO_set_retry_write(bio);
  return static_cast<int>(n);
}

int BioRead(BIO* bio, char* data, int length) {
  BIO_clear_retry_flags(bio);
  ssize_t n;
  do {
    n = ::recv(static_cast<int>(BIO_get_fd(bio, nullptr)), data, static_cast<size_t>(length), 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) BIO_set_retry_read(bio);
  // The end of the stream, as the record layer asks BIO_eof() about it.
  if (n == 0) BIO_set_flags(bio, BIO_FLAGS_IN_EOF);
  return static_cast<int>(n);
}

int BioPuts(BIO* bio, const char* text) { return BioWrite(bio, text, static_cast<int>(std::strlen(text))); }

// The rest (descriptor get/set, flush, EOF) is the socket BIO's own.
BIO_METHOD* SocketMethod() {
  // Built once on first use. It stays null if BIO_meth_new fails, which Handshake checks before
  // use, and it is never freed.
  static BIO_METHOD* method = [] {
    BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR,
                                    "aurivo socket");
    const BIO_METHOD* base = BIO_s_socket();
    if (made) {
      BIO_meth_set_write(made, BioWrite);
      BIO_meth_set_read(made, BioRead);
      BIO_meth_set_puts(made, BioPuts);
      // The socket BIO's own ctrl is reused so that BIO_set_fd and BIO_get_fd still store and
      // return the descriptor.
      BIO_meth_set_ctrl(made, BIO_meth_get_ctrl(base));
      BIO_meth_set_create(made, BIO_meth_get_create(base));
      BIO_meth_set_destroy(made, BIO_meth_get_destroy(base));
    }
    return made;
  }();
  return method;
}

}  // namespace

LTlsStream::~LTlsStream() { Close(); }

std::string LTlsStream::Protocol() const { return ssl_ ? SSL_get_version(AsSsl(ssl_)) : ""; }

// SSL_get_error reads this thread's error queue, so this must follow the failing call directly;
// the callers clear the queue before each call for that reason.
SocketIo LTlsStream::WaitFor(int status, int32_t ms, const LCancel& cancel) {
  const int error = SSL_get_error(AsSsl(ssl_), status);
  if (error == SSL_ERROR_WANT_READ) return socket_->WaitReady(false, ms, cancel);
  if (error == SSL_ERROR_WANT_WRITE) return socket_->WaitReady(true, ms, cancel);
  if (error == SSL_ERROR_ZERO_RETURN) return SocketIo::Closed;
  return SocketIo::Failed;
}

TlsHandshake LTlsStream::Handshake(LSocket& socket, const std::string& host, int32_t ms, const LCancel& cancel) {
  // Closing first drops any earlier session, so a stream can run a second handshake.
  Close();
  error_.clear();
  if (!socket.IsOpen()) {
    error_ = "not connected";
    return TlsHandshake::ConnectionFailed;
  }
  // The library is checked before any Api() call, since the table is only usable once it has
  // loaded.
  if (const OpenSslLoad& library = OpenSsl(); !library.loaded) {
    error_ = library.error;
    return TlsHandshake::ProtocolFailed;
  }
  ERR_clear_error();
  SSL_CTX* context = NewClientContext();
  SSL* ssl = context ? SSL_new(context) : nullptr;
  // SSL_new takes its own reference, so the session is left as the context's only owner; a null
  // context is a no-op for SSL_CTX_free.
  SSL_CTX_free(context);  // the session holds its own reference
  if (!ssl) {
    error_ = TakeErrorText("cannot set up TLS (trust store or library)");
    return TlsHandshake::ProtocolFailed;
  }
  // The session is stored before the later checks so that Close on a failure frees it along with
  // its BIO.
  ssl_ = ssl;
  socket_ = &socket;
  // A wildcard must be a whole label: "*.example.com" matches "a.example.com", but
  // "f*.example.com" matches nothing.
  SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  const bool literal = IsAddressLiteral(host);
  const bool named = literal ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) == 1
                             : SSL_set1_host(ssl, host.c_str()) == 1 && SSL_set_tlsext_host_name(ssl, host.c_str()) == 1;
  BIO* bio = SocketMethod() ? BIO_new(SocketMethod()) : nullptr;
  if (bio) {
    // BIO_NOCLOSE keeps the descriptor open when the session frees the BIO; the LSocket still owns
    // it.
    BIO_set_fd(bio, socket.Handle(), BIO_NOCLOSE);
    SSL_set_bio(ssl, bio, bio);  // the session owns it from here
  }
  if (!named || !bio) {
    error_ = TakeErrorText("bad host name");
    Close();
    return TlsHandshake::ProtocolFailed;
  }

  // One deadline covers the whole handshake. With ms 5000, a wait that starts 3200 ms in is given
  // 1800 ms.
  const auto deadline = DeadlineAfter(ms);
  for (;;) {
    const int status = SSL_connect(ssl);
    if (status == 1) return TlsHandshake::Done;
    const int error = SSL_get_error(ssl, status);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
      const SocketIo wait = WaitFor(status, Remaining(ms, deadline), cancel);
      if (wait == SocketIo::Done) continue;
      Close();
      if (wait == SocketIo::Cancelled) return TlsHandshake::Cancelled;
      if (wait == SocketIo::TimedOut) {
        error_ = "the TLS handshake timed out";
        return TlsHandshake::TimedOut;
      }
      error_ = "the connection failed during the TLS handshake";
      return TlsHandshake::ConnectionFailed;
    }
    // The verify result is checked first, because a rejected certificate also makes SSL_connect
    // fail with a generic error.
    const long verify = SSL_get_verify_result(ssl);
    TlsHandshake result = TlsHandshake::ProtocolFailed;
    if (verify != X509_V_OK) {
      error_ = X509_verify_cert_error_string(verify);
      ERR_clear_error();
      result = TlsHandshake::VerificationFailed;
    } else if (error == SSL_ERROR_SYSCALL || error == SSL_ERROR_ZERO_RETURN ||
               ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
      error_ = TakeErrorText("the peer closed the connection during the TLS handshake");
      result = TlsHandshake::ConnectionFailed;
    } else {
      error_ = TakeErrorText("TLS handshake failed");
    }
    Close();
    return result;
  }
}

// Unlike the handshake, ms bounds each wait rather than the whole send, so a slow peer can stretch
// the total. A close seen while writing counts as a failure.
SocketIo LTlsStream::Send(std::span<const uint8_t> bytes, int32_t ms, const LCancel& cancel) {
  if (!ssl_) return SocketIo::Failed;
  if (cancel.Requested()) return SocketIo::Cancelled;
  size_t sent = 0;
  while (sent < bytes.size()) {
    ERR_clear_error();
    size_t written = 0;
    const int status = SSL_write_ex(AsSsl(ssl_), bytes.data() + sent, bytes.size() - sent, &written);
    if (status == 1) {
      sent += written;
      continue;
    }
    const SocketIo wait = WaitFor(status, ms, cancel);
    if (wait == SocketIo::Closed) return SocketIo::Failed;
    if (wait != SocketIo::Done) return wait;
  }
  return SocketIo::Done;
}

// Done always comes with at least one byte. A clean close maps to Closed through
// SSL_ERROR_ZERO_RETURN, and an empty buffer is refused as Failed.
SocketIo LTlsStream::ReceiveSome(std::span<uint8_t> buffer, size_t* received, int32_t ms, const LCancel& cancel) {
  *received = 0;
  if (!ssl_ || buffer.empty()) return SocketIo::Failed;
  const auto deadline = DeadlineAfter(ms);
  for (;;) {
    ERR_clear_error();
    const int status = SSL_read_ex(AsSsl(ssl_), buffer.data(), buffer.size(), received);
    if (status == 1) return SocketIo::Done;
    *received = 0;
    const SocketIo wait = WaitFor(status, Remaining(ms, deadline), cancel);
    if (wait != SocketIo::Done) return wait;
  }
}

void LTlsStream::Close() {
  if (ssl_) {
    ERR_clear_error();
    // The socket is non-blocking, so this sends the alert if it fits and
    // never waits for the peer's.
    if (SSL_is_init_finished(AsSsl(ssl_))) SSL_shutdown(AsSsl(ssl_));
    SSL_free(AsSsl(ssl_));
    // The queue is emptied again so that errors left by shutdown do not show up in the next
    // SSL_get_error on this thread.
    ERR_clear_error();
  }
  // Resetting both pointers makes a second Close, or one with no session, do nothing more, and
  // makes Send and ReceiveSome return Failed.
  ssl_ = nullptr;
  socket_ = nullptr;
}

}  // namespace aurivo
