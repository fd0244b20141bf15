/*
 * Routes a port name to the local or a network backend, by setting or clearing net_.
 */
#include "link/port_device.h"

namespace namelor {

bool PortDevice::Open(const std::string& name, OpenFailure* failure) {
  // Must precede any change to net_, which decides the backend that Close reaches.
  Close();
  name_ = name;
  if (!IsNetworkPortName(name)) {
    net_.reset();
    return local_.Open(name, failure);
  }
  const auto endpoint = ParseNetEndpoint(name, nullptr);
  if (!endpoint || endpoint->kind == NetEndpoint::Kind::Rfc2217)
    net_ = std::make_unique<Rfc2217Serial>(timeouts_);
  else
    net_ = std::make_unique<RawTcpSerial>(timeouts_);
  net_->SetTlsFiles(tlsFiles_);
  net_->SetWaitHooks(hooks_);
  return net_->Open(name, failure);
}

}  // namespace namelor
