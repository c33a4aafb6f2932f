#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# HTTP server for the upload tests: records each request's raw bytes and answers on demand.
#
#   http_server.py DIR [kill|stall BYTES]
#
# Request n (from 1) is written byte for byte to DIR/request-<n>.bin, with "CONNECT" lines for
# new connections in DIR/connections.log. The status of each answer is read from DIR/status
# (200 when the file is absent), followed by a short body; connections are kept alive.
# "kill BYTES": the process kills itself once a request body has brought that many bytes, to
# stand for a server that dies in the middle of an upload. "stall BYTES": it stops reading and
# never answers once a body has brought that many bytes (0: it never says or reads anything on
# an accepted connection), to stand for a server that hangs.
# Prints "PORT <n>" on stdout when it is ready.
import os
import signal
import socket
import sys
import threading
import time

folder = sys.argv[1]
mode = sys.argv[2] if len(sys.argv) > 3 else ""
limit = int(sys.argv[3]) if len(sys.argv) > 3 else 0


def hang():
    while True:
        time.sleep(3600)
lock = threading.Lock()
count = [0]

REASONS = {200: "OK", 201: "Created", 302: "Found", 404: "Not Found", 500: "Internal Server Error"}


def status():
    try:
        with open(os.path.join(folder, "status")) as f:
            return int(f.read().strip())
    except OSError:
        return 200


def serve(conn):
    with open(os.path.join(folder, "connections.log"), "a") as f:
        f.write("CONNECT\n")
    if mode == "stall" and limit == 0:
        hang()
    pending = b""
    while True:
        while b"\r\n\r\n" not in pending:
            chunk = conn.recv(65536)
            if not chunk:
                return
            pending += chunk
        head, _, pending = pending.partition(b"\r\n\r\n")
        length = 0
        for line in head.split(b"\r\n")[1:]:
            name, _, value = line.partition(b":")
            if name.strip().lower() == b"content-length":
                length = int(value.strip())
        body = pending[:length]
        pending = pending[length:]
        while len(body) < length:
            chunk = conn.recv(min(65536, length - len(body)))
            if not chunk:
                return
            body += chunk
            if limit and len(body) >= limit:
                if mode == "kill":
                    os.kill(os.getpid(), signal.SIGKILL)
                hang()
        with lock:
            count[0] += 1
            n = count[0]
        with open(os.path.join(folder, "request-%d.bin" % n), "wb") as f:
            f.write(head + b"\r\n\r\n" + body)
        code = status()
        answer = b"answer body %d" % n
        conn.sendall(b"HTTP/1.1 %d %s\r\nContent-Length: %d\r\n%s\r\n%s" % (
            code, REASONS.get(code, "Status").encode(), len(answer),
            b"Location: /elsewhere\r\n" if code == 302 else b"", answer))


def main():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print("PORT", listener.getsockname()[1], flush=True)
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=lambda c=conn: (serve(c), c.close()), daemon=True).start()


main()
