#!/usr/bin/env python3
"""A misbehaving RFC 2217 server on loopback, for measuring the network port
against it (time and peak memory of namelor-cli, see bench/README or the
commit message):

  flood         sends data bytes (0x55) as fast as the connection takes them,
                from the connection on, and never answers the negotiation
  answer-flood  answers the negotiation and every COM-PORT-OPTION command,
                and floods data bytes once the opening is done
  junk          answers the negotiation and every command, then repeats
                IAC SB 44 150 IAC SE, IAC DO 99 and IAC WILL 99 without end

Usage: net_flood_server.py MODE PORT   (serves one connection after another)
"""
import socket
import sys
import threading

IAC, SB, SE, WILL, WONT, DO, DONT = 255, 250, 240, 251, 252, 253, 254


def serve(conn, mode):
    lock = threading.Lock()
    opened = threading.Event()
    alive = [True]

    def send(b):
        with lock:
            conn.sendall(b)

    def reader():
        pending = b""
        try:
            while True:
                data = conn.recv(65536)
                if not data:
                    break
                if mode == "flood":
                    continue
                pending += data
                i = 0
                while i < len(pending):
                    if pending[i] != IAC:
                        i += 1
                        continue
                    if i + 1 >= len(pending):
                        break
                    verb = pending[i + 1]
                    if verb in (WILL, WONT, DO, DONT):
                        if i + 2 >= len(pending):
                            break
                        opt = pending[i + 2]
                        if verb == WILL:
                            send(bytes([IAC, DO, opt]))
                        elif verb == DO:
                            send(bytes([IAC, WILL, opt]))
                        i += 3
                        continue
                    if verb == SB:
                        end = pending.find(bytes([IAC, SE]), i + 2)
                        if end < 0:
                            break
                        body = pending[i + 2:end].replace(bytes([IAC, IAC]), bytes([IAC]))
                        if len(body) >= 2 and body[0] == 44:
                            value = bytes(body[2:]).replace(bytes([IAC]), bytes([IAC, IAC]))
                            send(bytes([IAC, SB, 44, body[1] + 100]) + value + bytes([IAC, SE]))
                            if body[1] == 11:  # SET-MODEMSTATE-MASK: the last of the opening
                                opened.set()
                        i = end + 2
                        continue
                    i += 2
                pending = pending[i:]
        except OSError:
            pass
        alive[0] = False
        opened.set()

    t = threading.Thread(target=reader, daemon=True)
    t.start()
    if mode != "flood":
        opened.wait()
    unit = bytes([0x55]) * 65536 if mode != "junk" else bytes([IAC, SB, 44, 150, IAC, SE, IAC, DO, 99, IAC, WILL, 99]) * 5000
    try:
        while alive[0]:
            send(unit)
    except OSError:
        pass
    conn.close()


def main():
    mode, port = sys.argv[1], int(sys.argv[2])
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", port))
    s.listen(4)
    while True:
        conn, _ = s.accept()
        threading.Thread(target=serve, args=(conn, mode), daemon=True).start()


if __name__ == "__main__":
    main()
