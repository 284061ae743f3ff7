#!/usr/bin/env python3
"""Local fakes of the three cloud storages' HTTP APIs for tests and benches.

  cloud_fakes.py FOLDER CERT KEY

One HTTPS server on 127.0.0.1 answers the Dropbox, Google and Microsoft
paths alike (the program's host settings all point at it). It writes its
port to FOLDER/port, appends one JSON line per request to FOLDER/log.jsonl
(method, path, query, headers, the Dropbox-API-Arg, a JSON or form body,
the body length) and ends when its standard input ends.

Stored files go under FOLDER/store/{dropbox,drive,onedrive}; Drive files are
named by id, with FOLDER/store/drive/ID.json holding their metadata.

Access tokens that begin with "good-" are accepted; refresh tokens that
begin with "refresh-" refresh. Each authorization page answers 302 to the
program's redirect address with that address as the body too.

Faults: FOLDER/faults.json, re-read when it changes, is a list of rules
  {"path": PREFIX, "times": N (default 1), and one of
   "status": CODE [, "body": TEXT]     answer that instead (after reading the body)
   "malformed": true                  answer 200 with a body that is not JSON
   "lose_session": true               forget every upload session first
   "short": true                      store and report one byte less}
The checks of what the program must send answer 400 with a text naming the
broken rule, so a test sees them as failures.
"""
import hashlib
import json
import os
import socket
import ssl
import sys
import threading
import urllib.parse

BOUNDARY = 'OrvelGoogleDriveBoundaryABCDEF123456'
DRIVE_FOLDER = 'application/vnd.google-apps.folder'
DRIVE_SCOPE = 'https://www.googleapis.com/auth/drive.file'
MS_SCOPES = 'https://graph.microsoft.com/user.read https://graph.microsoft.com/files.readwrite'
DROPBOX_CHUNK = 157286400

lock = threading.Lock()
state = {'counter': 0, 'dropbox_sessions': {}, 'onedrive_sessions': {}, 'faults': [], 'faults_mtime': None}
FOLDER = ''
PORT = 0


class Bad(Exception):
    pass


def next_id(prefix):
    with lock:
        state['counter'] += 1
        return '%s%d' % (prefix, state['counter'])


def log(entry):
    with lock:
        with open(os.path.join(FOLDER, 'log.jsonl'), 'a') as f:
            f.write(json.dumps(entry) + '\n')


def take_fault(path):
    name = os.path.join(FOLDER, 'faults.json')
    with lock:
        try:
            mtime = os.stat(name).st_mtime_ns
        except OSError:
            mtime = None
        if mtime != state['faults_mtime']:
            state['faults_mtime'] = mtime
            state['faults'] = []
            if mtime is not None:
                with open(name) as f:
                    state['faults'] = json.load(f)
        for rule in state['faults']:
            if path.startswith(rule['path']) and rule.get('times', 1) > 0:
                rule['times'] = rule.get('times', 1) - 1
                return rule
    return None


class Request:
    def __init__(self, conn):
        self.conn = conn
        data = b''
        while b'\r\n\r\n' not in data:
            d = conn.recv(65536)
            if not d:
                raise OSError('closed')
            data += d
        head, self.rest = data.split(b'\r\n\r\n', 1)
        lines = head.decode('latin-1').split('\r\n')
        self.method, target, self.version = lines[0].split(' ', 2)
        self.path, _, self.query = target.partition('?')
        self.path = urllib.parse.unquote(self.path)
        self.params = dict(urllib.parse.parse_qsl(self.query, keep_blank_values=True))
        self.headers = {}
        for line in lines[1:]:
            name, _, value = line.partition(':')
            self.headers[name.strip().lower()] = value.strip()
        self.length = int(self.headers.get('content-length', '0'))
        self.body_read = False

    def body(self):
        self.body_read = True
        data = bytearray(self.rest)
        while len(data) < self.length:
            d = self.conn.recv(min(1 << 20, self.length - len(data)))
            if not d:
                break
            data += d
        return bytes(data)

    def body_to(self, out, skip_last=0):
        """Streams the body into the file `out`; returns the bytes received."""
        self.body_read = True
        got = len(self.rest)
        out.write(self.rest)
        buf = bytearray(1 << 20)
        view = memoryview(buf)
        while got < self.length:
            n = self.conn.recv_into(view, min(len(buf), self.length - got))
            if n == 0:
                break
            out.write(view[:n])
            got += n
        return got

    def drain(self):
        if not self.body_read:
            self.body_read = True
            got = len(self.rest)
            buf = bytearray(1 << 20)
            while got < self.length:
                n = self.conn.recv_into(buf, min(len(buf), self.length - got))
                if n == 0:
                    break
                got += n

    def bearer(self):
        value = self.headers.get('authorization', '')
        return value[7:] if value.startswith('Bearer ') else ''


