#!/usr/bin/env python3
"""HTTP(S) servers and a CONNECT proxy on 127.0.0.1 for tests and benches.

  http_fakes.py server FOLDER [--tls CERT KEY]
  http_fakes.py proxy FOLDER [--forward PORT]

Each writes its port to FOLDER/port once it listens, appends the first line
of every request (or CONNECT) to FOLDER/requests.log, and ends when its
standard input ends, so it never outlives the test that started it.

The proxy takes CONNECT only; with --forward every tunnel leads to
127.0.0.1:PORT whatever it names, so a test can name a target the client
cannot reach directly.

The server answers by path (any method unless said otherwise):
  /bytes/N           N pattern bytes (i % 251) with a Content-Length
  /nolength/N        the same without a length, then closes (HTTP/1.0 style)
  /chunked           "abcd" as one chunk of 4, then the last chunk
  /chunked-many      "hello, chunked world" in several chunks with an
                     extension and a trailer
  /huge-chunk        a chunk size of 10 GB, then endless bytes
  /endless-header    a status line, then header lines without end
  /redirect/N        302 to /redirect/N-1; /redirect/0 goes to /bytes/1000
  /loop              302 to itself
  /p/q/r             302 with the relative location ../a/b
  /p/a/b             "pab"
  /status/NNN        that status with the body "status NNN"
  /slow              answers nothing for 60 s
  /lines             HTTP/1.1 200 without length: "a\\nb\\n\\nc", then closes
  /continue          100 Continue, then 201 with "ok"
  /echo              the request's own bytes (head and body) as the body
  /sink              reads the body; answers "LENGTH SHA256" (/sink?fast: no hash)
"""
import hashlib
import os
import socket
import ssl
import sys
import threading
import time

PATTERN = bytes(i % 251 for i in range(251 * 4096))


def write_port(folder, port):
    tmp = os.path.join(folder, 'port.tmp')
    with open(tmp, 'w') as f:
        f.write(str(port))
    os.rename(tmp, os.path.join(folder, 'port'))


log_lock = threading.Lock()


def log(folder, line):
    with log_lock:
        with open(os.path.join(folder, 'requests.log'), 'a') as f:
            f.write(line + '\n')


def read_head(conn):
    data = b''
    while b'\r\n\r\n' not in data:
        d = conn.recv(65536)
        if not d:
            return None, b''
        data += d
        if len(data) > 1 << 20:
            return None, b''
    head, rest = data.split(b'\r\n\r\n', 1)
    return head + b'\r\n\r\n', rest


def content_length(head):
    for line in head.split(b'\r\n')[1:]:
        name, _, value = line.partition(b':')
        if name.strip().lower() == b'content-length':
            return int(value.strip())
    return 0


def read_body(conn, rest, length, hasher=None):
    got = len(rest)
    if hasher:
        hasher.update(rest)
    body = bytearray(rest) if hasher is None else None
    buf = bytearray(1 << 20)
    view = memoryview(buf)
    while got < length:
        n = conn.recv_into(view, min(len(buf), length - got))
        if n == 0:
            break
        got += n
        if hasher:
            hasher.update(view[:n])
        elif body is not None:
            body += view[:n]
    return got, bytes(body) if body is not None else b''


def send_pattern(conn, n):
    while n > 0:
        piece = PATTERN[:min(n, len(PATTERN))]
        conn.sendall(piece)
        n -= len(piece)


def answer(conn, status, body, extra=b''):
    reason = {200: b'OK', 201: b'Created', 302: b'Found', 404: b'Not Found'}.get(status, b'Status')
    conn.sendall(b'HTTP/1.1 %d %s\r\nContent-Length: %d\r\n%s\r\n' % (status, reason, len(body), extra) + body)


