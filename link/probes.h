// Short probes of the line: whether a current loop echoes (two-wire), and
// whether a controller answers its address character at a baud rate.
#pragma once

#include "link/serial_port.h"
#include "settings/link_settings.h"

namespace namelor {

// On a current loop: sends 0xFF up to twice and listens 100 ms each time;
// CurrentLoopTwoWire when the byte came back unchanged, else CurrentLoop
// (after about 400 ms). Any other link type is returned unchanged, and
// nothing is sent. Leaves the read time-out at 100 ms.
LinkType ProbeEcho(SerialPort& port, LinkType current);

// What the scan of a line asks of an address probe beyond the search's.
struct AddressProbeOptions {
  // Drops what has come before the address character: a late byte of the
  // number probed before would otherwise be read as this one's answer.
  bool purgeFirst = false;
  // A two-wire loop returns the address character itself before the
  // controller answers it: the first byte is the line's, the controller's
  // answer must follow it within the same 100 ms.
  bool lineEchoes = false;
};

// Sends the network number of the settings as an address character at the
// baud rate of `baudIndex`, switches to the data character format once that
// character has left the port, and listens 100 ms: true when the same byte
// came back. Leaves the port in the data format, receiving, with a 100 ms
// read time-out.
bool ProbeAddress(SerialPort& port, int baudIndex, AddressProbeOptions options = {});

}  // namespace namelor
