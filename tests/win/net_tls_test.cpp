// The Windows build has no TLS library: a port inside TLS (rfc2217+tls://,
// tcp+tls://) is refused before any connection is made, with a message that
// names the host and says what to use instead.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include "link/port_device.h"
#include "link/serial_port.h"
#include "platform/tls_session.h"

namespace namelor {
namespace {

TEST(WinNetPort, TlsPortsAreRefusedWithoutAConnection) {
  EXPECT_FALSE(net::TlsAvailable());
  net::SocketLibrary sockets;
  ASSERT_TRUE(sockets.Ready());
  // A listener on loopback that the refused ports would reach.
  SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  ASSERT_NE(listener, INVALID_SOCKET);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  int len = sizeof a;
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len), 0);
  const std::string port = std::to_string(ntohs(a.sin_port));

  for (const std::string url : {"rfc2217+tls://127.0.0.1:" + port, "tcp+tls://127.0.0.1:" + port + "?ca=C:/ca.pem"}) {
    PortDevice device;
    device.SetTlsFiles(net::TlsFiles{"C:/ca.pem", "", ""});
    OpenFailure failure;
    EXPECT_FALSE(device.Open(url, &failure)) << url;
    EXPECT_EQ(failure.tls.kind, net::TlsFailure::Unavailable) << url;
    EXPECT_EQ(failure.host, "127.0.0.1");
    const std::string text = OpenFailureText("Com1", failure);
    EXPECT_EQ(text, "Ошибка открытия последовательного порта Com1 (" + url +
                        "): эта сборка программы не поддерживает TLS (rfc2217+tls://, tcp+tls://); к серверу "
                        "127.0.0.1 можно подключиться только без TLS: rfc2217:// или tcp://");
    EXPECT_NE(device.NetworkFailure().find("не поддерживает TLS"), std::string::npos) << device.NetworkFailure();
  }
  // No connection came to the listener.
  u_long nonBlocking = 1;
  ioctlsocket(listener, FIONBIO, &nonBlocking);
  const SOCKET came = accept(listener, nullptr, nullptr);
  EXPECT_EQ(came, INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
  if (came != INVALID_SOCKET) closesocket(came);
  closesocket(listener);
}

}  // namespace
}  // namespace namelor
