/*
 * Maps a port number to a device path. On Windows this is \\.\COMn; elsewhere it is an existing
 * ROVEX_PORTS entry, or else /dev/ttyS(n-1), so COM1 becomes /dev/ttyS0.
 */
#include "protocol/PortNames.h"

#include <cstdlib>
#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace gb::reader {

std::string PortDevicePath(int number)
{
    const std::string name = "COM" + std::to_string(number);
#ifdef _WIN32
    return number >= 1 ? "\\\\.\\" + name : std::string();
#else
    if (const char *folder = std::getenv("ROVEX_PORTS"); folder && *folder) {
        std::string path = std::string(folder) + "/" + name;
        struct stat st
        { };
        // lstat accepts a symlink even when its target is missing.
        if (lstat(path.c_str(), &st) == 0)
            return path;
    }
    if (number >= 1)
        return "/dev/ttyS" + std::to_string(number - 1);
    return {};
#endif
}

} // namespace gb::reader
