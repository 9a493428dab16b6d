// Reads the kernel's TCP socket table as /proc/net/tcp and /proc/net/tcp6 print it: a header line,
// then one row per socket with its local and remote end, state, queues, timers, the uid that
// created it and its inode.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "service/tcp_endpoint.h"

namespace vq {

// The uid of the live socket whose own end is local and whose other end is remote, from the text
// of either table; none when no row matches. A row with inode 0 is skipped: its program has let go
// of the socket (closing, TIME_WAIT), and the kernel then prints root as its owner. Lines that do
// not read as rows (the header, cut or garbled lines) are skipped.
std::optional<std::uint32_t> ownerUidOf(std::string_view table, const TcpEndpoint& local,
                                        const TcpEndpoint& remote);

}  // namespace vq