def send(conn, status, body, extra=''):
    if isinstance(body, (dict, list)):
        body = json.dumps(body)
        extra += 'Content-Type: application/json\r\n'
    if isinstance(body, str):
        body = body.encode()
    conn.sendall(('HTTP/1.1 %d X\r\nContent-Length: %d\r\nConnection: close\r\n%s\r\n' %
                  (status, len(body), extra)).encode() + body)


def store(*parts):
    path = os.path.join(FOLDER, 'store', *parts)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    return path


def require(condition, text):
    if not condition:
        raise Bad(text)


# --- Dropbox ---

def dropbox_path(path):
    require(path.startswith('/'), 'path must begin with /')
    return store('dropbox', path.lstrip('/'))


def dropbox_meta(path, local):
    size = os.path.getsize(local)
    with open(local, 'rb') as f:
        rev = hashlib.sha1(f.read(1 << 16)).hexdigest()[:9] + '%x' % size
    return {'name': os.path.basename(path), 'path_display': path, 'id': 'id:' + path, 'rev': rev, 'size': size}


def check_mode(arg, commit):
    mode = arg.get('mode')
    if mode == 'overwrite':
        expected = {'path', 'mode'} | ({'autorename', 'mute'} if commit else set())
    else:
        require(mode == 'add' or (isinstance(mode, dict) and mode.get('.tag') == 'update' and mode.get('update')),
                'mode must be add, overwrite or an update object')
        require(arg.get('autorename') is False, 'autorename must be false')
        expected = {'path', 'mode', 'autorename'} | ({'mute'} if commit else set())
    require(set(arg) == expected, 'unexpected members %s' % sorted(arg))
    if commit:
        require(arg.get('mute') is False and ('autorename' not in arg or arg['autorename'] is False), 'commit flags')


def dropbox_commit(req, arg, source, short):
    local = dropbox_path(arg['path'])
    mode = arg['mode']
    if os.path.exists(local):
        if mode == 'add':
            os.unlink(source)
            return 409, {'error_summary': 'path/conflict/file/..'}
        if isinstance(mode, dict) and dropbox_meta(arg['path'], local)['rev'] != mode['update']:
            os.unlink(source)
            return 409, {'error_summary': 'path/conflict/file/..'}
    if short:
        with open(source, 'r+b') as f:
            f.truncate(max(os.path.getsize(source) - 1, 0))
    os.replace(source, local)
    return 200, dropbox_meta(arg['path'], local)


