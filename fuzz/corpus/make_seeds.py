#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into fuzz/corpus/<target>/.

Each seed is a small well-formed case, so that the fuzzer starts from inputs
that reach deep into the code; see the input layouts in fuzz/targets/*.h.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def crc16(data):
    reg = 0xFFFF
    for b in data:
        reg ^= b
        for _ in range(8):
            reg = (reg >> 1) ^ 0x8408 if reg & 1 else reg >> 1
    return reg


def write(target, name, data):
    folder = os.path.join(HERE, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(bytes(data))


def record(text, length=None, tail=b" "):
    raw = text.encode("cp1251")
    body = (raw + tail * 17)[:17]
    return bytes([len(raw) if length is None else length]) + body


def answer(*bursts):
    """One scripted answer: bursts of (delay in 20 ms steps, bytes)."""
    out = [len(bursts) - 1]
    for delay, data in bursts:
        out += [delay, len(data)] + list(data)
    return out


# --- list files: seed byte, model byte, file ---
write("list_file", "empty", [0, 2])
write("list_file", "names", [1, 2] + list(record("Датчик 1") + record("Трубопровод Ы") + record("", 0, b"\0")
                                           + record("ABCDEFGHIJKLMNOPQ", 17) + record("x", 0x40)))
write("list_file", "short_tail", [7, 0] + list(record("Часовой архив") + b"\x05abc"))
write("list_file", "model17", [3, 3] + list(b"".join(record("Имя %d" % i) for i in range(20))))

# --- reference file ---
write("reference", "groups.txt", "Датчики\r\nТемпература;20;0A;03\r\nДавление;21;0b;7\r\nТрубопроводы\r\n"
      "Расход;30;01;2;\r\nИндексы\r\nКонец\r\n".encode("cp1251"))
write("reference", "many_headers", "".join("Группа %d\nпараметр;%X;1;2\n" % (i, i) for i in range(8)).encode("cp1251"))
write("reference", "long_line", (b"N" * 85 + b";1;2;3;4;5\r\n\n\nheader;;;FF\n" + b"x" * 79 + b"\r\r\n"))
write("reference", "odd", b"A;123;zz;;\n")

# --- settings: 24 bytes in memory, then the file ---
rec = bytes([0, 3, 5, 1, 3, 0, 1, 2]) + struct.pack("<8H", 0x3F8, 0x2F8, 0x3E8, 0x2E8, 0, 0, 0, 0)
other = bytes([0xFF, 8, 9, 255, 7, 1, 0, 0]) + bytes(range(16))
write("settings", "full", rec + other)
write("settings", "short", rec + other[:5])
write("settings", "long", other + rec + b"extra")
write("settings", "empty", rec)

# --- exchange: protocol, CRC, link, network, baud index, selector, p1, p2,
#     expected (0xFF: the request's own), room | echo; then the answers ---
ack = answer((0, [0x04]))
write("exchange", "trad_status", [0, 0, 0, 0, 5, 2, 0, 0, 0xFF, 1] + ack + answer((0, [0x06]), (0, [0x12, 0x34, 0xBA])))
write("exchange", "trad_twowire_echo", [0, 0, 2, 0, 5, 0, 0, 0, 0xFF, 0x81] + ack
      + answer((0, [0x06]), (10, [0x01, 0x02, 0xFD])))
write("exchange", "trad_nak", [0, 0, 0, 0, 5, 5, 0, 0, 0xFF, 1] + ack + answer((0, [0x15])))
quiet = answer((0, []))
body = [0x00, 0x01, 0x12, 0x34, 0x00, 0x00]
write("exchange", "ft12_fixed", [1, 0, 0, 1, 5, 0, 0, 0, 0xFF, 1] + quiet + quiet
      + answer((0, [0x10] + body + [sum(body) & 0xFF, 0x16])))
c = crc16(body)
write("exchange", "ft12_crc_instead", [1, 2, 3, 1, 6, 2, 0, 0, 0xFF, 1] + quiet + quiet
      + answer((0, [0x10] + body + [c & 0xFF, c >> 8])))
block = [0x00, 0x01] + [(i * 7) & 0xFF for i in range(128)]
c = crc16(block)
block += [c & 0xFF, c >> 8]
write("exchange", "ft12_block_crc_in_data", [1, 1, 0, 1, 5, 9, 0x10, 0x80, 0xFF, 2] + quiet + quiet
      + answer((0, [0x68, len(block), len(block), 0x68]), (1, block + [sum(block) & 0xFF, 0x16])))
write("exchange", "ft12_single_a2", [1, 0, 0, 0, 5, 5, 0, 0, 0xFF, 1] + quiet + quiet + answer((0, [0xA2])))
write("exchange", "custom_long", [1, 0, 0, 7, 5, 11, 140, 0, 3, 1] + list(range(139)))

# --- reprogramming: K, flags (1 frame, 2 execution, 0x80 echo), link, model,
#     frame length and bytes, address high and low; then the answers ---
frame = [0x12, 0x34, 0x56, 0x78, 0x9A]
write("reprog", "ok_with_frame", [0x40, 3, 0, 2, len(frame)] + frame + [0x10, 0x00]
      + answer((0, [0x00])) + answer((0, [0x00]), (5, [0x00])))
write("reprog", "execution_error", [0x41, 2, 1, 2, 0, 0x62, 0] + answer((0, [0x00]), (2, [0x62])) * 5)
write("reprog", "silent", [0x22, 1, 2, 3, 2, 1, 2, 0x62, 0x08])
write("reprog", "twowire_echo", [0x40, 0x83, 2, 2, 3, 1, 2, 3, 0, 0] + answer((0, [0x00])) + answer((0, [0x00, 0x00])))

# --- image codec: part 0 slots, 1 blocks into the list, 2 image build ---
slots = [0x48, 0x41, 0x62, 0x7C, 0x06, 0x7C, 0x20, 0x80, 0x7C] + [0x20] * 7
slots += [0xFF] * 16 + [0x20] * 16 + [0x62, 0x7C] * 8 + list(b"Temperature  ab ")
write("image", "slots", [0] + slots)
write("image", "blocks_model17", [1, 3, 248, 0, 5] + [0x41 + i % 26 for i in range(16 * 12)])
write("image", "blocks_base_negative", [1, 0, 0xFE, 0xFF, 9] + [0xFF, 0x62, 0x7C] + [0x20] * 29)
names = b"".join(record(t) for t in ["Датчик", "Ы ы", "", "Очень длинное имя ЫЫ"])
write("image", "build_model17", [2, 3, 0] + list(names))
write("image", "build_wild_layout", [2, 1, 0x80] + list(struct.pack("<4H", 400, 40, 9, 300)) + list(names))

# --- Telnet decoder: count of piece sizes, the sizes, the stream ---
IAC, SB, SE, WILL, WONT, DO, DONT = 255, 250, 240, 251, 252, 253, 254
write("telnet", "negotiation", [0] + [IAC, WILL, 0, IAC, DO, 0, IAC, WILL, 3, IAC, DO, 44])
write("telnet", "answers_and_data", [3, 1, 7, 2] + list(b"ab") + [IAC, SB, 44, 101, 0, 0, 0x25, 0x80, IAC, SE]
      + [0x10, IAC, IAC, 0x16] + [IAC, SB, 44, 103, 4, IAC, SE] + list(b"cd"))
write("telnet", "notices", [1, 5] + [IAC, SB, 44, 106, 0x60, IAC, SE, IAC, SB, 44, 107, 0x30, IAC, SE] + list(b"x"))
write("telnet", "empty_sub", [0] + [IAC, SB, IAC, SE] + list(b"xy") + [IAC, DO, 3])
write("telnet", "verb_in_sub", [2, 1, 3] + [IAC, SB, 44, 107, 30, IAC, WILL, 1] + list(b"z"))
write("telnet", "overlong_sub", [1, 64] + [IAC, SB, 44, 107] + [0x41] * 100 + [IAC, SE] + list(b"ok"))

# --- CSV import: model, list seed, text ---
csv_head = "\ufeffкатегория;номер;запись;имя;код\r\n"
write("csv", "model17", [3, 1] + list((csv_head + "Датчики;1;0;\"Температура\";\r\n"
                                       "Датчики;2;1;\"  Ы  \";\r\n").encode("utf-8")))
write("csv", "comma_header", [2, 7] + list("категория,номер,запись,имя,код\n"
                                           "Датчики,1,0,\"А,Б\"\n".encode("utf-8")))
write("csv", "quoted_lines", [0, 3] + list((csv_head + "Датчики;1;0;\"a\"\"b\r\nc\";\r\n").encode("utf-8")))
write("csv", "refused", [1, 9] + list((csv_head + "Датчики;1;0\r\nНет;1;0;\"x\";\r\n").encode("utf-8")))

# --- per-user configuration: file kind (even ports.conf, odd namelor.conf), file ---
write("user_config", "ports", [0] + list(b"Com1=/dev/ttyUSB0\nCOM2=rfc2217://host:4001\r\ncom4=\n# x\n"))
write("user_config", "ports_odd", [2] + list(b"Com5=x\nCom1 = a b \n=\nCom3\n\xff\xfe"))
write("user_config", "prefs", [1] + list("verify-after-write=1\nlist-folder=/home/u/Списки\n".encode("utf-8")))
write("user_config", "prefs_odd", [3] + list(b"verify-after-write=yes\r\nlist-folder=\r\n\n=1"))

# --- port names ---
write("port_url", "rfc2217", list(b"rfc2217://192.168.0.7:4001"))
write("port_url", "tcp_name", list(b"tcp://moxa-1.plant:950"))
write("port_url", "ipv6", list(b"rfc2217://[fe80::1%eth0]:2217"))
write("port_url", "bad", list(b"rfc2217://host:99999/x"))
write("port_url", "tls_files", list(b"rfc2217+tls://plant-gw:4002?ca=/etc/ca%20x.pem&cert=me.pem&key=me.key"))

# --- network number lists ---
write("net_list", "single", list(b"5"))
write("net_list", "mixed", list(b"3,5,9-12,5,0"))
write("net_list", "range_all", list(b"0-127"))
write("net_list", "bad", list(b"12-3,,x"))
