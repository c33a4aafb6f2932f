#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# FTP server for the upload tests (pyftpdlib), on 127.0.0.1 at a free port.
#
#   ftp_server.py ROOT LOG USER PASSWORD [KILL_AFTER_BYTES]
#
# ROOT is the folder that both USER and anonymous log in to, with write access. Every command
# line the server receives is appended to LOG ("CONNECT" for each new control connection).
# With KILL_AFTER_BYTES the process kills itself once a data connection has received that many
# bytes, to stand for a server that dies in the middle of an upload.
# Prints "PORT <n>" on stdout when it is ready.
import os
import logging
import signal
import sys
import warnings

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.servers import FTPServer

root, log_path, user, password = sys.argv[1:5]
kill_after = int(sys.argv[5]) if len(sys.argv) > 5 else 0


def log(line):
    with open(log_path, "a", encoding="utf-8", errors="replace") as f:
        f.write(line + "\n")


class DyingDTPHandler(DTPHandler):
    def handle_read(self):
        super().handle_read()
        if kill_after and self.tot_bytes_received >= kill_after:
            os.kill(os.getpid(), signal.SIGKILL)

    # The base class binds its read event straight to its own handle_read.
    handle_read_event = handle_read


class RecordingHandler(FTPHandler):
    dtp_handler = DyingDTPHandler

    def on_connect(self):
        log("CONNECT")

    def pre_process_command(self, line, cmd, arg):
        log(line)
        return super().pre_process_command(line, cmd, arg)


warnings.simplefilter("ignore")  # write access for anonymous is what the tests want
logging.basicConfig(level=logging.CRITICAL)
authorizer = DummyAuthorizer()
authorizer.add_user(user, password, root, perm="elradfmwMT")
authorizer.add_anonymous(root, perm="elradfmwMT")
RecordingHandler.authorizer = authorizer
RecordingHandler.banner = "kelvo test server"
RecordingHandler.auth_failed_timeout = 0

server = FTPServer(("127.0.0.1", 0), RecordingHandler)
print("PORT", server.socket.getsockname()[1], flush=True)
server.serve_forever()