def dropbox(req, entry, fault):
    if req.path == '/oauth2/authorize':
        p = req.params
        require(p.get('response_type') == 'token' and p.get('client_id') and
                p.get('redirect_uri') == 'orvel.aurivo:dropboxauth', 'authorize query')
        target = 'orvel.aurivo:dropboxauth#access_token=%s&token_type=bearer&uid=1' % next_id('good-dropbox-')
        return 302, target, 'Location: %s\r\n' % target
    if not req.bearer().startswith('good-'):
        return 401, {'error_summary': 'expired_access_token/'}
    if req.path.startswith('/2/files/list_folder'):
        require(req.headers.get('content-type') == 'application/json', 'list content type')
        body = json.loads(req.body())
        if req.path.endswith('/continue'):
            folder, start = body['cursor'].split('|')
            start = int(start)
        else:
            folder, start = body['path'], 0
        require(folder == '' or folder.startswith('/'), 'list path')
        base = store('dropbox', folder.lstrip('/'), 'x')[:-2]
        names = sorted(os.listdir(base)) if os.path.isdir(base) else []
        entries = []
        for name in names[start:start + 2]:
            path = folder + '/' + name
            local = os.path.join(base, name)
            if os.path.isdir(local):
                entries.append({'.tag': 'folder', 'name': name, 'path_display': path, 'id': 'id:' + path})
            else:
                entries.append(dict(dropbox_meta(path, local), **{'.tag': 'file'}))
        more = start + 2 < len(names)
        return 200, {'entries': entries, 'cursor': '%s|%d' % (folder, start + 2), 'has_more': more}
    require(req.headers.get('content-type') == 'application/octet-stream', 'content type')
    raw = req.headers.get('dropbox-api-arg', '')
    require(all(ord(c) < 128 for c in raw), 'Dropbox-API-Arg must be ASCII')
    arg = json.loads(raw)
    entry['arg'] = arg
    short = bool(fault and fault.get('short'))
    if req.path == '/2/files/upload':
        check_mode(arg, False)
        require(req.length <= DROPBOX_CHUNK, 'single upload over 150 MiB')
        source = store('tmp', next_id('up-'))
        with open(source, 'wb') as f:
            got = req.body_to(f)
        require(got == req.length, 'short body')
        return dropbox_commit(req, arg, source, short)
    if req.path == '/2/files/upload_session/start':
        require(arg == {'close': False}, 'start argument')
        session = next_id('session-')
        source = store('tmp', session)
        with open(source, 'wb') as f:
            req.body_to(f)
        with lock:
            state['dropbox_sessions'][session] = source
        return 200, {'session_id': session}
    cursor = arg.get('cursor', {})
    require(set(cursor) == {'session_id', 'offset'}, 'cursor members')
    with lock:
        source = state['dropbox_sessions'].get(cursor['session_id'])
    if source is None:
        return 409, {'error_summary': 'lookup_failed/not_found/..'}
    if os.path.getsize(source) != cursor['offset']:
        return 409, {'error_summary': 'lookup_failed/incorrect_offset/..'}
    with open(source, 'ab') as f:
        req.body_to(f)
    if req.path == '/2/files/upload_session/append_v2':
        require(set(arg) == {'cursor', 'close'} and arg['close'] is False, 'append argument')
        return 200, 'null'
    require(req.path == '/2/files/upload_session/finish', 'no such path')
    require(set(arg) == {'cursor', 'commit'}, 'finish argument')
    check_mode(arg['commit'], True)
    with lock:
        state['dropbox_sessions'].pop(cursor['session_id'], None)
    return dropbox_commit(req, arg['commit'], source, short)


# --- Google ---

def token_answer(prefix, scope, refresh):
    answer = {'access_token': next_id('good-%s-' % prefix), 'expires_in': 3599, 'token_type': 'Bearer',
              'scope': scope}
    if refresh:
        answer['refresh_token'] = 'refresh-%s' % prefix
    return answer


def oauth_token(req, prefix, scope, redirect, ms):
    require(req.headers.get('content-type') == 'application/x-www-form-urlencoded', 'token content type')
    form = dict(urllib.parse.parse_qsl(req.body().decode(), keep_blank_values=True))
    entry_form = form
    require(form.get('client_id'), 'client_id')
    if ms:
        require(form.get('scope') == MS_SCOPES, 'scope')
        require(form.get('redirect_uri') == redirect, 'redirect_uri')
    if form.get('grant_type') == 'authorization_code':
        require(form.get('code', '').startswith('code-'), 'code')
        require(form.get('redirect_uri') == redirect, 'redirect_uri')
        return 200, token_answer(prefix, scope, True), entry_form
    require(form.get('grant_type') == 'refresh_token', 'grant_type')
    if not form.get('refresh_token', '').startswith('refresh-'):
        return 400, {'error': 'invalid_grant', 'error_description': 'Bad Request'}, entry_form
    return 200, token_answer(prefix, scope, False), entry_form


def drive_items(parent):
    folder = store('drive', 'x')[:-2]
    items = []
    for name in sorted(os.listdir(folder)):
        if name.endswith('.json'):
            with open(os.path.join(folder, name)) as f:
                meta = json.load(f)
            if parent in [p['id'] for p in meta['parents']]:
                items.append(meta)
    return items


