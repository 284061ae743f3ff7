// A Logvault recording server for tests: a python3 process listening on a
// loopback address. For each connection N it stores the 66-byte greeting in
// connN.greeting, answers (0x3C and the status, or the raw bytes asked for,
// after an optional delay), stores everything received after the greeting in
// connN.bin as it arrives, and writes connN.closed when the connection has
// ended. Options: close the connection after K frame messages; listen on
// IPv6; listen on a fixed port. It ends with the test process.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/Process.h"
#include "support/TempDir.h"

namespace aurivo::test {

inline constexpr const char* kLogvaultPeerScript = R"PY(
import argparse, os, socket, sys, threading, time
# The test holds our standard input open: when it ends, however it ends, so do we.
threading.Thread(target=lambda: (sys.stdin.buffer.read(), os._exit(0)), daemon=True).start()
p = argparse.ArgumentParser()
p.add_argument('folder')
p.add_argument('--answer', default='3c00')   # hex bytes; 'none' answers nothing
p.add_argument('--delay', type=float, default=0.0)
p.add_argument('--close-after', type=int, default=-1)
p.add_argument('--ipv6', action='store_true')
p.add_argument('--port', type=int, default=0)
a = p.parse_args()
family = socket.AF_INET6 if a.ipv6 else socket.AF_INET
listener = socket.socket(family, socket.SOCK_STREAM)
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
try:
    listener.bind(('::1' if a.ipv6 else '127.0.0.1', a.port))
except OSError:
    open(os.path.join(a.folder, 'port.tmp'), 'w').write('0')
    os.rename(os.path.join(a.folder, 'port.tmp'), os.path.join(a.folder, 'port'))
    sys.exit(1)
listener.listen(8)
open(os.path.join(a.folder, 'port.tmp'), 'w').write(str(listener.getsockname()[1]))
os.rename(os.path.join(a.folder, 'port.tmp'), os.path.join(a.folder, 'port'))
n = 0
while True:
    c, _ = listener.accept()
    n += 1
    base = os.path.join(a.folder, 'conn%d' % n)
    greeting = b''
    while len(greeting) < 66:
        d = c.recv(66 - len(greeting))
        if not d:
            break
        greeting += d
    with open(base + '.greeting.tmp', 'wb') as f:
        f.write(greeting)
    os.rename(base + '.greeting.tmp', base + '.greeting')
    time.sleep(a.delay)
    if a.answer != 'none':
        try:
            c.sendall(bytes.fromhex(a.answer))
        except OSError:
            pass
    total = 0
    received = b''
    with open(base + '.bin', 'wb') as f:
        while True:
            try:
                d = c.recv(65536)
            except OSError:
                break
            if not d:
                break
            if a.close_after >= 0 and len(received) >= 2:
                limit = 2 + received[1] + 35 * a.close_after
                d = d[:max(0, limit - total)]
            received += d
            total += len(d)
            f.write(d)
            f.flush()
            if a.close_after >= 0 and len(received) >= 2 and total >= 2 + received[1] + 35 * a.close_after:
                break
    c.close()
    with open(base + '.closed', 'w') as f:
        f.write(str(total))
)PY";

class LogvaultPeer {
public:
  // `options`: the script's options, e.g. {"--answer", "3c03"}.
  explicit LogvaultPeer(std::vector<std::string> options = {}) {
    const std::string script = dir_.File("peer.py");
    std::ofstream(script) << kLogvaultPeerScript;
    std::vector<std::string> arguments = {"/usr/bin/python3", script, dir_.Path()};
    arguments.insert(arguments.end(), options.begin(), options.end());
    if (!process_.Start(arguments, 4096, LChildOutput::kCapture)) return;
    port_ = WaitForPortFile(dir_.File("port"), 5000);
  }
  ~LogvaultPeer() { process_.Kill(); }

  // 0 when the peer could not listen (python3 missing, the port taken).
  [[nodiscard]] int Port() const { return port_ > 0 ? port_ : 0; }
  [[nodiscard]] std::string Address() const { return "127.0.0.1:" + std::to_string(Port()); }

  [[nodiscard]] bool HasConnection(int n) const { return Exists(File(n, "greeting")); }
  [[nodiscard]] bool Closed(int n) const { return Exists(File(n, "closed")); }
  [[nodiscard]] std::vector<uint8_t> Greeting(int n) const { return Bytes(File(n, "greeting")); }
  // Everything connection `n` received after the greeting.
  [[nodiscard]] std::vector<uint8_t> Received(int n) const { return Bytes(File(n, "bin")); }

  // Waits until `done()` holds, up to `ms`.
  template <class Condition>
  static bool WaitUntil(Condition done, int ms = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

private:
  [[nodiscard]] std::string File(int n, const char* kind) const {
    return dir_.File("conn" + std::to_string(n) + "." + kind);
  }
  static bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }
  static std::vector<uint8_t> Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  TempDir dir_;
  LProcess process_;
  int port_ = 0;
};

// The messages of one connection after the greeting: the name, then the
// 33-byte GSM frames. False when the bytes do not follow the layout.
struct LogvaultStream {
  std::string name;
  std::vector<std::vector<uint8_t>> frames;
  bool ok = false;
};

inline LogvaultStream ParseLogvaultStream(const std::vector<uint8_t>& bytes) {
  LogvaultStream stream;
  if (bytes.size() < 2 || bytes[0] != 0xFF || bytes.size() < 2u + bytes[1]) return stream;
  stream.name.assign(bytes.begin() + 2, bytes.begin() + 2 + bytes[1]);
  size_t at = 2u + bytes[1];
  while (at + 35 <= bytes.size()) {
    if (bytes[at] != 0x80 || bytes[at + 1] != 0x21) return stream;
    stream.frames.emplace_back(bytes.begin() + static_cast<ptrdiff_t>(at) + 2,
                               bytes.begin() + static_cast<ptrdiff_t>(at) + 35);
    at += 35;
  }
  stream.ok = at == bytes.size();
  return stream;
}

}  // namespace aurivo::test
