/*
 * Works out how much memory this process can hold. It starts from the machine's physical memory
 * (page count times page size) and lowers it to the address-space limit when that limit is set and
 * smaller. DescribeRoom and ByteSize then turn the result into readable text.
 */
#include "runtime/memory_room.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

namespace TARNPrivate {

MemoryRoom RoomForMemory() {
    MemoryRoom room;
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages > 0 && pageSize > 0)
        room.bytes = static_cast<unsigned long>(pages) * static_cast<unsigned long>(pageSize);
    rlimit limit{};
    // A failing getrlimit or an unlimited RLIMIT_AS keeps the physical figure. A set limit is also
    // taken when physical memory stayed unknown at 0.
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        (room.bytes == 0 || limit.rlim_cur < room.bytes)) {
        room.bytes = static_cast<unsigned long>(limit.rlim_cur);
        room.addressSpace = true;
    }
    return room;
}

std::string DescribeRoom(const MemoryRoom& room) {
    return "the " + ByteSize(room.bytes) +
           (room.addressSpace ? " of address space this process may take" : " of memory of this machine");
}

std::string ByteSize(unsigned long bytes) {
    static const char* const units[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    double value = static_cast<double>(bytes) / 1024;
    int unit = 0;
    // The unit < 5 bound stops at EiB; 3145728 bytes divides twice, giving "3.0 MiB".
    while (value >= 1024 && unit < 5) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

}  // namespace TARNPrivate