def google(req, entry, fault):
    if req.path == '/o/oauth2/auth':
        p = req.params
        require(p.get('client_id') and p.get('redirect_uri') == 'orvel.aurivo:googleauth' and
                p.get('response_type') == 'code' and 'include_granted_scopes' in p and
                DRIVE_SCOPE in p.get('scope', '').split(' '), 'auth query')
        target = 'orvel.aurivo:googleauth?code=%s&scope=%s' % (next_id('code-'), urllib.parse.quote(DRIVE_SCOPE))
        return 302, target, 'Location: %s\r\n' % target
    if req.path == '/o/oauth2/token':
        status, body, form = oauth_token(req, 'google', DRIVE_SCOPE, 'orvel.aurivo:googleauth', False)
        entry['form'] = form
        return status, body
    if not req.bearer().startswith('good-'):
        return 401, {'error': {'code': 401, 'message': 'Invalid Credentials'}}
    if req.path == '/drive/v2/files' and req.method == 'GET':
        q = req.params.get('q', '')
        require(q.endswith(' in parents and trashed=false'), 'q')
        parent = q.split("'")[1]
        items = drive_items(parent)
        start = int(req.params.get('pageToken', '0'))
        answer = {'items': items[start:start + 2]}
        if start + 2 < len(items):
            answer['nextPageToken'] = str(start + 2)
        return 200, answer
    require(req.path.startswith('/upload/drive/v2/files'), 'no such path')
    require(req.version == 'HTTP/1.1', 'HTTP/1.1 request line')
    require(req.params == {'uploadType': 'multipart', 'supportsAllDrives': 'true'}, 'upload query')
    require(req.headers.get('content-type') == 'multipart/related; boundary="%s"' % BOUNDARY, 'content type')
    replace = req.path[len('/upload/drive/v2/files'):].lstrip('/')
    require((req.method == 'PUT') == bool(replace) and req.method in ('POST', 'PUT'), 'method')
    body = req.body()
    require(len(body) == req.length, 'short body')
    head = ('--%s\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n' % BOUNDARY).encode()
    require(body.startswith(head), 'first part')
    meta_end = body.index(('\r\n--%s\r\n' % BOUNDARY).encode())
    meta = json.loads(body[len(head):meta_end])
    entry['json'] = meta
    require(set(meta) == {'title', 'parents'} and len(meta['parents']) == 1 and set(meta['parents'][0]) == {'id'},
            'metadata members')
    second = body[meta_end + len(BOUNDARY) + 6:]
    part_head, _, data = second.partition(b'\r\n\r\n')
    entry['part_type'] = part_head.decode()
    closing = ('\r\n--%s--' % BOUNDARY).encode()
    require(data.endswith(closing), 'closing delimiter')
    data = data[:-len(closing)]
    if fault and fault.get('short'):
        data = data[:-1]
    file_id = replace or next_id('file-')
    with open(store('drive', file_id), 'wb') as f:
        f.write(data)
    record = {'id': file_id, 'title': meta['title'], 'parents': meta['parents'], 'mimeType': 'application/octet-stream',
              'fileSize': str(len(data)), 'alternateLink': 'https://drive.example/file/' + file_id}
    with open(store('drive', file_id + '.json'), 'w') as f:
        json.dump(record, f)
    return 200, record


# --- Microsoft ---

def onedrive(req, entry, fault):
    if req.path == '/consumers/oauth2/v2.0/authorize':
        p = req.params
        require(p.get('client_id') and p.get('response_type') == 'code' and
                p.get('redirect_uri') == 'orvel.aurivo://msauth' and p.get('scope') == MS_SCOPES and
                p.get('response_mode') == 'query', 'authorize query')
        target = 'orvel.aurivo://msauth?code=%s' % next_id('code-')
        return 302, target, 'Location: %s\r\n' % target
    if req.path == '/consumers/oauth2/v2.0/token':
        status, body, form = oauth_token(req, 'ms', MS_SCOPES, 'orvel.aurivo://msauth', True)
        entry['form'] = form
        return status, body
    if req.path.startswith('/_upload/'):
        return onedrive_chunk(req, entry, fault)
    if not req.bearer().startswith('good-'):
        return 401, {'error': {'code': 'InvalidAuthenticationToken', 'message': 'Access token has expired.'}}
    prefix = '/v1.0/me/drive/root'
    require(req.path.startswith(prefix), 'no such path')
    rest = req.path[len(prefix):]
    if req.method == 'GET':
        folder = '' if rest == '/children' else rest[1:-len(':/children')]
        require(rest == '/children' or (rest.startswith(':/') and rest.endswith(':/children')), 'children path')
        base = store('onedrive', folder.lstrip('/'), 'x')[:-2]
        items = []
        for name in sorted(os.listdir(base)) if os.path.isdir(base) else []:
            local = os.path.join(base, name)
            item = {'name': name, 'id': 'id-' + name}
            if os.path.isdir(local):
                item['folder'] = {'childCount': len(os.listdir(local))}
            else:
                item['file'] = {}
                item['size'] = os.path.getsize(local)
            items.append(item)
        return 200, {'value': items}
    require(req.method == 'POST' and rest.startswith(':/') and rest.endswith(':/createUploadSession'), 'session path')
    path = rest[1:-len(':/createUploadSession')]
    body = json.loads(req.body())
    entry['json'] = body
    item = body.get('item')
    require(isinstance(item, dict) and set(item) <= {'@microsoft.graph.conflictBehavior'}, 'item members')
    if item.get('@microsoft.graph.conflictBehavior') == 'fail' and os.path.exists(store('onedrive', path.lstrip('/'))):
        return 409, {'error': {'code': 'nameAlreadyExists', 'message': 'The specified item name already exists.'}}
    require(item.get('@microsoft.graph.conflictBehavior', 'fail') == 'fail', 'conflict behaviour')
    session = next_id('ms-')
    with lock:
        state['onedrive_sessions'][session] = {'path': path, 'file': store('tmp', session)}
    open(store('tmp', session), 'wb').close()
    return 200, {'uploadUrl': 'https://127.0.0.1:%d/_upload/%s' % (PORT, session),
                 'expirationDateTime': '2099-01-01T00:00:00Z'}


