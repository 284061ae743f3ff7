#!/usr/bin/env python3
"""Local SMTP servers for the e-mail tests. Each writes its port to
FOLDER/port, every command line it receives to FOLDER/commands.log (AUTH
credentials included, so a test can see what crossed the wire) and every
accepted message to FOLDER/message-N.eml.

  smtp_fakes.py real FOLDER [--starttls CERT KEY | --implicit CERT KEY] [--auth USER:PASS] [--no-auth-over-plain]
      aiosmtpd, the real server; AUTH LOGIN/PLAIN checked against USER:PASS.
  smtp_fakes.py scripted FOLDER [--fail STEP:CODE] [--hang STEP] [--close STEP]
      a plain server of ours that misbehaves at one STEP: greeting, EHLO,
      HELO, AUTH, USER, PASS, MAIL, RCPT, DATA, CONTENT (inside the message
      text), END (after the final dot). --hang never answers there; --close
      drops the connection there.
"""
import asyncio
import os
import socket
import ssl
import sys
import threading
import time


def write_port(folder, port):
    with open(os.path.join(folder, "port.tmp"), "w") as f:
        f.write(str(port))
    os.rename(os.path.join(folder, "port.tmp"), os.path.join(folder, "port"))


def log_command(folder, line):
    with open(os.path.join(folder, "commands.log"), "a") as f:
        f.write(line + "\n")


def save_message(folder, data):
    n = len([x for x in os.listdir(folder) if x.startswith("message-")])
    with open(os.path.join(folder, "message-%d.eml" % n), "wb") as f:
        f.write(data)


def run_real(folder, args):
    from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

    context = None
    implicit = False
    user = password = None
    require_tls = False
    i = 0
    while i < len(args):
        if args[i] in ("--starttls", "--implicit"):
            implicit = args[i] == "--implicit"
            context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
            context.load_cert_chain(args[i + 1], args[i + 2])
            i += 3
        elif args[i] == "--auth":
            user, password = args[i + 1].split(":", 1)
            i += 2
        elif args[i] == "--no-auth-over-plain":
            require_tls = True
            i += 1
        else:
            sys.exit("unknown option " + args[i])

    class Handler:
        async def handle_DATA(self, server, session, envelope):
            save_message(folder, envelope.original_content)
            log_command(folder, "[accepted from %s to %s]" % (envelope.mail_from, ",".join(envelope.rcpt_tos)))
            return "250 OK"

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = isinstance(auth_data, LoginPassword) and auth_data.login.decode() == user and \
            auth_data.password.decode() == password
        log_command(folder, "[auth %s %s]" % (mechanism, "ok" if ok else "refused"))
        return AuthResult(success=ok)

    class LoggingSMTP(SMTP):
        pass

    for verb in ("HELO", "EHLO", "STARTTLS", "AUTH", "MAIL", "RCPT", "DATA", "QUIT"):
        def wrap(verb):
            original = getattr(SMTP, "smtp_" + verb)

            async def method(self, arg):
                log_command(folder, (verb + " " + (arg or "")).strip())
                return await original(self, arg)
            return method
        setattr(LoggingSMTP, "smtp_" + verb, wrap(verb))

    def factory():
        return LoggingSMTP(Handler(), hostname="fake.test",
                           tls_context=None if implicit else context,
                           require_starttls=False,
                           authenticator=authenticator if user else None,
                           auth_required=False, auth_require_tls=require_tls)

    loop = asyncio.new_event_loop()
    server = loop.run_until_complete(loop.create_server(factory, "127.0.0.1", 0,
                                                        ssl=context if implicit else None))
    write_port(folder, server.sockets[0].getsockname()[1])
    loop.run_forever()


def run_scripted(folder, args):
    fail, hang, close = {}, set(), set()
    i = 0
    while i < len(args):
        if args[i] == "--fail":
            step, code = args[i + 1].split(":")
            fail[step] = code
        elif args[i] == "--hang":
            hang.add(args[i + 1])
        elif args[i] == "--close":
            close.add(args[i + 1])
        else:
            sys.exit("unknown option " + args[i])
        i += 2

    def serve(conn):
        reader = conn.makefile("rb")

        def answer(step, text):
            if step in hang:
                time.sleep(3600)
            if step in close:
                conn.close()
                return False
            if step in fail:
                conn.sendall(("%s fault at %s\r\n" % (fail[step], step)).encode())
                return True
            conn.sendall(text.encode())
            return True

        if not answer("greeting", "220 scripted.test ESMTP\r\n"):
            return
        expect = None
        while True:
            line = reader.readline()
            if not line:
                return
            text = line.decode("utf-8", "replace").rstrip("\r\n")
            log_command(folder, text)
            verb = expect or text.split(" ")[0].upper()
            expect = None
            if verb == "EHLO":
                ok = answer("EHLO", "250-scripted.test\r\n250-AUTH LOGIN\r\n250 SIZE 100000000\r\n")
            elif verb == "HELO":
                ok = answer("HELO", "250 scripted.test\r\n")
            elif verb == "AUTH":
                ok = answer("AUTH", "334 VXNlcm5hbWU6\r\n")
                expect = "USER"
            elif verb == "USER":
                ok = answer("USER", "334 UGFzc3dvcmQ6\r\n")
                expect = "PASS"
            elif verb == "PASS":
                ok = answer("PASS", "235 accepted\r\n")
            elif verb == "MAIL":
                ok = answer("MAIL", "250 sender ok\r\n")
            elif verb == "RCPT":
                ok = answer("RCPT", "250 recipient ok\r\n")
            elif verb == "DATA":
                ok = answer("DATA", "354 go ahead\r\n")
                if ok and "DATA" not in fail:
                    data = b""
                    while not data.endswith(b"\r\n.\r\n"):
                        chunk = reader.readline()
                        if not chunk:
                            return
                        data += chunk
                        if len(data) > 4096 and ("CONTENT" in close or "CONTENT" in hang):
                            answer("CONTENT", "")
                            return
                    save_message(folder, data)
                    ok = answer("END", "250 queued\r\n")
            elif verb == "QUIT":
                answer("QUIT", "221 bye\r\n")
                conn.close()
                return
            else:
                ok = answer("other", "502 not here\r\n")
            if not ok:
                return

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    write_port(folder, listener.getsockname()[1])
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    {"real": run_real, "scripted": run_scripted}[sys.argv[1]](sys.argv[2], sys.argv[3:])
