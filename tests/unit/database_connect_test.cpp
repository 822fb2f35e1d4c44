#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "tarvel_routing/database.hpp"
#include "tarvel_routing/support/format.hpp"

using namespace tarvel_routing;

namespace {

// A TCP listener on the loopback address that never accepts or answers: the kernel completes the
// handshakes on its queue, so a client connects and then waits for a reply that never comes.
class SilentServer {
public:
    SilentServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(fd_, 8), 0);
        socklen_t length = sizeof address;
        EXPECT_EQ(::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length), 0);
        port_ = ntohs(address.sin_port);
    }
    ~SilentServer() { ::close(fd_); }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

}  // namespace

TEST(DatabaseConnect, SilentServerEndsTheAttemptWithTheConnectError) {
    const SilentServer server;
    const DatabaseConnection connection{"127.0.0.1", server.port(), "router", "s3cret", "roads"};
    // libpq waits at least two seconds.
    const auto client = database::connect(connection, std::chrono::seconds(2));
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error().chain(),
              (std::vector<std::string>{
                  format("Failed to connect to database at 127.0.0.1:{}", server.port()),
                  format("connection to server at \"127.0.0.1\", port {} failed: timeout expired", server.port())}));
}