def onedrive_chunk(req, entry, fault):
    require(req.method == 'PUT', 'chunk method')
    with lock:
        session = state['onedrive_sessions'].get(req.path[len('/_upload/'):])
    if session is None:
        return 404, {'error': {'code': 'itemNotFound', 'message': 'The upload session was not found.'}}
    spec = req.headers.get('content-range', '')
    entry['range'] = spec
    require(spec.startswith('bytes '), 'Content-Range')
    first, last, total = [int(x) for x in spec[6:].replace('/', '-').split('-')]
    require(last - first + 1 == req.length, 'range and length differ')
    size = os.path.getsize(session['file'])
    if first != size:
        return 416, {'error': {'code': 'invalidRange', 'message': 'expected %d' % size}}
    with open(session['file'], 'ab') as f:
        req.body_to(f)
    if last + 1 < total:
        return 202, {'nextExpectedRanges': ['%d-' % (last + 1)]}
    if fault and fault.get('short'):
        return 202, {'nextExpectedRanges': ['%d-' % last]}
    local = store('onedrive', session['path'].lstrip('/'))
    os.replace(session['file'], local)
    name = os.path.basename(local)
    return 201, {'id': 'id-' + name, 'name': name, 'size': os.path.getsize(local),
                 'webUrl': 'https://onedrive.example/' + name}


def serve(conn):
    req = Request(conn)
    entry = {'method': req.method, 'path': req.path, 'query': req.params, 'version': req.version,
             'headers': req.headers, 'length': req.length}
    fault = take_fault(req.path)
    if fault and fault.get('lose_session'):
        with lock:
            state['dropbox_sessions'].clear()
            state['onedrive_sessions'].clear()
    try:
        if fault and 'status' in fault:
            req.drain()
            answer = (fault['status'], fault.get('body', '{"error_summary": "fault/"}'))
        elif fault and fault.get('malformed'):
            req.drain()
            answer = (200, '{"id": "x", "size": ')
        elif req.path.startswith(('/oauth2/', '/2/')):
            answer = dropbox(req, entry, fault)
        elif req.path.startswith(('/o/oauth2/', '/drive/', '/upload/drive/')):
            answer = google(req, entry, fault)
        else:
            answer = onedrive(req, entry, fault)
    except (Bad, KeyError, ValueError, TypeError) as error:
        req.drain()
        answer = (400, {'error_summary': 'bad_request/' + str(error), 'error': {'message': str(error)}})
    req.drain()
    log(entry)
    send(conn, answer[0], answer[1], answer[2] if len(answer) > 2 else '')


def handle(conn, context):
    try:
        conn = context.wrap_socket(conn, server_side=True)
        serve(conn)
    except (OSError, ssl.SSLError):
        pass
    finally:
        try:
            conn.close()
        except OSError:
            pass


def main():
    global FOLDER, PORT
    FOLDER = sys.argv[1]
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[2], sys.argv[3])
    for service in ('dropbox/Music', 'drive', 'onedrive/Music', 'tmp'):
        os.makedirs(os.path.join(FOLDER, 'store', service), exist_ok=True)
    with open(store('drive', 'folder-music.json'), 'w') as f:
        json.dump({'id': 'folder-music', 'title': 'Music', 'mimeType': DRIVE_FOLDER, 'parents': [{'id': 'root'}]}, f)
    threading.Thread(target=lambda: (sys.stdin.buffer.read(), os._exit(0)), daemon=True).start()
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(('127.0.0.1', 0))
    listener.listen(64)
    PORT = listener.getsockname()[1]
    tmp = os.path.join(FOLDER, 'port.tmp')
    with open(tmp, 'w') as f:
        f.write(str(listener.getsockname()[1]))
    os.rename(tmp, os.path.join(FOLDER, 'port'))
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=handle, args=(conn, context), daemon=True).start()


if __name__ == '__main__':
    main()
