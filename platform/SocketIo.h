// The outcome of a bounded socket transfer, shared by the local (Unix-domain)
// and the network (TCP) sockets.
#pragma once

#include <cstdint>

namespace aurivo {

enum class SocketIo : uint8_t {
  Done,       // the whole buffer was transferred
  Closed,     // receive: the peer ended its side first (see the byte count)
  TimedOut,   // the time limit passed
  Cancelled,  // the cancel handle became readable
  Failed,     // any other error, the peer gone while sending included
};

}  // namespace aurivo
