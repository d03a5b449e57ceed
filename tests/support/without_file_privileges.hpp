// File access as a user without privileges, on the calling thread only (the file-system user
// and group ids are a thread's own): root reads and writes where the folder's permissions
// say nobody may, any other user is refused. For the tests of refusals that root would pass.
#pragma once

#include <sys/fsuid.h>
#include <unistd.h>

class WithoutFilePrivileges {
  public:
    WithoutFilePrivileges() {
        if (geteuid() != 0) return;
        setfsgid(Nobody);
        setfsuid(Nobody);
        dropped = true;
    }
    ~WithoutFilePrivileges() {
        if (!dropped) return;
        setfsuid(0);
        setfsgid(0);
    }
    WithoutFilePrivileges(const WithoutFilePrivileges&) = delete;
    WithoutFilePrivileges& operator=(const WithoutFilePrivileges&) = delete;

    // Whether this thread's file accesses are now without privileges: an invalid id leaves
    // the file-system user id as it is and answers it.
    bool Holds() const { return !dropped || setfsuid(static_cast<uid_t>(-1)) == Nobody; }

    static constexpr uid_t Nobody = 65534;

  private:
    bool dropped = false;
};