def serve(conn, folder):
    head, rest = read_head(conn)
    if head is None:
        return
    first = head.split(b'\r\n', 1)[0].decode('latin-1')
    log(folder, first)
    parts = first.split(' ')
    path = parts[1] if len(parts) > 1 else '/'
    length = content_length(head)
    query = ''
    if '?' in path:
        path, query = path.split('?', 1)
    if path == '/sink':
        hasher = None if query == 'fast' else hashlib.sha256()
        got, _ = read_body(conn, rest, length, hasher)
        answer(conn, 200, b'%d %s' % (got, (hasher.hexdigest() if hasher else '-').encode()))
        return
    _, body = read_body(conn, rest, length)
    if path == '/echo':
        answer(conn, 200, head + body)
    elif path.startswith('/bytes/'):
        n = int(path[7:])
        conn.sendall(b'HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n' % n)
        send_pattern(conn, n)
    elif path.startswith('/nolength/'):
        conn.sendall(b'HTTP/1.0 200 OK\r\n\r\n')
        send_pattern(conn, int(path[10:]))
    elif path == '/chunked':
        conn.sendall(b'HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n0\r\n\r\n')
    elif path == '/chunked-many':
        conn.sendall(b'HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n'
                     b'5;name=value\r\nhello\r\n2\r\n, \r\nE\r\nchunked world!\r\n'
                     b'0\r\nX-Trailer: yes\r\n\r\n')
    elif path == '/huge-chunk':
        conn.sendall(b'HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2540BE400\r\n')
        while True:
            conn.sendall(PATTERN)
    elif path == '/endless-header':
        conn.sendall(b'HTTP/1.1 200 OK\r\n')
        line = b'X-Filler: ' + b'a' * 1000 + b'\r\n'
        while True:
            conn.sendall(line * 64)
    elif path.startswith('/redirect/'):
        n = int(path[10:])
        target = b'/bytes/1000' if n == 0 else b'/redirect/%d' % (n - 1)
        answer(conn, 302, b'moved', b'Location: ' + target + b'\r\n')
    elif path == '/loop':
        answer(conn, 302, b'', b'Location: /loop\r\n')
    elif path == '/p/q/r':
        answer(conn, 302, b'', b'Location:  ../a/b\r\n')
    elif path == '/p/a/b':
        answer(conn, 200, b'pab')
    elif path.startswith('/status/'):
        status = int(path[8:])
        answer(conn, status, b'status %d' % status)
    elif path == '/slow':
        time.sleep(60)
    elif path == '/lines':
        conn.sendall(b'HTTP/1.1 200 OK\r\n\r\na\nb\n\nc')
    elif path == '/continue':
        conn.sendall(b'HTTP/1.1 100 Continue\r\n\r\n')
        answer(conn, 201, b'ok')
    else:
        answer(conn, 404, b'no such path')


def handle(conn, folder, context):
    try:
        if context:
            conn = context.wrap_socket(conn, server_side=True)
        serve(conn, folder)
    except (OSError, ssl.SSLError, ValueError):
        pass
    finally:
        try:
            conn.close()
        except OSError:
            pass


def pipe(source, target):
    try:
        while True:
            d = source.recv(1 << 20)
            if not d:
                break
            target.sendall(d)
    except OSError:
        pass
    finally:
        try:
            target.shutdown(socket.SHUT_WR)
        except OSError:
            pass


def tunnel(conn, folder, forward):
    try:
        head, rest = read_head(conn)
        if head is None:
            return
        first = head.split(b'\r\n', 1)[0].decode('latin-1')
        log(folder, first)
        parts = first.split(' ')
        if len(parts) < 3 or parts[0] != 'CONNECT':
            conn.sendall(b'HTTP/1.0 405 Method Not Allowed\r\n\r\n')
            return
        host, _, port = parts[1].rpartition(':')
        try:
            target = ('127.0.0.1', forward) if forward else (host.strip('[]'), int(port))
            upstream = socket.create_connection(target, timeout=10)
            upstream.settimeout(None)
        except OSError:
            conn.sendall(b'HTTP/1.0 502 Bad Gateway\r\n\r\n')
            return
        conn.sendall(b'HTTP/1.0 200 Connection established\r\nProxy-Agent: fake\r\n\r\n')
        if rest:
            upstream.sendall(rest)
        back = threading.Thread(target=pipe, args=(upstream, conn), daemon=True)
        back.start()
        pipe(conn, upstream)
        back.join()
        upstream.close()
    except OSError:
        pass
    finally:
        conn.close()


def main():
    mode, folder = sys.argv[1], sys.argv[2]
    context = None
    forward = int(sys.argv[4]) if mode == 'proxy' and len(sys.argv) >= 5 and sys.argv[3] == '--forward' else 0
    if mode == 'server' and len(sys.argv) >= 6 and sys.argv[3] == '--tls':
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[4], sys.argv[5])
    # The test holds our standard input open: when it ends, however it ends, so do we.
    threading.Thread(target=lambda: (sys.stdin.buffer.read(), os._exit(0)), daemon=True).start()
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(('127.0.0.1', 0))
    listener.listen(64)
    write_port(folder, listener.getsockname()[1])
    while True:
        conn, _ = listener.accept()
        if mode == 'proxy':
            threading.Thread(target=tunnel, args=(conn, folder, forward), daemon=True).start()
        else:
            threading.Thread(target=handle, args=(conn, folder, context), daemon=True).start()


if __name__ == '__main__':
    main()
