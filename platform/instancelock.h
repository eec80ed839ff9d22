// One running instance per machine: the holder binds an abstract Unix socket
// of a fixed name. Abstract sockets live in the network namespace, so every
// namespace of the test LAN counts as one machine, and the kernel releases the
// name when the process ends, however it ends.
#pragma once

#include <string>

#include "platform/socket.h"

namespace ostrel {

class InstanceLock {
 public:
  // Takes the name; false when another process of this namespace holds it.
  bool acquire(const std::string& name);
  bool held() const { return sock_.valid(); }
  void release() { sock_.close(); }

 private:
  Socket sock_;
};

}  // namespace ostrel
