// Serial ports are named as on Windows: port n is "COMn". Both the reader
// control and the management program find the device behind a name here.
#pragma once

#include <string>

namespace gb::reader {

// The device of port COM<number>. On POSIX systems the name is looked up in
// the port folder named by the environment variable ROVEX_PORTS (an entry
// COMn there, normally a symlink to a device), falling back to
// /dev/ttyS{n-1}; on Windows it is \\.\COMn. Empty when there is no
// candidate (n < 1 without a port folder entry).
std::string PortDevicePath(int number);

} // namespace gb::reader
