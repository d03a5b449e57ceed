// How much memory a process of this machine can hold: what an allocation that a user sized
// (a FIFO of elements, their buffers) is measured against before it is tried, since one
// beyond it cannot be served (a request the system grants on credit is ended later, by the
// out-of-memory killer, with the process).
#pragma once

#include <string>

namespace TARNPrivate {

struct MemoryRoom {
    // The smaller of the machine's physical memory and the address space the process may
    // take (RLIMIT_AS); 0 when neither is known.
    unsigned long bytes = 0;
    // The address space is the smaller.
    bool addressSpace = false;
};

MemoryRoom RoomForMemory();

// "the 23.4 GiB of memory of this machine", or "the 4.0 GiB of address space this process
// may take".
std::string DescribeRoom(const MemoryRoom& room);

// A byte count as a person reads it: "512 bytes", "1.5 KiB", "23.4 GiB", "2.0 TiB".
std::string ByteSize(unsigned long bytes);

}  // namespace TARNPrivate
