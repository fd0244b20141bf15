#!/usr/bin/env python3
"""Writes the editor's sample files: Sprav.TXT (reference groups) and
sample.l17 (a model 17 list with names in every category). Both are
Windows-1251; run it from this folder."""


def record(text, code=None):
    raw = bytes(code) if code is not None else text.encode("cp1251")
    assert len(raw) <= 17, text
    return bytes([len(raw)]) + raw + bytes(17 - len(raw))


def centre(text, width=16):
    pad = (width - len(text) + 1) // 2
    return " " * pad + text


def right(text, width=16):
    return " " * (width - len(text)) + text


reference = [
    "Датчики",
    "Температура;40;12;0F",
    "давление;40;13;0F",
    "Трубопроводы",
    "Расход;20;0A;03",
    "Тепловая мощность;20;0B;03",
    "Общие",
    "Время работы;80;30",
    "дата;81;30",
    "Версия;82;31;00",
    "Конец",
    "не предлагается;90;90",
]
with open("Sprav.TXT", "wb") as f:
    f.write(("\r\n".join(reference) + "\r\n").encode("cp1251"))

records = [record("") for _ in range(289)]
sensors = ["Т наружная", "Т подачи ТВ1", "Т обратки ТВ1", centre("давление"), right("Расход ТВ1"),
           "Ыы двойные", "abc XYZ 0123", "счетчик воды"]
for i, name in enumerate(sensors):
    records[i] = record(name)
for i, name in enumerate(["ТВ1 подача", "ТВ1 обратка", centre("ХВС"), right("Отопление")]):
    records[64 + i] = record(name)
for i, name in enumerate(["Тепло", "Масса подачи", centre("Объем"), "Температура"]):
    for first in (80, 112, 176):
        records[first + i] = record(name)
records[112 + 40] = record("суточный 40")
records[176 + 40] = record("месячный 40")
for i, name in enumerate(["интервал 1", "интервал 2"]):
    records[240 + i] = record(name)
desktop = [("Т наружная", [0x43, 0x12]), ("Расход ТВ1", [0x22, 0x0A]), (right("дата"), [0x81, 0x30])]
for i, (name, code) in enumerate(desktop):
    records[256 + 2 * i] = record(name)
    records[257 + 2 * i] = record("", code)
with open("sample.l17", "wb") as f:
    f.write(b"".join(records))
